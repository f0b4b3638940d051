#pragma once
#include <string>

// The SmartPlant Review session of the filtered clashes (module modDesignReview).
namespace qm {

// Makes sure that the review session of this run holds exactly the model files of the clashes that
// pass the main grid's filter, and returns the full path of its control file. The session files
// ("<base>.dri", ".mdb", ".dr", ".mdb2") lie in the option SPRWorkingDirectory, or in gTempDir when
// that is blank; <base> is made once per run. When the filtered model list is the one of the last
// rebuild and the control file still exists, nothing is rebuilt. Otherwise the model files newer
// than their copies are copied beside the control file, the control file is rewritten and the
// model tables of the session database are emptied, so that the viewer reads the new list. Progress
// goes to WriteStatus; errors are raised with "DesignReviewSessionAutoCreate" in their source.
std::string DesignReviewSessionAutoCreate();

// Forgets the run state (base name and model list) as a new run starts without it; for tests.
void ResetReviewSessionRunState();

}  // namespace qm
