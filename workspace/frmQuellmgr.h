#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The main window of the approval module. Its Tag "Check" hands over to the batch-check window
// when it unloads; any other Tag ends the run through the shutdown form.
class frmQuellmgr : public ui::Form {
  Q_OBJECT

 public:
  frmQuellmgr();

  ui::UniCaption UniCaption1;
  ui::ListBox lstLog;

  void TranslateForm() override;

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
  void resizeEvent(QResizeEvent* e) override;
};

}  // namespace qm
