/*
 * Starts the program and decides how it ends. The command line is joined into one string first,
 * because it settles whether the run needs a display. The Qt platform must be chosen before the
 * application object exists, since Qt loads its platform plugin at that moment. Forms, viewer
 * hooks and automation classes are then registered ahead of qm::Main, which does the start-up
 * work. Afterwards the process returns a code at once or stays in the event loop until no form is
 * loaded.
 */
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batchcheck/frmCheck.h"
#include "core/Globals.h"
#include "core/LOGModule.h"
#include "pds/MSTNFuncModule.h"
#include "platform/automation/Review.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/process/ProgramStart.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/MessageBox.h"
#include "privileges/frmPrivilegeMgr.h"
#include "reports/ReportViewer.h"
#include "reports/frmOutput.h"
#include "review/ReviewForms.h"
#include "shell/ShellForms.h"
#include "shell/modInit.h"
#include "viewer/ViewerForms.h"
#include "viewer/SnapShot.h"
#include "viewer/ViewerFrontEnd.h"
#include "viewer/modShowClash.h"
#include "workspace/WorkspaceForms.h"

namespace {

void UseOffscreen() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // An empty variable counts as unset; a platform chosen by the user is kept, even for a batch
  // run.
  if (!platform || !*platform) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace

int main(int argc, char** argv) {
  qm::process::FillWindowsEnvironment();
  const std::string arguments = qm::process::BuildArgumentString(argc, argv);

  if (qm::HasBatchSwitch(arguments) || qm::AsksForHelp(arguments) || qm::ParseCommandLine(arguments).help) {
    // An unattended run and the help show no window and need no display.
    UseOffscreen();
  } else if (!qm::process::HasDisplay()) {
    std::fprintf(stderr,
                 "Quellmark needs a display (DISPLAY or WAYLAND_DISPLAY); without one, set QT_QPA_PLATFORM=offscreen "
                 "or run an unattended check: Quellmark /Mode CHECK /batch ...\n");
    return 1;
  }

  qm::ui::EnsureApplication();
  // Closing the last window must not end the loop by itself; the handler set below does that and
  // passes on gProcessExitCode.
  QApplication::setQuitOnLastWindowClosed(false);
  if (QGuiApplication::platformName() == "offscreen") {
    // Nobody can answer a box on a screen nobody sees: it takes its default answer, as in a batch
    // run (the central message box has logged it).
    qm::ui::SetMessageBoxHandler(
        [](const qm::ui::MessageBoxRequest& r) -> int { return qm::MsgBoxW(r.prompt, r.style, r.title, false); });
  }
  qm::RegisterShellForms();
  qm::RegisterWorkspaceForms();
  qm::RegisterBatchCheckForms();
  qm::RegisterPrivilegeForms();
  qm::RegisterReportForms();
  qm::RegisterReviewForms();
  qm::RegisterViewerForms();
  {
    qm::ReportViewer viewer;
    viewer.ShowClashInViewer = qm::ShowClashInViewer;
    viewer.CreateSnapShot = qm::CreateSnapShot;
    viewer.IsViewerActive = [] { return qm::IsViewerActive(); };
    viewer.CloseViewer = [] { qm::CloseViewer(); };
    qm::SetReportViewer(viewer);
  }
  qm::InstallDesignFileQueries();
  qm::automation::RegisterSpreadsheetClasses();
  qm::automation::RegisterReviewClasses();
  qm::SetCommandArguments(arguments);

  qm::Main();
  const int32_t error = qm::GetStartupErrorNumber();
  const std::string failure = qm::GetStartupErrorText();
  if (!failure.empty()) qm::WriteConsoleError(failure);
  // kErrExit without a text is an ordinary early end and gives 0; any other error number, or
  // kErrExit with a text, gives 1.
  if (error != 0) return failure.empty() && error == qm::kErrExit ? 0 : 1;
  // With no form loaded there is no window to wait for, so the event loop is not entered.
  if (qm::ui::Forms().empty()) return qm::gProcessExitCode;
  // Only now: the start-up's own boxes run while the splash is already gone.
  qm::ui::SetNoFormLoadedHandler([] { QCoreApplication::exit(qm::gProcessExitCode); });
  return QApplication::exec();
}
