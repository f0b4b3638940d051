#pragma once
#include "tools/site/lib/DemoProject.h"

namespace qm::test {

// A whole demo PDS project in the current site (the test's own unless QUELLMARK_SITE points
// elsewhere): the RIS tools and pdsperl installed from the build, then the generator run in process.
// The same options and site in one test program give the project made first; other options for the
// same project number replace it. The result names the project number, schema, control file,
// project-file folder, project folder and program folder ("Quellmgr.ini"), as Windows paths and as
// host paths.
const qm::sitetool::DemoProject& DemoProjectFixture(const qm::sitetool::DemoOptions& options = {});

}  // namespace qm::test
