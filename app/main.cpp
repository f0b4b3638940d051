#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batchcheck/frmCheck.h"
#include "pds/MSTNFuncModule.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/process/ProgramStart.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormRegistry.h"
#include "privileges/frmPrivilegeMgr.h"
#include "reports/frmOutput.h"
#include "review/ReviewForms.h"
#include "shell/ShellForms.h"
#include "shell/modInit.h"
#include "viewer/ViewerForms.h"
#include "workspace/WorkspaceForms.h"

int main(int argc, char** argv) {
  qm::process::FillWindowsEnvironment();
  const std::string arguments = qm::process::BuildArgumentString(argc, argv);

  if (qm::HasBatchSwitch(arguments)) {
    // An unattended run shows nothing and needs no display.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else if (!qm::process::HasDisplay()) {
    std::fprintf(stderr,
                 "Quellmark needs a display (DISPLAY or WAYLAND_DISPLAY); without one, set QT_QPA_PLATFORM=offscreen "
                 "or run an unattended check: Quellmark /Mode CHECK /batch ...\n");
    return 1;
  }

  qm::ui::EnsureApplication();
  QApplication::setQuitOnLastWindowClosed(false);
  qm::RegisterShellForms();
  qm::RegisterWorkspaceForms();
  qm::RegisterBatchCheckForms();
  qm::RegisterPrivilegeForms();
  qm::RegisterReportForms();
  qm::RegisterReviewForms();
  qm::RegisterViewerForms();
  qm::InstallDesignFileQueries();
  qm::automation::RegisterSpreadsheetClasses();
  qm::SetCommandArguments(arguments);
  qm::ui::SetNoFormLoadedHandler([] { QCoreApplication::exit(0); });

  qm::Main();
  const int32_t error = qm::GetStartupErrorNumber();
  if (error == qm::kErrExit) return 0;
  if (error != 0) return 1;
  if (qm::ui::Forms().empty()) return 0;
  return QApplication::exec();
}
