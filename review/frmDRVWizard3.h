#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Timer.h"
#include "platform/ui/TreeView.h"
#include "review/modDRVWizard.h"

namespace qm {

// The wizard's model page: the project's models to use, and the build of the new configuration.
// While it is loaded the status lines go to lblStatus.
class frmDRVWizard3 : public DRVWizardPage {
  Q_OBJECT

 public:
  frmDRVWizard3();

  ui::UniCaption UniCaption1;
  ui::UniLabel Label3;
  ui::TreeView tvwTreeView;
  ui::UniCheck chkAddWeldGraphics;
  ui::UniLabel lblStatus;
  ui::UniButton cmdBack;
  ui::UniButton cmdNext;
  ui::UniButton cmdCancel;
  ui::Timer Timer1;

  void TranslateForm() override;
  // True while the build runs.
  bool Building() const { return building_; }

 protected:
  void FormLoad() override;
  void Activate() override;
  void QueryUnload(bool& cancel, int unloadMode) override;

 private:
  void TimerTick();
  void CreateClick();
  void TreeEvent(ui::Node& node, bool expand);
  bool building_ = false;
  bool closeAfterBuild_ = false;
};

}  // namespace qm
