#pragma once
#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The "Tip of the Day" window: one tip of the tip file at a time; which tip comes next is kept in
// the per-user settings ("Options": "CurrentTip"), so every start shows the next one.
class frmUniTip : public ui::Form {
  Q_OBJECT

 public:
  frmUniTip();

  ui::UniCaption UniCaption1;
  ui::PictureBox Picture1;
  ui::UniLabel UniLabel1;
  ui::UniLabel lblTipText;
  ui::UniCheck chkLoadTipsAtStartup;
  ui::UniButton cmdNextTip;
  ui::UniButton cmdOK;
  ui::Line Line1;

  // Shows the window modally, centred over the owner where the owner is larger, when the tip file
  // (blank: "tip.txt" beside the program) exists, tips at start-up are on and the file holds tips;
  // else returns at once. Errors reach the caller.
  void ShowMe(ui::Form* owner, const std::string& tipFile);
  void TranslateForm() override;

  const std::vector<std::string>& TipList() const { return tipList_; }
  int32_t CurrentTipIndex() const { return currentTipIndex_; }

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;

 private:
  void AdvanceTip();
  void ShowTipText();
  static std::vector<std::string> ReadTipList(const std::string& file);
  static std::string ReadFileText(const std::string& file);

  std::vector<std::string> tipList_;
  int32_t currentTipIndex_ = 0;
  QPointer<ui::Form> tipOwner_;
};

}  // namespace qm
