#pragma once
// The site a Label-Builder job runs in: the queue and the PDS batch tools installed from the build,
// short waits, a TEMP of the test's own and an empty knob section for the Label-Builder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "batchcheck/queue/CVarizeveroQueue.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "platform/fs/Path.h"
#include "platform/process/ProgramStart.h"
#include "review/LabelBuilder.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace qm::labeltest {

struct LabelSite {
  std::string savedSys, savedRun;
  std::filesystem::path knobs;  // the stand-in servers' knob file

  void Install() {
    sitetool::InstallQueue(test::SiteDir(), test::BinDir());
    sitetool::InstallPdsBatch(test::SiteDir(), test::BinDir());
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (test::BinDir().string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    process::FillWindowsEnvironment();
    gIsFileExistsATimeoutMs = 5000;
    gWaitForJobSleepMs = 20;
    gLabelBuilderPollPauseMs = 20;
    savedSys = gSysTempDir;
    savedRun = gTempDir;
    UseTemp(test::MakeScratchDir("systemp"));
    knobs = test::SiteDir() / "pds" / "pdsservers.ini";
    std::filesystem::create_directories(knobs.parent_path());
    test::WriteFile(knobs, "[pdbldtag]\n");
  }
  void Restore() const {
    gSysTempDir = savedSys;
    gTempDir = savedRun;
  }
  static void UseTemp(const std::filesystem::path& temp) {
    std::filesystem::create_directories(temp);
    gSysTempDir = fs::ToWindowsPath(temp) + "\\";
    gTempDir = gSysTempDir;
  }
};

}  // namespace qm::labeltest
