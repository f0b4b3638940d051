#pragma once

#include <cstdint>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The prompt that decides what happens to the changed clash reviews: 0 write back to PDS, 1 save
// to an Access database, 2 discard, 3 cancel, -1 no choice. It only records the choice.
class frmSaveChanges : public ui::Form {
  Q_OBJECT

 public:
  frmSaveChanges();

  ui::UniCaption UniCaption1;
  ui::Label Label1;
  ui::Frame Frame1;
  ui::OptionButton Option1_0;
  ui::OptionButton Option1_1;
  ui::OptionButton Option1_2;
  ui::CommandButton cmdOK;
  ui::CommandButton cmdCancel;

  ui::OptionButton& Option1(int index);

  // Shows the prompt modally; returns once it is hidden.
  void ShowForm(bool allowDiscard);
  int16_t GetStatus() const { return status_; }
  void TranslateForm() override;

  void cmdOK_Click();
  void cmdCancel_Click();
  void Option1_DblClick(int index);

 protected:
  void FormLoad() override;
  void QueryUnload(bool& cancel, int unloadMode) override;
  void FormUnload(bool& cancel) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Confirmed();
  int16_t status_ = -1;
  bool allowDiscard_ = false;
};

}  // namespace qm
