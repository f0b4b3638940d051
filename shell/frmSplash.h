#pragma once
#include <QElapsedTimer>
#include <QLabel>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"

namespace qm {

// How long the splash stays at least, counted from its load: a batch run and an interactive run.
// Tests shorten them.
extern int gSplashBatchMs;        // 1000
extern int gSplashInteractiveMs;  // 3000

// The first window of every run: picture, version, rights notice and the start-up's status line.
// Its one-shot timer opens the main window of the execution mode once start-up has returned.
class frmSplash : public ui::Form {
  Q_OBJECT

 public:
  frmSplash();

  ui::UniLabel lblText;
  ui::UniLabel lblVersion;
  ui::Label lblNotice;
  ui::Line Line1;
  ui::Timer Timer1;

  // Removes the splash without opening a main window; never raises.
  void ForceUnload();
  void TranslateForm() override;
  // Arms the timer once start-up has returned: the rest of the minimum time since the load, at
  // least 1 ms, so a slow start-up opens the main window at once.
  void ArmTimer();

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;

 private:
  void OpenMainWindow();
  void OnTimer();

  QLabel picture_;
  QElapsedTimer sinceLoad_;
};

}  // namespace qm
