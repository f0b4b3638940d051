/*
 * Lets the user set rules for approving many clashes at once and applies them as real or false
 * approvals. The constructor builds the controls, FormLoad empties them and starts a timer, and
 * the first tick runs LoadSettings, which fills the tree and lists from the database and marks
 * them from the user's INI file. Changes go back to that file as the user works, the ticks of the
 * tree at unloading. ChangeStatus reads the rules from the controls, not from the file, and passes
 * them to ApplyApprovalRules. Event handlers show their errors; LoadSettings rethrows to the timer
 * handler.
 */
#include "workspace/frmApprovalFilter.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <optional>

#include "clashstore/TableNames.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/ControlHelpers.h"
#include "core/FileOperationModule.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "core/WindowHelpers.h"
#include "database/DB_BASE.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "pds/modeltree/modTools.h"
#include "pds/modeltree/modTreeView.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"
#include "shell/ShellForms.h"
#include "workspace/ClashStatus.h"
#include "workspace/frmQuellmgr.h"

namespace qm {
namespace {

// The position in these arrays is the component index k used throughout, and it equals
// discipline_no - 1: Equipment, discipline 2, is index 1.
constexpr std::array<const char*, 3> kComponentTabs = {"Piping", "Equipment", "Structural"};
constexpr std::array<const char*, 3> kAvailableCaptions = {
    "Components available (model_code)", "Components available (equip_descr_1)", "Components available (member_name)"};
// This order fixes the button numbers that MoveComponents switches on: 0 moves all names to the
// right, 1 the selection, 2 the selection back, 3 all back.
constexpr std::array<const char*, 4> kArrowCaptions = {">>", ">", "<", "<<"};

// The rows of a list query on the working database, read with a static client-side cursor; pending
// input is handled after each row.
void ReadListRows(const std::string& sql, RecordsetPtr& rs, const std::function<void(ado::Recordset&)>& row) {
  ResetRecordset(rs, true);
  // RecordCount below needs this: a client-side static cursor knows its row count, whereas a
  // forward-only one may report -1.
  rs->SetCursorLocation(ado::adUseClient);
  rs->Open(sql, WorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
  if (rs->RecordCount() != 0) {
    int64_t step = 0;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
      row(*rs);
      DoEventsIfInputAt(++step);
    }
  }
  rs->Close();
}

void ShowError() { ShowMessage(CurrentError(), 48); }

}  // namespace

frmApprovalFilter::frmApprovalFilter()
    : ui::Form("frmApprovalFilter"),
      UniCaption1(*this, "UniCaption1"),
      SSTab(*this, "SSTab"),
      cmdClose(*this, "cmdClose"),
      Timer1(*this, "Timer1") {
  SetBorderStyle(ui::kBorderFixedSingle);
  Move(0, 0, kFixedWidth, kFixedHeight);
  UniCaption1.Move(0, 0, kFixedWidth, 330);
  UniCaption1.SetCaption("Approval filter");
  SSTab.Move(120, 450, 7560, 6900);
  BuildModelsTab(SSTab.AddTab("Models"));
  BuildComponentsTab(SSTab.AddTab("Components"));
  BuildOptionsTab(SSTab.AddTab("Options"));

  // The array position is the index ChangeStatus receives, 0 for real and 1 for false. The second
  // button starts at 120 + 3000 = 3120 and ends at 6020, short of the Close button at 6200.
  const std::array<const char*, 2> applyCaptions = {"Apply filter (approve real clash)",
                                                    "Apply filter (approve false clash)"};
  for (int i = 0; i < 2; ++i) {
    btnChangeStatus[i] = std::make_unique<ui::UniButton>(*this, "btnChangeStatus", i);
    btnChangeStatus[i]->Move(120 + 3000 * i, 7500, 2900, 420);
    btnChangeStatus[i]->SetCaption(applyCaptions[i]);
    connect(btnChangeStatus[i].get(), &QPushButton::clicked, this, [this, i] { ChangeStatus(i); });
  }
  cmdClose.Move(6200, 7500, 1480, 420);
  cmdClose.SetCaption("Close");
  cmdClose.SetCancel(true);
  connect(&cmdClose, &QPushButton::clicked, this, [this] {
    try {
      Unload();
    } catch (...) {
      ShowError();
    }
  });
  Timer1.OnTimer = [this] { TimerTick(); };

  // Both hooks are handed on to ApplyApprovalRules. The main window is looked up at the time of
  // the call, so the refresh does nothing when frmQuellmgr is not found.
  SetStatus = SetClashStatus;
  RefreshMainWindow = [] {
    if (auto* main = dynamic_cast<frmQuellmgr*>(ui::FindForm("frmQuellmgr"))) main->RefreshClashes();
  };
}

frmApprovalFilter::~frmApprovalFilter() = default;

void frmApprovalFilter::BuildModelsTab(QWidget* page) {
  UniLabel1 = std::make_unique<ui::UniLabel>(*this, "UniLabel1", -1, page);
  UniLabel1->Move(120, 120, 7200, 300);
  UniLabel1->SetCaption("Approve all clashes within selected models");
  tvwTreeView = std::make_unique<ui::TreeView>(*this, "tvwTreeView", -1, page);
  tvwTreeView->Move(120, 480, 7200, 5880);
  tvwTreeView->SetCheckboxes(true);
  tvwTreeView->SetOLEDropMode(true);
  tvwTreeView->OnExpand = [this](ui::Node& n) { TreeExpand(n); };
  tvwTreeView->OnNodeCheck = [this](ui::Node& n) { TreeNodeCheck(n); };
  tvwTreeView->OnCollapse = [this](ui::Node& n) { TreeCollapse(n); };
  tvwTreeView->OnOLEDragOver = [](const ui::DataObject& data, int& effect) {
    effect = data.GetFormat(ui::kClipFormatFiles) ? ui::kDropEffectCopy : ui::kDropEffectNone;
  };
  tvwTreeView->OnOLEDragDrop = [this](const ui::DataObject& data) { DropModelList(data); };
}

// Builds one inner tab per component kind, with the available names at the left, the chosen names
// at the right and four arrow buttons between them. The loop variables are captured by value,
// because the handlers run after the loop has ended.
void frmApprovalFilter::BuildComponentsTab(QWidget* page) {
  SSTab1 = std::make_unique<ui::SSTab>(*this, "SSTab1", -1, page);
  SSTab1->Move(60, 60, 7380, 6360);
  for (int k = 0; k < 3; ++k) {
    QWidget* tab = SSTab1->AddTab(kComponentTabs[k]);
    fraAllComp[k] = std::make_unique<ui::UniFrame>(*this, "fraAllComp", k, tab);
    fraAllComp[k]->Move(60, 60, 3100, 5820);
    fraAllComp[k]->SetCaption(kAvailableCaptions[k]);
    txtAllComp[k] = std::make_unique<ui::UniText>(*this, "txtAllComp", k, fraAllComp[k].get());
    txtAllComp[k]->Move(120, 300, 2860, 330);
    lstAllComp[k] = std::make_unique<ui::ListBox>(*this, "lstAllComp", k, fraAllComp[k].get());
    lstAllComp[k]->Move(120, 720, 2860, 4980);
    lstAllComp[k]->SetMultiSelect(true);

    fraNotUsed[k] = std::make_unique<ui::UniFrame>(*this, "fraNotUsed", k, tab);
    fraNotUsed[k]->Move(4100, 60, 3100, 5820);
    fraNotUsed[k]->SetCaption("Approve clashes with these components");
    txtNotUsed[k] = std::make_unique<ui::UniText>(*this, "txtNotUsed", k, fraNotUsed[k].get());
    txtNotUsed[k]->Move(120, 300, 2860, 330);
    lstNotUsed[k] = std::make_unique<ui::ListBox>(*this, "lstNotUsed", k, fraNotUsed[k].get());
    lstNotUsed[k]->Move(120, 720, 2860, 4980);
    lstNotUsed[k]->SetMultiSelect(true);

    connect(txtAllComp[k].get(), &QLineEdit::textChanged, this,
            [this, k] { SelectByTypedPrefix(*lstAllComp[k], txtAllComp[k]->Text()); });
    connect(txtNotUsed[k].get(), &QLineEdit::textChanged, this,
            [this, k] { SelectByTypedPrefix(*lstNotUsed[k], txtNotUsed[k]->Text()); });

    // The tabs have separate button arrays and control names but share one handler through the
    // number b + 4 * k; the third button of the Structural tab, b = 2 and k = 2, sends 10.
    auto& buttons = k == 0 ? cmdButton1 : k == 1 ? cmdButton2 : cmdButton3;
    const char* name = k == 0 ? "cmdButton1" : k == 1 ? "cmdButton2" : "cmdButton3";
    for (int b = 0; b < 4; ++b) {
      buttons[b] = std::make_unique<ui::UniButton>(*this, name, b, tab);
      buttons[b]->Move(3300, 1800 + 600 * b, 660, 420);
      buttons[b]->SetCaption(kArrowCaptions[b]);
      connect(buttons[b].get(), &QPushButton::clicked, this, [this, k, b] { MoveComponents(b + 4 * k); });
    }
  }
}

void frmApprovalFilter::BuildOptionsTab(QWidget* page) {
  const std::array<const char*, 2> captions = {"Approve clashes within same discipline",
                                               "Approve clashes within same model&&discipline"};
  for (int i = 0; i < 2; ++i) {
    fraDisciplines[i] = std::make_unique<ui::UniFrame>(*this, "fraDisciplines", i, page);
    fraDisciplines[i]->Move(60 + 3700 * i, 60, 3600, 3000);
    fraDisciplines[i]->SetCaption(captions[i]);
    lstDisciplines[i] = std::make_unique<ui::ListBox>(*this, "lstDisciplines", i, fraDisciplines[i].get());
    lstDisciplines[i]->Move(120, 300, 3360, 2580);
    lstDisciplines[i]->SetCheckBoxStyle(true);
    // The ticks are written when the list loses focus, not at each click; ChangeStatus does not
    // depend on that, as it reads the list itself.
    lstDisciplines[i]->OnLostFocus = [this, i] { WriteCheckedSection(*lstDisciplines[i], kDisciplineRuleSections[i]); };
  }
  fraInternal = std::make_unique<ui::UniFrame>(*this, "fraInternal", -1, page);
  fraInternal->Move(60, 3180, 3600, 1200);
  fraInternal->SetCaption("Additional settings for internal clashes");
  chkInsideEquipment = std::make_unique<ui::UniCheck>(*this, "chkInsideEquipment", -1, fraInternal.get());
  chkInsideEquipment->Move(120, 340, 3360, 330);
  chkInsideEquipment->SetCaption("Approve clashes within same equipment");
  chkInsideLine = std::make_unique<ui::UniCheck>(*this, "chkInsideLine", -1, fraInternal.get());
  chkInsideLine->Move(120, 740, 3360, 330);
  chkInsideLine->SetCaption("Approve clashes within same line&&model");
  connect(chkInsideLine.get(), &QCheckBox::clicked, this, [this] { WriteCheckBox(*chkInsideLine, kInsideLineKey); });
  connect(chkInsideEquipment.get(), &QCheckBox::clicked, this,
          [this] { WriteCheckBox(*chkInsideEquipment, kInsideEquipmentKey); });

  fraClashTypes = std::make_unique<ui::UniFrame>(*this, "fraClashTypes", -1, page);
  fraClashTypes->Move(3760, 3180, 3600, 3180);
  fraClashTypes->SetCaption("Approve clashes with type");
  lstClashTypes = std::make_unique<ui::ListBox>(*this, "lstClashTypes", -1, fraClashTypes.get());
  lstClashTypes->Move(120, 300, 3360, 2760);
  lstClashTypes->SetCheckBoxStyle(true);
  lstClashTypes->OnLostFocus = [this] { WriteCheckedSection(*lstClashTypes, kClashTypesSection); };
}

void frmApprovalFilter::TranslateForm() { TranslateFormA(*this); }

void frmApprovalFilter::FormLoad() {
  // The object outlives an unload: the rules and search texts of an earlier opening go, so a fill
  // that fails shows none of them.
  ResetFormControls(*this, [this] {
    tvwTreeView->Nodes().Clear();
    for (ui::Control* c : Controls())
      if (auto* list = dynamic_cast<ui::ListBox*>(c)) list->Clear();
  });
  try {
    SetDialogTitle(*this, UniCaption1, "Approval filter");
    SSTab.SetTab(0);
    SSTab1->SetTab(0);
    RestoreFormPosition(*this);
    TranslateForm();
    // Starts the one-shot fill. Loading here would keep the window unpainted until the queries
    // end.
    Timer1.SetInterval(1);
  } catch (...) {
    ShowError();
  }
}

// Stores the ticked models and the window position. A failure is shown but does not set cancel, so
// it does not keep the window open.
void frmApprovalFilter::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    TreeSave2INI(GetUserIniFile(), *tvwTreeView, NotUsedModelsSection());
    SaveFormPosition(*this);
  } catch (...) {
    ShowError();
  }
}

// Holds the window at its fixed size. SetWidth and SetHeight can raise this event again, and the
// tolerance ends the cycle: a width 10 twips off through rounding is accepted, one 30 off is
// corrected.
void frmApprovalFilter::resizeEvent(QResizeEvent* e) {
  ui::Form::resizeEvent(e);
  if (WindowState() == ui::kStateMinimized) return;
  // Sizes round to whole pixels: compare within one pixel (15 twips).
  if (std::abs(Width() - kFixedWidth) >= 15) SetWidth(kFixedWidth);
  if (std::abs(Height() - kFixedHeight) >= 15) SetHeight(kFixedHeight);
}

void frmApprovalFilter::TimerTick() {
  // Stopped before Pump handles waiting events, or another tick could start a second load inside
  // this one.
  Timer1.SetInterval(0);
  const std::string state = LockFormControls({}, this);
  try {
    Pump();  // paint the window before the long work
    LoadSettings();
  } catch (...) {
    ShowError();
  }
  UnlockFormControls(state, {}, nullptr, false);
}

// Fills the window in steps that build on each other: items first, then the marks the INI file
// holds for them. An error ends the filling, is kept while the record set and loading_ are put
// back, and is then raised again for TimerTick to show.
void frmApprovalFilter::LoadSettings() {
  RecordsetPtr rs;
  std::optional<Error> failure;
  try {
    const std::string iniFile = GetUserIniFile();
    TreeInit(GetCurrentProjectNo(), *tvwTreeView, true);
    TreeLoad4INI(iniFile, *tvwTreeView, NotUsedModelsSection());
    const std::string table = GetClashTableName();

    for (auto& list : lstDisciplines) list->Clear();
    std::vector<std::string> disciplines;
    ReadListRows(DisciplineListQuery(table), rs, [&disciplines](ado::Recordset& r) {
      disciplines.push_back(GetDBvalue(r.Fields("discipline_name")).ToText());
    });
    for (int i = 0; i < 2; ++i) {
      lstDisciplines[i]->AddItems(disciplines);
      // Marks are matched by position, so the names are read back from the list in its own order
      // instead of being taken from the query result.
      lstDisciplines[i]->SetCheckMarks(
          ItemsMarkedInSection(iniFile, kDisciplineRuleSections[i], ListItems(*lstDisciplines[i])));
    }

    for (auto& list : lstAllComp) list->Clear();
    std::array<std::vector<std::string>, 3> components;
    ReadListRows(ComponentListQuery(), rs, [&components](ado::Recordset& r) {
      const ado::Variant name = r.Value("comp_name");
      const int64_t discipline = r.Value("discipline_no").ToLong();
      // Rows without a name or with a discipline outside 1 to 3 belong to no tab and are dropped;
      // the check also keeps the index below in range.
      if (name.IsNull() || discipline < 1 || discipline > 3) return;
      components[static_cast<size_t>(discipline - 1)].push_back(name.ToText());
    });
    for (int k = 0; k < 3; ++k) lstAllComp[k]->AddItems(components[k]);

    // Keeps MoveComponents from writing while the saved choice is being restored; it would store
    // just the names found in the lists now.
    loading_ = true;
    for (int k = 0; k < 3; ++k) {
      lstNotUsed[k]->Clear();
      const std::vector<bool> marked =
          ItemsMarkedInSection(iniFile, kNotUsedComponentsSections[k], ListItems(*lstAllComp[k]));
      lstAllComp[k]->SetSelection(marked);
      // Does what a click on ">" does for the names selected above: for the Structural tab, k = 2,
      // the index is 9, which MoveComponents splits into tab 2 and button 1.
      if (std::find(marked.begin(), marked.end(), true) != marked.end()) MoveComponents(1 + 4 * k);
    }

    for (auto [box, key] :
         {std::pair{chkInsideLine.get(), kInsideLineKey}, std::pair{chkInsideEquipment.get(), kInsideEquipmentKey}}) {
      std::string v = GetIniValue(iniFile, kApprovalFilterSection, key, "0");
      if (v != "1" && v != "0") v = "0";
      box->SetValue(v == "1" ? 1 : 0);
    }

    lstClashTypes->Clear();
    std::vector<std::string> types;
    ReadListRows(ClashTypeListQuery(table), rs,
                 [&types](ado::Recordset& r) { types.push_back(GetDBvalue(r.Fields("type")).ToText()); });
    lstClashTypes->AddItems(types);
    lstClashTypes->SetCheckMarks(ItemsMarkedInSection(iniFile, kClashTypesSection, ListItems(*lstClashTypes)));
  } catch (...) {
    failure = CurrentError();
  }
  try {
    // Runs after success and failure alike; if loading_ stayed true, later moves by the user would
    // not be saved.
    loading_ = false;
    ResetRecordset(rs, false);
  } catch (...) {}
  if (failure) throw failure->Rethrown("LoadSettings");
}

// Moves names between the two lists of one tab and stores the right-hand list. Index 6 gives tab 6
// / 4 = 1 and button 6 % 4 = 2, which returns the selected Equipment names. An index from 12 up
// fails in at() and is shown as an error; as nothing is thrown onward, LoadSettings carries on
// after a failed move.
void frmApprovalFilter::MoveComponents(int index) {
  try {
    const int tab = index / 4, button = index % 4;
    ui::ListBox& all = *lstAllComp.at(static_cast<size_t>(tab));
    ui::ListBox& notUsed = *lstNotUsed.at(static_cast<size_t>(tab));
    switch (button) {
      case 0: MoveListItems(all, notUsed, true); break;
      case 1: MoveListItems(all, notUsed, false); break;
      case 2: MoveListItems(notUsed, all, false); break;
      default: MoveListItems(notUsed, all, true); break;
    }
    if (!loading_) WriteItemSection(GetUserIniFile(), kNotUsedComponentsSections[tab], ListItems(notUsed));
  } catch (...) {
    ShowError();
  }
}

// Takes a snapshot of the controls as they stand. The right-hand component lists contribute their
// whole content, highlighted or not, while the tree and the tick lists contribute what is ticked.
ApprovalRules frmApprovalFilter::CurrentRules() const {
  ApprovalRules rules;
  rules.models = TickedModels(*tvwTreeView);
  for (int k = 0; k < 3; ++k) rules.components[k] = ListItems(*lstNotUsed[k]);
  rules.sameDiscipline = CheckedItems(*lstDisciplines[0]);
  rules.sameModelAndDiscipline = CheckedItems(*lstDisciplines[1]);
  rules.insideLine = chkInsideLine->Value() == 1;
  rules.insideEquipment = chkInsideEquipment->Value() == 1;
  rules.clashTypes = CheckedItems(*lstClashTypes);
  return rules;
}

// Applies the rules with the controls locked, as action 1 for button 0 and action 2 for button 1.
// The unlocking stands after the catch blocks, so it is reached when the approval fails too.
void frmApprovalFilter::ChangeStatus(int index) {
  const std::string state = LockFormControls();
  try {
    const bool allowDialog = GetShowDescrDialog();
    const int32_t action = index == 0 ? 1 : 2;
    // Has to come before CurrentRules, which takes the models from the tree: nodes that this
    // expansion adds would otherwise be missed.
    NodeExpandAllSelected(GetUserIniFile(), *tvwTreeView, "model", 0, NotUsedModelsSection(), true);
    ApplyApprovalRules(CurrentRules(), action, allowDialog, SetStatus, RefreshMainWindow);
  } catch (...) {
    ShowError();
  }
  try {
    if (ui::Form* description = ui::FindForm("frmDescription")) description->Unload();
  } catch (...) {}
  UnlockFormControls(state, {}, nullptr, false);
}

void frmApprovalFilter::WriteCheckBox(const ui::UniCheck& box, std::string_view key) {
  try {
    WriteIniValue(GetUserIniFile(), kApprovalFilterSection, key, std::to_string(box.Value()));
  } catch (...) {
    ShowError();
  }
}

void frmApprovalFilter::WriteCheckedSection(const ui::ListBox& list, std::string_view section) {
  try {
    WriteItemSection(GetUserIniFile(), section, CheckedItems(list));
  } catch (...) {
    ShowError();
  }
}

void frmApprovalFilter::TreeExpand(ui::Node& node) {
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  try {
    NodeExpand(node, *tvwTreeView, GetUserIniFile(), NotUsedModelsSection(), true);
  } catch (...) {
    ShowError();
  }
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

void frmApprovalFilter::TreeNodeCheck(ui::Node& node) {
  ui::Screen::SetMousePointer(ui::kPointerHourglass);
  try {
    NodeCheck(node);
  } catch (...) {
    ShowError();
  }
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

// Collapses the expanded children along with their parent. The parent is compared by its text, so
// children of another node with the same text collapse too.
void frmApprovalFilter::TreeCollapse(ui::Node& node) {
  if (collapsing_) return;  // the collapses made here raise the event again
  collapsing_ = true;
  try {
    const std::string text = node.Text();
    std::vector<ui::Node*> nodes;
    // Gathered first, so the collection is not being iterated while the handlers started by the
    // collapses and by waiting input run.
    for (const auto& n : tvwTreeView->Nodes()) nodes.push_back(n.get());
    for (ui::Node* n : nodes) {
      if (ui::Node* parent = n->Parent(); parent && parent->Text() == text && n->Expanded()) n->SetExpanded(false);
      DoEventsIfInput();
    }
  } catch (...) {
    ShowError();
  }
  collapsing_ = false;
}

// Imports a model list dropped on the tree. Just the first file counts, and its extension is
// compared in lower case: LIST.TXT is accepted, while list.csv gives the error box and is not
// imported.
void frmApprovalFilter::DropModelList(const ui::DataObject& data) {
  const std::string state = LockFormControls({}, this);
  try {
    if (!data.files.empty()) {
      const std::string& path = data.files.front();
      if (LCase(GetFileExtension(path)) != "txt") throw OwnError("DropModelList", "Incorrect file: '%0%'", {path});
      ImportFile(GetCurrentProjectNo(), path, *tvwTreeView);
    }
  } catch (...) {
    ShowError();
  }
  UnlockFormControls(state, {}, nullptr, false);
}

}  // namespace qm
