#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/process/ProgramStart.h"

namespace qm::test {

// Every test program runs inside its own temporary root that holds HOME, the site and TEMP;
// main() creates it before the first test and removes it afterwards. Nothing touches the real home.
const std::filesystem::path& TempRoot();
std::filesystem::path HomeDir();  // <root>/home
std::filesystem::path SiteDir();  // <root>/site (QUELLMARK_SITE)
std::filesystem::path TempDir();  // <root>/tmp  (TEMP, TMPDIR)

// Folder of the built programs (stand-ins, helpers of tests).
std::filesystem::path BinDir();

// A fresh, empty folder below the temporary root. Test paths hold no "." (the RIS working folder
// refuses one).
std::filesystem::path MakeScratchDir(const std::string& hint = "scratch");

// Whole-file helpers for fixtures.
void WriteFile(const std::filesystem::path& p, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& p);
// The texts of the time-stamped lines of a run log (the status lines), in order.
std::vector<std::string> RunLogLines(const std::filesystem::path& log);

// Runs `work(i)` in `n` forked processes at once (i = 0 .. n-1) and waits for them; returns how many
// of them returned false or did not end normally.
int RunInChildren(int n, const std::function<bool(int)>& work);

// Every test program is a child subreaper (main() sets it): a process whose parent ended while this
// program runs becomes its child, as the viewer of a launcher that has ended. A test that wants an
// orphan adopted by init switches it off meanwhile.
void SetChildSubreaper(bool on);

// Kills the children still running when the tests have ended and waits until the threads that
// watched them have ended too (at most 5 s).
void EndLeftChildren();

// The display stage (scripts/test-display) runs a program's tests with QM_TEST_DISPLAY set: main()
// then gives the program a virtual X display of its own with a window manager (Xvfb, openbox) and
// Qt's X11 platform, as users run the program. Whether this run is on such a display.
bool OnRealDisplay();

// Sets an environment variable for the lifetime of the object and restores it afterwards.
using ScopedEnv = process::ScopedEnvironmentValue;

}  // namespace qm::test

// For a test that checks what only the offscreen platform gives (no window manager between the
// program and its windows): skipped on a real display, saying why.
#define QM_OFFSCREEN_ONLY(why)                                                    \
  do {                                                                            \
    if (::qm::test::OnRealDisplay()) GTEST_SKIP() << "offscreen only: " << (why); \
  } while (0)
