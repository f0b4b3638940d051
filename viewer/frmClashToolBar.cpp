#include "viewer/frmClashToolBar.h"

#include <utility>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"
#include "privileges/modMyPermissions.h"
#include "viewer/ToolBarHost.h"

namespace qm {
namespace {

// Key (only on the status buttons) and tooltip, by index from 1.
constexpr std::pair<const char*, const char*> kButtons[] = {
    {"Approve Real Clash", "Approve Real selected clash"},
    {"Approve False Clash", "Approve False selected clash"},
    {"Unapprove Clash", "Unapprove selected clash"},
    {"Description", "Set description for selected clash"},
    {"", ""},
    {"", "Go to first"},
    {"", "Go to previous"},
    {"", "Go to next"},
    {"", "Go to last"},
};

bool IsOpen() { return ClashRecordset() && ClashRecordset()->State() == ado::adStateOpen; }
bool OnRow() { return IsOpen() && !ClashRecordset()->Bof() && !ClashRecordset()->Eof(); }

}  // namespace

frmClashToolBar::frmClashToolBar()
    : ui::Form("frmClashToolBar"),
      UniCaption1(*this, "UniCaption1"),
      Toolbar(*this, "Toolbar"),
      UniLabel1(*this, "UniLabel1") {
  SetBorderStyle(ui::kBorderSizableToolWindow);
  Move(0, 0, 6000, 1200);
  UniCaption1.Move(0, 0, 6000, 330);
  Toolbar.Move(0, 330, 4200, 450);
  UniLabel1.Move(4320, 420, 1560, 300);
  for (const auto& [key, tip] : kButtons)
    Toolbar.AddButton(key, "", *tip ? ui::kButtonDefault : ui::kButtonSeparator, {}, tip);
  Toolbar.OnButtonClick = [this](ui::ToolbarButton& b) { ButtonClick(b.Index()); };
}

void frmClashToolBar::TranslateForm() { TranslateFormA(*this); }

void frmClashToolBar::FormLoad() {
  try {
    std::string title = "Brelwick Quellmark [ClashToolBar]";
    title = GetCurrentProjectNo() + " - " + FormatMessageText(title, true, true);
    UniCaption1.SetCaption(title);
    SetCaption(title);
    RestoreFormPosition(*this);
    TranslateForm();
    ApplyMyPermissions(*this, IsReadOnlyMode());
    SetWindowTopMost(hWnd(), true);
    ShowCurrentClash();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmClashToolBar::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    SaveFormPosition(*this);
  } catch (...) {}
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  try {
    if (const auto& visible = GetClashToolBarHost().SetMainWindowVisible) visible(true);
  } catch (...) {}
}

void frmClashToolBar::ShowCurrentClash() {
  std::string id;
  if (OnRow()) id = ClashRecordset()->Value("clash_id").ToText();
  UniLabel1.SetCaption("clash_id: " + id);
  // The main window comes back with the clash shown here selected.
  try {
    ui::TDBGrid* grid = GetClashToolBarHost().MainGrid ? GetClashToolBarHost().MainGrid() : nullptr;
    if (grid && OnRow()) {
      grid->SelBookmarksClear();
      grid->SelBookmarksAdd(ClashRecordset()->GetBookmark());
    }
  } catch (...) {}
}

void frmClashToolBar::ButtonClick(int index) {
  try {
    if (!IsOpen() || ClashRecordset()->RecordCount() == 0) throw Error(2, std::string(kAppTitle), "No clashes found");
    if (index >= 1 && index <= 4) SetStatus(index == 4 ? 0 : index);
    if (index >= 6 && index <= 9) Step(index);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

void frmClashToolBar::SetStatus(int32_t actionCode) {
  const std::string id = OnRow() ? std::string(TrimSpaces(ClashRecordset()->Value("clash_id").ToText())) : "";
  if (id.empty()) throw OwnError(kAppTitle, "No clash selected");
  const auto& setStatus = GetClashToolBarHost().SetClashStatus;
  if (!setStatus) throw OwnError(kAppTitle, "Changing the clash status is not available");
  int32_t count = 0;
  if (!setStatus("clash_id IN (" + id + ")", actionCode, count, true, true)) return;
  // The clash may have left the filtered set; the next one takes its place.
  ClashRecordset()->Requery();
  if (ClashRecordset()->RecordCount() == 0) {
    ShowCurrentClash();
    throw Error(2, std::string(kAppTitle), "No more clashes found");
  }
  ClashRecordset()->MoveFirst();
  ClashRecordset()->Find("clash_id = " + id);
  if (ClashRecordset()->Eof()) ClashRecordset()->MoveFirst();
  ShowCurrentClash();
}

void frmClashToolBar::Step(int index) {
  const ado::Recordset::Bookmark before = OnRow() ? ClashRecordset()->GetBookmark() : 0;
  auto unchanged = [&] { return OnRow() && ClashRecordset()->GetBookmark() == before; };
  const bool backwards = index == 6 || index == 7;
  switch (index) {
    case 6: ClashRecordset()->MoveFirst(); break;
    case 7: ClashRecordset()->MovePrevious(); break;
    case 8: ClashRecordset()->MoveNext(); break;
    default: ClashRecordset()->MoveLast(); break;
  }
  const bool atEnd = backwards ? ClashRecordset()->Bof() : ClashRecordset()->Eof();
  if (atEnd || unchanged()) {
    if (backwards) ClashRecordset()->MoveFirst();
    else ClashRecordset()->MoveLast();
    ShowCurrentClash();
    throw OwnError(kAppTitle, backwards ? "The first clash is reached" : "The last clash is reached");
  }
  ShowCurrentClash();
}

}  // namespace qm
