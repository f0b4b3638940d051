#pragma once
#include "batchcheck/EnvBuilder.h"

// The envelope-status report of the check window: for every checked model whether its envelope file
// is up to date ("OK", green), out of date ("Warning", yellow) or missing ("Not OK", red), as node
// colours and rows of the "Envelope Builder" sheet. Builds nothing, submits nothing.
namespace qm {

// Fills the open check report from the checked models of the tree. Raises with "CheckENVFiles" in
// front of the source.
void CheckENVFiles(EnvWindow& w);
// The whole report with every window locked: expands the checked nodes to their models, creates the
// report, checks, saves it and offers to open it. Shows its errors; raises none.
void ReportENVFileStatus(EnvWindow& w);
void ReportENVFileStatus(frmCheck& frm);

}  // namespace qm
