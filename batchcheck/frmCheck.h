#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"

namespace qm {

// The main window of the check module. Its Tag "Approve" hands over to the approval window when
// it unloads; any other Tag ends the run through the shutdown form. An unattended run cannot check
// anything yet: the window says so, marks the run failed and unloads itself once it is up.
class frmCheck : public ui::Form {
  Q_OBJECT

 public:
  frmCheck();

  ui::UniCaption UniCaption1;
  ui::ListBox lstLog;
  ui::Timer Timer1;

  void TranslateForm() override;

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void OnTimer();
};

// Registers the batch check's windows (frmCheck) by name.
void RegisterBatchCheckForms();

}  // namespace qm
