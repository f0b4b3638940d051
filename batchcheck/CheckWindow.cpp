/*
 * Computes the check window's layout as plain arithmetic, picks the start-up project and sets the
 * process exit code of an unattended run. The functions touch no window; the exit code in
 * gProcessExitCode is the only shared state they change.
 */
#include "batchcheck/CheckWindow.h"

#include "core/Globals.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {

CheckLayoutResult ComputeCheckLayout(const CheckLayoutInput& in) {
  CheckLayoutResult r;
  r.width = in.width < kCheckMinWidth ? kCheckMinWidth : in.width;
  r.height = in.height < kCheckMinHeight ? kCheckMinHeight : in.height;
  const double clientWidth = r.width - in.frameWidth;
  const double clientHeight = r.height - in.frameHeight;
  r.pictureWidth = clientWidth;
  // The tree area takes what the fixed parts leave. A client height of 5000 with a log of 1035
  // gives 5000 - 1035 - 650 - 1155 = 2160; without the log it gives 3195.
  r.pictureHeight = clientHeight - (in.showLog ? in.logHeight : 0) - kCheckOptionsHeight - kCheckBottomHeight;
  r.treeWidth = r.pictureWidth - 2 * r.treeLeft;
  r.treeHeight = r.pictureHeight - 2 * r.treeTop;
  r.checkTop = r.pictureHeight + 110;
  r.frameTop = r.pictureHeight + 180;
  r.logVisible = in.showLog;
  r.logTop = r.pictureHeight + 600 + 735;
  r.logWidth = clientWidth - 2 * r.logLeft;
  r.startLeft = clientWidth - in.startWidth - 100;
  r.startTop = r.pictureHeight + 210;
  r.statusTop = clientHeight - in.statusHeight;
  r.statusWidth = clientWidth;
  // The panels split the outer width 60 to 40: a width of 9000 gives 5400 and 3600, and a progress
  // bar 3400 wide starting at 5450.
  r.panel1Width = 0.6 * r.width;
  r.panel2Width = 0.4 * r.width;
  r.progressWidth = r.panel2Width - 200;
  r.progressHeight = in.statusHeight - 60;
  r.progressLeft = r.panel1Width + 50;
  return r;
}

CheckStartup ChooseCheckStartup(const std::string& startProject, bool autoLoadSetting, const std::string& controlFile,
                                const std::string& project) {
  CheckStartup s;
  s.autoLoad = !IsBlank(startProject) || autoLoadSetting;
  if (s.autoLoad && !IsBlank(project) && !IsBlank(controlFile)) s.pushItem = project + "|||" + controlFile;
  return s;
}

void BeginUnattendedRun() { gProcessExitCode = 1; }

void MarkUnattendedRunComplete() { gProcessExitCode = 0; }

}  // namespace qm
