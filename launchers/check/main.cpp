// Check: starts Quellmark in its check mode with this program's arguments and ends at once.
//
//   Check [arguments of Quellmark]    e.g. Check /batch /CMD <control file> /Project <project>
//   Check --help                      its usage (so do -h and /? anywhere on the command line)
#include <QGuiApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "launchers/check/CheckLauncher.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

int main(int argc, char** argv) {
  // The error box needs the application, made only when a box is due; an offscreen platform shows
  // nothing (the text is on standard error).
  qm::ui::SetMessageBoxHandler([](const qm::ui::MessageBoxRequest& request) {
    qm::ui::EnsureApplication();
    if (QGuiApplication::platformName() == "offscreen") return 1;
    qm::ui::SetMessageBoxHandler({});
    return qm::ui::ShowMessageBox(request);
  });
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return qm::checklauncher::RunCheckLauncher(self.parent_path(), args);
}
