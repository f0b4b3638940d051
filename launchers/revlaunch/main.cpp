// Revlaunch: has SmartPlant Review open a review session file.
//
//   Revlaunch <session file>    the whole command line, unquoted, is the session file
//   Revlaunch --help            this text (so do -h and /? anywhere on the command line)
#include <QGuiApplication>
#include <cstdio>
#include <string>

#include "launchers/revlaunch/modSPR.h"
#include "platform/automation/Review.h"
#include "platform/process/CommandStart.h"
#include "platform/process/ProgramStart.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

namespace {

constexpr const char* kTitle = "Revlaunch";
constexpr int kCriticalIcon = 16;

const char* kUsage =
    "usage: Revlaunch <session file>\n"
    "       Revlaunch --help\n"
    "Has SmartPlant Review open the review session file (\".dri\"), starting the viewer when none runs.\n"
    "The whole command line is the file's path, blanks and quotes included; nothing is added or removed.\n";

// As the runtime reports an error nobody handled: on standard error always, in a box when a screen
// is there to show it.
void ReportUnhandled(const qm::Error& e) {
  const std::string text = "Run-time error '" + std::to_string(e.Number()) + "':\n\n" + e.Description();
  std::fprintf(stderr, "%s: Run-time error '%d': %s\n", kTitle, e.Number(), e.Description().c_str());
  if (!qm::process::HasDisplay()) return;
  qm::ui::EnsureApplication();
  if (QGuiApplication::platformName() == "offscreen") return;
  qm::ui::ShowMessageBox(qm::ui::MessageBoxRequest{text, kCriticalIcon, kTitle, nullptr});
}

}  // namespace

int main(int argc, char** argv) {
  std::string sessionFile = qm::process::GetCommandTail(argc, argv);
  qm::process::FillWindowsEnvironment();
  // The whole command line is the session file: a help word is one of its blank-separated words.
  if (qm::AsksForHelp(sessionFile)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (sessionFile.empty()) return 0;
  qm::automation::RegisterReviewClasses();
  try {
    qm::revlaunch::SPROpen(sessionFile);
  } catch (const qm::Error& e) {
    ReportUnhandled(e);
    return 1;
  }
  return 0;
}
