#pragma once
#include <cstdint>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/UniToolbar.h"

namespace qm {

// The floating clash toolbar, shown modeless by the main window when a clash is to be shown; the
// main window hides meanwhile. It works on the current row of ClashRecordset(): it shows its
// clash_id, steps to the first, previous, next and last clash and approves, unapproves or
// describes the clash through the workspace's status front end (ClashToolBarHost). Unloading it
// makes the main window visible again. It does not yet drive a viewer.
class frmClashToolBar : public ui::Form {
  Q_OBJECT

 public:
  frmClashToolBar();

  ui::UniCaption UniCaption1;
  ui::Toolbar Toolbar;
  ui::UniLabel UniLabel1;

  void TranslateForm() override;
  // The button frame: runs the command of the button at that index (from 1).
  void ButtonClick(int index);

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;

 private:
  void SetStatus(int32_t actionCode);
  void Step(int index);
  void ShowCurrentClash();
};

}  // namespace qm
