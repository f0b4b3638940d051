/*
 * Asks for one line of text in a modal dialog and gives it back only once it has passed
 * CheckInputBoxText. ShowMe copies its arguments into the members, FormLoad puts them into the
 * controls, and cmdOK_Click or cmdCancel_Click ends the modal Show through Unload. The answer
 * travels back in accepted_ and value_, which ShowMe reads after Show returns.
 */
#include "localisation/frmInputBox.h"

#include <QIcon>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"

namespace qm {

namespace {
constexpr const char* kDesignedPrompt = "Input a new name please:";
}

void CheckInputBoxText(const std::string& text, int16_t checkSpecialChars, bool allowEmpty) {
  // The trimmed copy serves the test alone: three blanks are refused, while " a" passes and keeps
  // its blank.
  if (!allowEmpty && TrimSpaces(text).empty()) throw OwnError("", kMsgEmptyValue);
  std::string forbidden;
  if (checkSpecialChars == 1 && HasSpecialChars(text, forbidden, true)) {
    throw OwnError("", kMsgNameSpecialChars, {forbidden});
  }
}

frmInputBox::frmInputBox() : ui::Form("frmInputBox") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 4800, 2010);
  UniCaption1.Move(0, 0, 4800, 330);
  lblCaption.Move(120, 450, 4560, 255);
  txtName.Move(120, 750, 4560, 315);
  Line1.Move(120, 1200, 4560, 15);
  cmdOK.Move(2160, 1320, 1200, 375);
  cmdCancel.Move(3480, 1320, 1200, 375);
  cmdOK.SetDefault(true);
  QObject::connect(&cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  QObject::connect(&cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  Timer1.OnTimer = [this] {
    Timer1.SetInterval(0);
    txtName.SetFocus();
  };
}

void frmInputBox::ShowMe(std::string& value, const std::string& prompt, int16_t maxLength, int16_t checkSpecialChars,
                         bool topMost, bool allowEmpty, bool& ok) {
  // Reset first, so that closing the dialog by any way other than OK counts as cancelled.
  accepted_ = false;
  value_ = value;
  prompt_ = prompt;
  maxLength_ = maxLength;
  checkSpecialChars_ = checkSpecialChars;
  topMost_ = topMost;
  allowEmpty_ = allowEmpty;
  // A caller showing the hourglass must not leave it over the dialog.
  const int pointer = ui::Screen::MousePointer();
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  Show(true);
  if (accepted_) value = value_;
  ui::Screen::SetMousePointer(pointer);
  ok = accepted_;
}

void frmInputBox::TranslateForm() { TranslateFormA(*this); }

void frmInputBox::FormLoad() {
  auto attempt = [](auto&& step) {
    try {
      step();
    } catch (...) {}
  };
  // Each load starts from the designed texts, as a freshly loaded window would.
  SetCaption("(Unicode\xC2\xAE Text)");
  // The first translation keeps a control's English text in its Tag; a leftover one would stand in
  // for the captions set below.
  for (ui::Control* c : Controls()) c->SetTag("");
  UniCaption1.SetCaption("Input");
  lblCaption.SetCaption(kDesignedPrompt);
  cmdOK.SetCaption("OK");
  cmdCancel.SetCaption("Cancel");
  txtName.setMaxLength(32767);

  attempt([&] { setWindowIcon(QIcon()); });
  attempt([&] {
    std::string caption = "Input Box";
    UniCaption1.SetCaption(FormatMessageText(caption, true, true));
  });
  attempt([&] { RestoreFormPosition(*this, GetConfigIniFile()); });
  // Set ahead of TranslateForm, so a caller's prompt goes through translation like the designed
  // one.
  attempt([&] {
    if (!prompt_.empty()) lblCaption.SetCaption(prompt_);
  });
  attempt([&] { TranslateForm(); });
  // The limit comes before the text, so a default value longer than maxLength_ is cut on entry.
  attempt([&] {
    if (maxLength_ > 0) txtName.setMaxLength(maxLength_);
  });
  attempt([&] {
    txtName.SetText(value_);
    txtName.SetSelStart(0);
    // Counted in UTF-16 units of the shown text, not in bytes of value_: "ä" is 1 here but 2
    // there.
    txtName.SetSelLength(static_cast<int>(txtName.text().size()));
    txtName.SetFocus();
  });
  attempt([&] {
    if (topMost_) SetWindowTopMost(hWnd(), true);
  });
  attempt([&] { Timer1.SetInterval(1); });
}

void frmInputBox::cmdOK_Click() {
  try {
    const std::string text = txtName.Text();
    // A throw leaves accepted_ false and skips Unload, so the dialog stays open with the typed
    // text.
    CheckInputBoxText(text, checkSpecialChars_, allowEmpty_);
    accepted_ = true;
    value_ = text;
    Unload();
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
  }
}

void frmInputBox::cmdCancel_Click() { Unload(); }

void frmInputBox::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    SaveFormPosition(*this, GetConfigIniFile());
  } catch (...) {}
}

}  // namespace qm
