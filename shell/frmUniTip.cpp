/*
 * Shows tips from a text file, one per line, in a modal window and remembers the position between
 * runs. ShowMe makes the checks and fills the tip list, owner and index before Show, because
 * FormLoad already uses all three. AdvanceTip shows the tip at the index and then moves on, so the
 * index that FormUnload stores is that of the next tip.
 */
#include "shell/frmUniTip.h"

#include <fstream>
#include <iterator>

#include "core/FileOperations.h"
#include "core/Options.h"
#include "core/UserSettings.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"
#include "shell/ShellForms.h"

namespace qm {
namespace {

constexpr const char* kSection = "Options";
constexpr const char* kShowTipsKey = "ShowTipsAtStartup";
constexpr const char* kCurrentTipKey = "CurrentTip";

// The search resumes behind the inserted text, so a replacement is not searched again. The text to
// find must not be empty: it would match at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& find, const std::string& with) {
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
  return text;
}

bool TipsAtStartupOn() {
  try {
    // A setting that was never stored reads as "1", so tips are on by default.
    return RoundHalfEven(Val(GetSetting(kSettingsAppName, kSection, kShowTipsKey, "1"))) != 0;
  } catch (...) {
    return true;  // a number too large to read is not 0
  }
}

// A stored index that is no 32-bit number counts as 0, so the caller's start-up goes on.
int32_t StoredTipIndex() {
  try {
    return CLng(std::string_view(GetSetting(kSettingsAppName, kSection, kCurrentTipKey, "0")));
  } catch (...) {
    return 0;
  }
}

}  // namespace

frmUniTip::frmUniTip()
    : ui::Form("frmUniTip"),
      UniCaption1(*this, "UniCaption1"),
      Picture1(*this, "Picture1"),
      UniLabel1(*this, "UniLabel1"),
      lblTipText(*this, "lblTipText"),
      chkLoadTipsAtStartup(*this, "chkLoadTipsAtStartup"),
      cmdNextTip(*this, "cmdNextTip"),
      cmdOK(*this, "cmdOK"),
      Line1(*this, "Line1") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 7200, 4200);
  UniCaption1.Move(0, 0, 7200, 330);
  UniCaption1.SetCaption("Tip of the Day");
  Picture1.Move(240, 540, 720, 720);
  LoadProgramPicture(Picture1, 48);
  UniLabel1.Move(1200, 540, 5760, 330);
  UniLabel1.SetCaption("Did you know...");
  lblTipText.Move(1200, 960, 5760, 2100);
  lblTipText.setWordWrap(true);
  lblTipText.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Line1.Move(240, 3180, 6720, 15);
  chkLoadTipsAtStartup.Move(240, 3420, 2880, 330);
  chkLoadTipsAtStartup.SetCaption("&Show tips at start");
  cmdNextTip.Move(3840, 3360, 1440, 420);
  cmdNextTip.SetCaption("&Next Tip");
  cmdNextTip.SetDefault(true);
  cmdOK.Move(5520, 3360, 1440, 420);
  cmdOK.SetCaption("OK");
  connect(&cmdNextTip, &QPushButton::clicked, this, [this] { AdvanceTip(); });
  connect(&cmdOK, &QPushButton::clicked, this, [this] {
    // SaveSetting in FormUnload may fail, and an exception must not leave a Qt slot.
    try {
      Unload();
    } catch (...) {}
  });
  // Stored at once, whether or not the window is closed afterwards.
  connect(&chkLoadTipsAtStartup, &QCheckBox::clicked, this, [this] {
    SaveSetting(kSettingsAppName, kSection, kShowTipsKey, chkLoadTipsAtStartup.Value() == 1 ? "1" : "0");
  });
}

void frmUniTip::TranslateForm() { TranslateFormA(*this); }

void frmUniTip::ShowMe(ui::Form* owner, const std::string& tipFile) {
  const std::string file = tipFile.empty() ? GetProgramFolder() + "\\tip.txt" : tipFile;
  if (!IsFileExists(file, kExistsFile)) return;
  if (!TipsAtStartupOn()) return;
  tipList_ = ReadTipList(file);
  if (tipList_.empty()) return;
  // A file ending in a line feed yields an empty last entry: "A\nB\n" gives "A", "B" and "". Only
  // that one entry is dropped, and the list may be empty afterwards.
  if (TrimSpaces(tipList_.back()).empty()) tipList_.pop_back();
  if (tipList_.empty()) return;
  tipOwner_ = owner;
  currentTipIndex_ = StoredTipIndex();
  Show(true, nullptr);
}

void frmUniTip::FormLoad() {
  lblTipText.SetCaption("");  // a new showing starts without a tip
  // Each step has its own try block, so a failed title, translation or placement does not keep the
  // tip from being shown.
  try {
    SetDialogTitle(*this, UniCaption1, "Tip of the Day");
  } catch (...) {}
  try {
    TranslateForm();
  } catch (...) {}
  try {
    SetLeft((ui::Screen::Width() - Width()) / 2);
    SetTop((ui::Screen::Height() - Height()) / 2);
    // Width and height are decided separately: an owner that is wider but not taller moves the
    // window sideways only. Owner left 1000 and width 9200, window width 7200: 1000 + 2000 / 2 =
    // 2000.
    if (tipOwner_) {
      if (tipOwner_->Width() > Width()) SetLeft(tipOwner_->Left() + (tipOwner_->Width() - Width()) / 2);
      if (tipOwner_->Height() > Height()) SetTop(tipOwner_->Top() + (tipOwner_->Height() - Height()) / 2);
    }
  } catch (...) {}
  try {
    // ShowMe opens the window only while tips at start-up are on, so the box starts ticked.
    chkLoadTipsAtStartup.SetValue(1);
  } catch (...) {}
  AdvanceTip();
}

void frmUniTip::FormUnload(bool& cancel) {
  (void)cancel;
  SaveSetting(kSettingsAppName, kSection, kCurrentTipKey, std::to_string(currentTipIndex_));
}

void frmUniTip::AdvanceTip() {
  try {
    // Wraps after the last tip, also when the file has become shorter since the index was stored:
    // with 3 tips, 3 > 2 gives 0. The signed cast makes the limit -1 for an empty list instead of
    // a huge unsigned number.
    if (currentTipIndex_ > static_cast<int64_t>(tipList_.size()) - 1) currentTipIndex_ = 0;
    ShowTipText();
    if (currentTipIndex_ < INT32_MAX) ++currentTipIndex_;
  } catch (...) {}
}

void frmUniTip::ShowTipText() {
  try {
    if (tipList_.empty()) return;
    // The sign is tested first, since a negative index cast to size_t would become a huge number.
    if (currentTipIndex_ < 0 || static_cast<size_t>(currentTipIndex_) >= tipList_.size()) return;
    // A copy, because FormatMessageText gets a modifiable string and the list must keep the tip as
    // read.
    std::string tip = tipList_[static_cast<size_t>(currentTipIndex_)];
    const std::string text = FormatMessageText(tip, true, true);
    // A tip fills one line of the file, so "///" marks a line break inside it.
    lblTipText.SetCaption(ReplaceAll(text, "///", "\r\n"));
  } catch (...) {}
}

std::vector<std::string> frmUniTip::ReadTipList(const std::string& file) {
  try {
    // Without the carriage returns, files with CR LF and with LF line ends split alike.
    const std::string text = ReplaceAll(ReadFileText(file), "\r", "");
    std::vector<std::string> tips;
    if (text.empty()) return tips;
    size_t start = 0;
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
      tips.push_back(text.substr(start, lf - start));
      start = lf + 1;
    }
    // The rest after the last line feed is a tip too, so the file need not end with one.
    tips.push_back(text.substr(start));
    return tips;
  } catch (...) {
    return {};
  }
}

std::string frmUniTip::ReadFileText(const std::string& file) {
  try {
    // Binary mode keeps the bytes as stored; ReadTipList deals with the line ends. A file that
    // cannot be opened reads as empty, which ends ShowMe without a window.
    std::ifstream in(fs::ToHostPath(file), std::ios::binary);
    if (!in) return {};
    return Cp1252ToUtf8(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  } catch (...) {
    return {};
  }
}

}  // namespace qm
