/*
 * Puts up the start-up picture, keeps it for a minimum time and then hands over to the main
 * window. FormLoad starts the clock, ArmTimer turns the time still missing into a timer interval,
 * and OnTimer closes the splash and opens the window for gExecutionMode, which must be set by
 * then. The interval is also the state the methods share: above 0 means a hand-over is pending, 0
 * means none.
 */
#include "shell/frmSplash.h"

#include <QPalette>
#include <QPixmap>
#include <algorithm>

#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "shell/modInit.h"

namespace qm {

int gSplashBatchMs = 1000;
int gSplashInteractiveMs = 3000;

namespace {
constexpr int kPictureWidth = 400, kPictureHeight = 300;  // pixels
}

frmSplash::frmSplash()
    : ui::Form("frmSplash"),
      lblText(*this, "lblText"),
      lblVersion(*this, "lblVersion"),
      lblNotice(*this, "lblNotice"),
      Line1(*this, "Line1"),
      Timer1(*this, "Timer1"),
      picture_(this) {
  SetBorderStyle(ui::kBorderNone);
  resize(kPictureWidth, kPictureHeight);
  QPalette dark = palette();
  dark.setColor(QPalette::Window, QColor(24, 48, 84));
  setPalette(dark);
  setAutoFillBackground(true);
  picture_.setGeometry(0, 0, kPictureWidth, kPictureHeight);
  QPixmap pixmap(QString::fromStdString(fs::ToHostPath(GetProgramFolder() + "\\Splash.png").string()));
  // A picture that cannot be loaded leaves the dark background set above.
  if (!pixmap.isNull()) picture_.setPixmap(pixmap.scaled(kPictureWidth, kPictureHeight));
  picture_.lower();
  lblVersion.Move(300, 3000, 5400, 285);
  lblNotice.Move(300, 3330, 5400, 285);
  Line1.Move(300, 3750, 5400, 15);
  lblText.Move(300, 3900, 5400, 285);
  lblText.SetCaption("Loading ...");
  lblVersion.SetCaption("Version");
  for (QLabel* l :
       {static_cast<QLabel*>(&lblText), static_cast<QLabel*>(&lblVersion), static_cast<QLabel*>(&lblNotice)})
    l->setStyleSheet("background: transparent; color: white;");
  Timer1.OnTimer = [this] { OnTimer(); };
}

void frmSplash::TranslateForm() { TranslateFormA(*this); }

void frmSplash::FormLoad() {
  SetWindowTopMost(hWnd(), true);
  SetLeft((ui::Screen::Width() - Width()) / 2);
  SetTop((ui::Screen::Height() - Height()) / 2);
  TranslateForm();
  std::string version = "Version %0%|||" + GetFileVersionString("", false);
  lblVersion.SetCaption(FormatMessageText(version, true, true));
  std::string notice = "Copyright (C) Brelwick. All rights reserved.";
  lblNotice.SetCaption(FormatMessageText(notice, true, true));
  sinceLoad_.start();
  // Hidden but still loaded, so ArmTimer works in a batch run too.
  if (BatchMode) Hide();
}

void frmSplash::ArmTimer() {
  if (!IsLoaded()) return;
  const int minimum = BatchMode ? gSplashBatchMs : gSplashInteractiveMs;
  const qint64 elapsed = sinceLoad_.isValid() ? sinceLoad_.elapsed() : 0;
  // Interactive with 1200 ms gone: 3000 - 1200 = 1800. With 4500 ms gone the difference is -1500
  // and 1 is used, because 0 stands for a stopped timer.
  Timer1.SetInterval(static_cast<int>(std::max<qint64>(1, minimum - elapsed)));
}

void frmSplash::ForceUnload() {
  try {
    // Must come before Unload: FormUnload opens the main window in an interactive run while the
    // interval is above 0.
    Timer1.SetInterval(0);
    Unload();
  } catch (...) {}
}

void frmSplash::OpenMainWindow() {
  switch (gExecutionMode) {
    case 0: ui::FormObject("frmQuellmgr").Show(false); break;
    case 1: ui::FormObject("frmCheck").Show(false); break;
    default: throw OwnError("OpenMainWindow", "Unknown execution mode %0%", {std::to_string(gExecutionMode)});
  }
}

void frmSplash::OnTimer() {
  try {
    // Makes the timer one-shot and keeps FormUnload from opening the main window itself and
    // waiting.
    Timer1.SetInterval(0);
    Unload();
    OpenMainWindow();
  } catch (...) {}
}

void frmSplash::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    ui::Screen::SetMousePointer(ui::kPointerHourglass);
    // An interactive splash closed while its timer is armed opens the main window here and waits.
    // Pump lets the timer event arrive; OnTimer then sets the interval to 0, which ends the loop.
    if (!BatchMode && Timer1.Interval() > 0) {
      OpenMainWindow();
      while (Timer1.Interval() > 0) Pump();
    }
    ui::Screen::SetMousePointer(ui::kPointerDefault);
  } catch (...) {
    ui::Screen::SetMousePointer(ui::kPointerDefault);
  }
}

}  // namespace qm
