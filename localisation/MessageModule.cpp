#include "localisation/MessageModule.h"

#include <QPointer>

#include "core/Globals.h"
#include "core/LOGModule.h"
#include "core/WindowHelpers.h"
#include "localisation/LanguageModule.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

namespace {

void ReplaceAll(std::string& text, std::string_view find, std::string_view with) {
  if (find.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(find, pos)) != std::string::npos) {
    text.replace(pos, find.size(), with);
    pos += with.size();
  }
}

constexpr std::string_view kUnknownError = "Unknown error.";

std::string g_lastStatusLine;

// A status line is shown up to this many characters, then cut and marked "…"; the run log keeps it
// whole. Laying out a line of megabytes (a long filter condition) would stall every repaint.
constexpr size_t kShownStatusChars = 2000;

std::string ShownStatusText(const std::string& text) {
  std::string shown = LeftChars(text, kShownStatusChars);
  if (shown.size() < text.size()) shown += "\u2026";
  return shown;
}

std::string MessageBoxTitle() {
  if (kAppTitle == "PD_QORA") return "Varizevero " + std::string(kAppTitle);
  return "Brelwick " + std::string(kAppTitle);
}

int16_t ShowBox(std::string text, std::string source, int32_t buttons, int32_t line) {
  if (line != 0) source = std::to_string(line) + ":" + source;
  if (IsBlank(text)) text = kUnknownError;
  text = FormatMessageText(text, IsTranslationActive(), true);

  // Nothing from here on may keep the box from its answer or a window from its topmost state.
  // The box belongs to the window the user works in (the active modal one first), taken before
  // the lowering, which shows the lowered windows anew.
  QPointer<QWidget> owner;
  std::vector<QPointer<ui::Form>> lowered;
  try {
    owner = ui::OwnerWindow();
    for (ui::Form* f : ui::Forms()) {
      if (f->Visible() && f->WindowState() != ui::kStateMinimized && IsWindowTopMost(f->hWnd())) {
        lowered.emplace_back(f);
      }
    }
    for (const auto& f : lowered) {
      if (f) SetWindowTopMost(f->hWnd(), false);
    }
  } catch (...) {}
  if (IsBlank(text)) text = kUnknownError;
  int16_t answer = 0;
  try {
    // Kept on top in place of the windows it lowered: none of them comes over it, also when the
    // user brings one up while the box is open.
    answer = MsgBoxW(text, buttons, MessageBoxTitle(), !BatchMode, owner, !lowered.empty());
  } catch (...) {}
  try {
    const bool multiLine = text.find("\r\n") != std::string::npos;
    WriteLOG(source + (!IsBlank(source) && multiLine ? "\r\n" : "") + text);
  } catch (...) {}
  for (const auto& f : lowered) {
    try {
      if (f) SetWindowTopMost(f->hWnd(), true);
    } catch (...) {}
  }
  return answer;
}

// The control of a loaded form, as the sink writes to it; a form without it is a fault of that form.
template <class T>
T& StatusControl(const char* formName, const char* controlName) {
  ui::Form* form = ui::FindForm(formName);
  T* control = form ? form->FindControlAs<T>(controlName) : nullptr;
  if (!control) {
    throw Error(438, std::string(formName) + "." + controlName, "Object doesn't support this property or method");
  }
  return *control;
}

void AppendStatusLine(const char* formName, const std::string& text) {
  if (!IsFormLoaded(formName)) return;
  auto& list = StatusControl<ui::ListBase>(formName, "lstLog");
  if (list.ListCount() == 5) list.RemoveItem(0);
  list.AddItem(GeneralDate(Now()) + "\t" + text);
}

void SetStatusLabel(const char* formName, const char* labelName, const std::string& text) {
  if (!IsFormLoaded(formName)) return;
  StatusControl<ui::Control>(formName, labelName).SetCaption(text);
}

}  // namespace

std::string FormatMessageText(std::string& msg, bool translate, bool removeAmpersand) {
  try {
    const std::vector<std::string> args = SplitMessageParams(msg);
    std::string translation;
    if (translate && IsTranslationActive()) translation = TranslateText(msg);
    std::string text = IsBlank(translation) ? msg : translation;
    FillMessageParams(msg, args);
    FillMessageParams(text, args);
    if (removeAmpersand) ReplaceAll(text, "&", "");
    return text;
  } catch (...) {
    return msg;
  }
}

int16_t ShowMessageBox(const std::string& prompt, int32_t buttons) { return ShowBox(prompt, {}, buttons, 0); }

int16_t ShowMessageBox(const Error& prompt, int32_t buttons, int32_t line) {
  std::string source = prompt.Source() == kAppTitle ? std::string() : prompt.Source();
  if (!source.empty()) source += ":";
  return ShowBox(prompt.Description(), source, buttons, line);
}

int32_t ShowMessage(const std::string& prompt, int32_t buttons) { return ShowMessageBox(prompt, buttons); }
int32_t ShowMessage(const Error& prompt, int32_t buttons) { return ShowMessageBox(prompt, buttons); }

bool IsWindowTopMost(int64_t hWnd) {
  const ui::Form* form = ui::FormByHandle(hWnd);
  return form && form->TopMost();
}

const std::string& LastStatusLine() { return g_lastStatusLine; }

void WriteStatus(std::string msg) {
  try {
    std::string text = FormatMessageText(msg, false, false);
    ReplaceAll(text, "\r\n", " ");
    WriteLOG(text);
    g_lastStatusLine = text;
    // An unattended run shows its progress on standard error.
    if (BatchMode) WriteConsoleError(text);
    const std::string shown = ShownStatusText(text);
    AppendStatusLine("frmQuellmgr", shown);
    AppendStatusLine("frmCheck", shown);
    SetStatusLabel("frmSplash", "lblText", shown);
    SetStatusLabel("frmDRVWizard3", "lblStatus", shown);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

}  // namespace qm
