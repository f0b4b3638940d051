#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"

// The small modal dialog that asks for one line of text (a name) and checks it before giving it back.
namespace qm {

inline constexpr std::string_view kMsgEmptyValue = "Empty value is not allowed";
inline constexpr std::string_view kMsgNameSpecialChars = "The name cannot contain any of the following characters: %0%";

// Raises error 1 when the text may not be accepted: blank unless allowEmpty, or (checkSpecialChars
// exactly 1) holding a character a file name cannot hold, with those characters as the argument.
void CheckInputBoxText(const std::string& text, int16_t checkSpecialChars, bool allowEmpty);

class frmInputBox : public ui::Form {
 public:
  frmInputBox();

  // Shows the dialog modally. value is the default text and receives the entered text (unchanged,
  // not trimmed) when the user confirms with OK; ok tells whether he did. An empty prompt keeps the
  // designed one; maxLength <= 0 means no limit.
  void ShowMe(std::string& value, const std::string& prompt, int16_t maxLength, int16_t checkSpecialChars, bool topMost,
              bool allowEmpty, bool& ok);

  void TranslateForm() override;

  // Event handlers.
  void cmdOK_Click();
  void cmdCancel_Click();

  ui::UniCaption UniCaption1{*this, "UniCaption1"};
  ui::UniLabel lblCaption{*this, "lblCaption"};
  ui::UniText txtName{*this, "txtName"};
  ui::UniButton cmdOK{*this, "cmdOK"};
  ui::UniButton cmdCancel{*this, "cmdCancel"};
  ui::Line Line1{*this, "Line1"};
  ui::Timer Timer1{*this, "Timer1"};

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;

 private:
  bool accepted_ = false;
  std::string value_;
  std::string prompt_;
  int16_t maxLength_ = 0;
  int16_t checkSpecialChars_ = 0;
  bool topMost_ = false;
  bool allowEmpty_ = false;
};

}  // namespace qm
