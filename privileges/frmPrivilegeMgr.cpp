/*
 * Runs the modal dialog for granting and withdrawing permissions, with a main list in the first
 * grid and its details in the second. Tab 1 lists users and groups and shows the permissions of
 * the current one as check boxes; tab 2 lists permissions and shows who holds the current one.
 * Loading only starts a timer, whose tick opens the privilege data and fills the grids; after
 * that, a move in the first grid refills the second. Edits are passed to the privilege calls at
 * once and set IsModified. OK commits them, while closing with changes pending asks first, and
 * FormUnload then closes the database.
 */
#include "privileges/frmPrivilegeMgr.h"

#include <QApplication>
#include <algorithm>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTableView>

#include "core/WindowHelpers.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "privileges/DsOPModule.h"
#include "privileges/PrivilegeMgrModule.h"
#include "privileges/modMyPermissions.h"

namespace qm {
namespace {

constexpr const char* kNothingSelected = "Nothing selected";
constexpr const char* kDeleteQuestion = "Do you want to delete selected objects?";
constexpr const char* kQuitQuestion = "Do you want to quit without saving the changes?";
constexpr int kQuestionNoDefault = 292;  // Yes, No, question icon, No as default
// The handlers compare with No alone, so any other result of the message box counts as consent.
constexpr int kAnswerNo = 7;
constexpr int kExclamation = 48;
constexpr int16_t kAdministratorPermission = 7;
constexpr uint32_t kDefaultFilterUsersAndGroups = 0xC0;

bool HasRecords(const RecordsetPtr& rs) { return rs && rs->State() == ado::adStateOpen && rs->RecordCount() > 0; }
// A filled recordset can still stand before its first or after its last record, where there is no
// current row to read.
bool OnRecord(const RecordsetPtr& rs) { return HasRecords(rs) && !rs->Bof() && !rs->Eof(); }

// Locks the form's controls for a handler and gives them back at its end, also after an error.
class ControlLock {
 public:
  // Locks nest: TabChange holds one while TDBGrid1_RowColChange takes another. Each object
  // therefore keeps the state text its own call returned and hands back exactly that.
  explicit ControlLock(ui::Form& frm) : frm_(frm), state_(LockFormControls({}, &frm)) {}
  ~ControlLock() {
    if (!kept_) UnlockFormControls(state_, {}, &frm_, false);
  }
  // The controls stay disabled (a failed start).
  void Keep() { kept_ = true; }
  // A copy would unlock the same state a second time.
  ControlLock(const ControlLock&) = delete;
  ControlLock& operator=(const ControlLock&) = delete;

 private:
  ui::Form& frm_;
  std::string state_;
  bool kept_ = false;
};

}  // namespace

void RegisterPrivilegeForms() {
  ui::RegisterForm("frmPrivilegeMgr", [] { return std::make_unique<frmPrivilegeMgr>(); });
}

frmPrivilegeMgr::frmPrivilegeMgr() : ui::Form("frmPrivilegeMgr") {
  SetBorderStyle(ui::kBorderSizable);
  // A twip is 1/1440 inch, so at 96 dpi there are 15 to a pixel and this gives 351 by 463 pixels.
  resize(ui::TwipsToPixels(5265), ui::TwipsToPixels(6945));
  UniCaption1.hide();  // the window's title bar shows the caption
  UniTab1.AddTab("Set permissions by object");
  UniTab1.AddTab("Set objects by permission");
  UniTab1.Move(105, 105, 5055, 435);
  Frame1.Move(105, 540, 5055, 5880);  // below the tab strip
  TDBGrid1.Move(105, 210, 4845, 3060);
  TDBGrid2.Move(105, 3780, 4845, 2010);
  cmdAdd_1.Move(1320, 3885, 1170, 330);
  cmdAdd_0.Move(2640, 3885, 1170, 330);
  cmdRemove.Move(3885, 3885, 1170, 330);
  cmdOK.Move(2730, 6510, 1170, 330);
  cmdCancel.Move(3990, 6510, 1170, 330);
  TDBGrid1.SetCaption("Group or user names");
  TDBGrid2.SetCaption("Permissions for");
  cmdAdd_1.SetCaption("Copy...");
  cmdAdd_0.SetCaption("Add...");
  cmdRemove.SetCaption("Remove");
  cmdOK.SetCaption("OK");
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);
  for (ui::TDBGrid* g : {&TDBGrid1, &TDBGrid2}) {
    g->SetDataView(ui::kDataViewNormal);
    g->SetFilterBar(false);
    g->SetMultiSelect(false);
    g->SetAllowUpdate(false);
  }

  // Tab changes before the form is loaded are ignored, as there is no data to show yet.
  QObject::connect(&UniTab1, &QTabBar::currentChanged, this, [this] {
    if (IsLoaded()) UniTab1_Click();
  });
  TDBGrid1.OnRowColChange = [this] {
    if (!binding_) TDBGrid1_RowColChange();
  };
  TDBGrid1.OnHeadClick = [this](int col) { TDBGrid1_HeadClick(col); };
  TDBGrid2.OnRowColChange = [this] { TDBGrid2_RowColChange(); };
  TDBGrid2.OnBeforeColUpdate = [this](int col, const ado::Variant& old, bool& cancel) {
    TDBGrid2_BeforeColUpdate(col, old, cancel);
  };
  // Add and Copy share one handler; the index tells it whether the permissions shown are to be
  // copied too (1) or not (0).
  QObject::connect(&cmdAdd_0, &QPushButton::clicked, this, [this] { cmdAdd_Click(0); });
  QObject::connect(&cmdAdd_1, &QPushButton::clicked, this, [this] { cmdAdd_Click(1); });
  QObject::connect(&cmdRemove, &QPushButton::clicked, this, [this] { cmdRemove_Click(); });
  QObject::connect(&cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  QObject::connect(&cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  Timer1.OnTimer = [this] { Timer1_Timer(); };
}

// Detaches the grids also when the object goes away without FormUnload having run.
frmPrivilegeMgr::~frmPrivilegeMgr() {
  TDBGrid1.SetDataSource(nullptr);
  TDBGrid2.SetDataSource(nullptr);
}

// The flags are reset because the same object can be shown again. DialogResult turns true only in
// cmdOK_Click, so leaving in another way returns false. The caller's mouse pointer is put back on
// the normal and the error path alike.
bool frmPrivilegeMgr::ShowMe(bool topMost) {
  DialogResult = false;
  IsModified = false;
  topMost_ = topMost;
  int pointer = ui::Screen::MousePointer();
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  try {
    // The menu item is not the only guard: only administrators edit the permissions.
    if (!IsPermissionGranted(kAdministratorPermission)) {
      ShowMessageBox(
          MessageTemplate("You do not have the permission '%0%'.", {GetPermissionName(kAdministratorPermission, true)}),
          kExclamation);
    } else {
      Show(true);
    }
  } catch (...) {
    ui::Screen::SetMousePointer(pointer);
    throw CurrentError().Rethrown("ShowMe");
  }
  ui::Screen::SetMousePointer(pointer);
  return DialogResult;
}

void frmPrivilegeMgr::TranslateForm() { TranslateFormA(*this, {}); }

void frmPrivilegeMgr::FormLoad() {
  // A failed start leaves the controls disabled (ControlLock::Keep), so the next opening has to
  // enable them again.
  for (ui::Control* c : Controls()) c->SetEnabled(true);
  {
    // The object outlives an unload: each opening starts on the first tab, which the start-up fills.
    const QSignalBlocker quiet(&UniTab1);
    UniTab1.SetSelectedIndex(1);
  }
  try {
    std::string caption = "Privilege Manager";
    caption = FormatMessageText(caption, true, true);
    UniCaption1.SetCaption(caption);
    SetCaption(caption);
    for (ui::TDBGrid* g : {&TDBGrid1, &TDBGrid2}) {
      g->SetDataSource(nullptr);
      g->ClearFields();
    }
    SetWindowTopMost(hWnd(), topMost_);
    RestoreFormPosition(*this);
    TranslateForm();
  } catch (...) {
    ShowMessageBox(CurrentError(), kExclamation);
  }
  // Leaves the data work to Timer1_Timer, so that loading finishes first. The timer is started
  // after an error above as well, since only the caption, position and translation were at stake
  // there.
  Timer1.SetInterval(1);
}

void frmPrivilegeMgr::Timer1_Timer() {
  // Cleared before anything else to make this a one-shot timer: TabChange processes events, and
  // another tick there would start the initialisation again.
  Timer1.SetInterval(0);
  ControlLock lock(*this);
  try {
    PrivilegeMgrInit();
    TabChange();
  } catch (...) {
    // Without data there is nothing to edit, so the controls stay disabled except Cancel, which
    // lets the user out.
    lock.Keep();
    ShowMessageBox(CurrentError(), kExclamation);
    cmdCancel.SetEnabled(true);
    ui::Screen::SetMousePointer(ui::kPointerDefault);
  }
}

// This runs from a Qt signal, and exceptions must not pass through Qt's event loop, so errors of
// TabChange end here in a message.
void frmPrivilegeMgr::UniTab1_Click() {
  try {
    TabChange();
  } catch (...) {
    ShowMessageBox(CurrentError(), kExclamation);
  }
}

// Arranges the controls first and processes events so that the new layout is painted before the
// queries start. The lock is taken before that, so that clicks arriving meanwhile find the
// controls locked.
void frmPrivilegeMgr::TabChange() {
  ControlLock lock(*this);
  Layout();
  QCoreApplication::processEvents();
  Grid1Init();
}

void frmPrivilegeMgr::Grid1Init() {
  try {
    ResetRecordset(Grid1Recordset, false);
    // Mutes the row changes that binding raises; the handler is called once at the end instead.
    // The error path clears the flag too, or later moves in the list would no longer refill the
    // second grid.
    binding_ = true;
    TDBGrid1.SetDataSource(nullptr);
    TDBGrid1.ClearFields();
    Grid1Recordset = Tab() == 1 ? PrivilegeGetAllObjects4DB("", "") : PrivilegeGetAllPermissions4DB();
    TDBGrid1.SetDataSource(Grid1Recordset);
    TDBGrid1.ReBind();
    binding_ = false;
    // Whichever grid lists users and groups hides its first column: this one on tab 1, the second
    // one on tab 2.
    TDBGrid1.Columns(0).SetVisible(Tab() == 2);
    if (HasRecords(Grid1Recordset))
      for (int c = 0; c < TDBGrid1.ColumnCount(); ++c) TDBGrid1.Columns(c).AutoSize();
  } catch (...) {
    binding_ = false;
    throw CurrentError().Rethrown("Grid1Init");
  }
  // The second grid follows the row the binding made current (none when the list is empty).
  TDBGrid1_RowColChange();
}

// The highlight is cosmetic, so a failure there is swallowed and the second grid is refilled all
// the same. Errors of the refill are shown here and do not reach Grid1Init.
void frmPrivilegeMgr::TDBGrid1_RowColChange() {
  try {
    TDBGrid1.SelBookmarksClear();
    if (ui::Bookmark b = TDBGrid1.CurrentBookmark()) TDBGrid1.SelBookmarksAdd(b);
  } catch (...) {}
  try {
    ControlLock lock(*this);
    Grid2Init();
  } catch (...) {
    ShowMessageBox(CurrentError(), kExclamation);
  }
}

std::string frmPrivilegeMgr::CellOf(ui::TDBGrid& grid, const std::string& column) {
  ado::Variant v = grid.Columns(column).Value();
  // Null becomes empty text because the privilege calls take their keys as strings.
  return v.IsNull() ? std::string() : v.ToText();
}

void frmPrivilegeMgr::Grid2Init() {
  try {
    ResetRecordset(Grid2Recordset, false);
    TDBGrid2.SetDataSource(nullptr);
    TDBGrid2.ClearFields();
    // With no current row there is nothing to ask for; the second grid is already detached and
    // cleared, so it stays blank.
    if (!OnRecord(Grid1Recordset)) return;
    const bool byObject = Tab() == 1;
    if (byObject) {
      Grid2Recordset = PrivilegeGetPermissionsByObject(CellOf(TDBGrid1, "object_type"), CellOf(TDBGrid1, "domain"),
                                                       CellOf(TDBGrid1, "name"));
      // The result has one column per permission. The inverted view turns columns into lines, so
      // they read as a vertical list of check boxes.
      TDBGrid2.SetDataView(ui::kDataViewInverted);
    } else {
      Grid2Recordset = PrivilegeGetObjectsByPermission(CellOf(TDBGrid1, "permission_name"));
      TDBGrid2.SetDataView(ui::kDataViewNormal);
    }
    // Only the check boxes can be edited in place; the holders of a permission on tab 2 change
    // through Add and Remove.
    TDBGrid2.SetAllowUpdate(byObject);
    TDBGrid2.SetDataSource(Grid2Recordset);
    TDBGrid2.ReBind();
    if (!byObject) {
      TDBGrid2.Columns(0).SetVisible(false);
      if (HasRecords(Grid2Recordset))
        for (int c = 0; c < TDBGrid2.ColumnCount(); ++c) TDBGrid2.Columns(c).AutoSize();
    } else {
      // The first box starts unticked whatever the query returned for it. Writing a value needs a
      // current record, hence the test.
      if (TDBGrid2.ColumnCount() > 0 && OnRecord(Grid2Recordset)) TDBGrid2.Columns(0).SetValue(false);
      for (int c = 0; c < TDBGrid2.ColumnCount(); ++c) {
        TDBGrid2.Columns(c).SetCheckBox(true);
        TDBGrid2.Columns(c).SetWidth(300);
      }
      TDBGrid2.View()->viewport()->update();
    }
  } catch (...) {
    throw CurrentError().Rethrown("Grid2Init");
  }
}

void frmPrivilegeMgr::TDBGrid2_RowColChange() {
  if (Tab() != 2) return;
  try {
    TDBGrid2.SelBookmarksClear();
    if (ui::Bookmark b = TDBGrid2.CurrentBookmark()) TDBGrid2.SelBookmarksAdd(b);
  } catch (...) {}
}

void frmPrivilegeMgr::TDBGrid1_HeadClick(int colIndex) {
  try {
    ui::Screen::SetMousePointer(ui::kPointerHourglass);
    if (Grid1Recordset && Grid1Recordset->State() == ado::adStateOpen) {
      ui::TDBColumn& column = TDBGrid1.Columns(colIndex);
      // A column without a data field is sorted by its caption.
      std::string field = column.DataField().empty() ? column.Caption() : column.DataField();
      int col = TDBGrid1.Col();
      int row = TDBGrid1.Row();
      ui::Bookmark top = TDBGrid1.FirstRow();
      // Clicks on one heading alternate the order: with no sort, a click on "name" gives "name
      // ASC", the next one "name DESC", then "name ASC" again. Another column starts with
      // ascending order.
      bool ascending = Grid1Recordset->Sort().find(field + " ASC") != std::string::npos;
      Grid1Recordset->SetSort(field + (ascending ? " DESC" : " ASC"));
      if (col > 0 && col != TDBGrid1.Col()) TDBGrid1.SetCol(col);
      if (row > 0 && row != TDBGrid1.Row()) {
        int64_t first = top ? Grid1Recordset->PositionOf(top) : 1;
        // The row is counted from the first visible record: if that record now stands at position
        // 11 and the row was 3, record 14 becomes current. A missing bookmark counts as position
        // 1, and a result past the end moves nothing.
        int64_t p = std::max<int64_t>(first, 1) + row;
        if (p <= Grid1Recordset->RecordCount()) Grid1Recordset->SetAbsolutePosition(p);
      }
    }
  } catch (...) {}
  ui::Screen::SetMousePointer(ui::kPointerDefault);
}

// Writes a toggled box to the database before the grid accepts it; when the write fails, cancel
// tells the grid to refuse the change.
void frmPrivilegeMgr::TDBGrid2_BeforeColUpdate(int colIndex, const ado::Variant& oldValue, bool& cancel) {
  (void)oldValue;
  if (Tab() != 1) return;
  ControlLock lock(*this);
  std::vector<std::pair<int, ado::Variant>> before;  // the boxes on screen, put back after a failure
  try {
    ui::TDBColumn& changed = TDBGrid2.Columns(colIndex);
    // The column already holds the new state at this point, so it is read from there.
    const bool granted = changed.Value().ToBool();
    // The box for all permissions carries the others along: ticking or clearing it does the same
    // to the rest on screen. The single PrivilegeSet call below, under this box's caption, then
    // writes the change.
    if (changed.Caption() == kAllPermissions) {
      for (int c = 0; c < TDBGrid2.ColumnCount(); ++c) {
        if (c == colIndex) continue;
        before.emplace_back(c, TDBGrid2.Columns(c).Value());
        TDBGrid2.Columns(c).SetValue(granted);
      }
    }
    PrivilegeSet(CellOf(TDBGrid1, "object_type"), CellOf(TDBGrid1, "domain"), CellOf(TDBGrid1, "name"),
                 changed.Caption(), granted);
    // A toggle is a change like any other: closing asks before it is rolled back.
    IsModified = true;
  } catch (...) {
    // The boxes are put back before the message appears, so the grid does not show a refused
    // change behind it. For a single box the list is empty and cancel alone does the work.
    Error e = CurrentError();
    for (auto& [c, v] : before) TDBGrid2.Columns(c).SetValue(v);
    cancel = true;
    ShowMessageBox(e, kExclamation);
  }
}

void frmPrivilegeMgr::cmdAdd_Click(int index) {
  ControlLock lock(*this);
  try {
    const int tab = Tab();
    // Copy needs the permissions of a current object as its source, so this is checked before the
    // selection dialog opens.
    if (index == 1 && tab == 1 && !Grid2Recordset) throw OwnError(kAppTitle, kNothingSelected);
    std::vector<DsOpObject> objects = ShowDsOp(hWnd(), kDefaultFilterUsersAndGroups, true);
    // Nothing chosen leaves the lists and IsModified as they were.
    if (objects.empty()) return;
    for (const DsOpObject& o : objects) {
      const std::string cls = LCase(o.ObjectClass);
      // Only users and groups can hold permissions here. The comparison ignores case, so "User"
      // passes and "Computer" is skipped, while the class is stored as it was delivered.
      if (cls != "user" && cls != "group") continue;
      if (tab == 1) {
        // The object is entered first, and the copied permissions are then set on that entry,
        // column by column.
        PrivilegeAddObject2DB(o.ObjectClass, o.ObjectDomain, o.ObjectName);
        if (index == 1 && OnRecord(Grid2Recordset)) {
          // The values as the grid shows them, so toggles made meanwhile are copied too.
          for (int c = 0; c < TDBGrid2.ColumnCount(); ++c) {
            ui::TDBColumn& column = TDBGrid2.Columns(c);
            PrivilegeSet(o.ObjectClass, o.ObjectDomain, o.ObjectName, column.DataField(),
                         GetDBvalue(column.Value()).ToBool());
          }
        }
      } else {
        // On tab 2 adding means granting: each chosen user or group receives the permission that
        // is current in the first grid.
        PrivilegeSet(o.ObjectClass, o.ObjectDomain, o.ObjectName, CellOf(TDBGrid1, "permission_name"), true);
      }
    }
    if (tab == 1) {
      // Requery runs the same query again on the existing recordset, so the grid keeps its binding
      // and columns.
      Grid1Recordset->Requery();
    } else if (Grid2Recordset) {
      Grid2Recordset->Requery();
    }
    IsModified = true;
  } catch (...) {
    ShowMessageBox(CurrentError(), kExclamation);
  }
}

// What is removed depends on the tab: tab 1 deletes the user or group itself, tab 2 only withdraws
// the current permission from it.
void frmPrivilegeMgr::cmdRemove_Click() {
  ControlLock lock(*this);
  try {
    if (Tab() == 1) {
      if (!HasRecords(Grid1Recordset)) throw OwnError(kAppTitle, kNothingSelected);
      if (ShowMessageBox(kDeleteQuestion, kQuestionNoDefault) != kAnswerNo) {
        PrivilegeRemoveObject4DB(CellOf(TDBGrid1, "object_type"), CellOf(TDBGrid1, "domain"), CellOf(TDBGrid1, "name"));
        Grid1Recordset->Requery();
        IsModified = true;
      }
    } else {
      if (!HasRecords(Grid2Recordset)) throw OwnError(kAppTitle, kNothingSelected);
      if (ShowMessageBox(kDeleteQuestion, kQuestionNoDefault) != kAnswerNo) {
        PrivilegeSet(CellOf(TDBGrid2, "object_type"), CellOf(TDBGrid2, "domain"), CellOf(TDBGrid2, "name"),
                     CellOf(TDBGrid1, "permission_name"), false);
        Grid2Recordset->Requery();
        IsModified = true;
      }
    }
  } catch (...) {
    ShowMessageBox(CurrentError(), kExclamation);
  }
}

void frmPrivilegeMgr::cmdOK_Click() {
  bool committed = false;
  {
    // This block ends before Unload, so the controls are unlocked while the form is still loaded.
    // After a failed commit the dialog stays open with IsModified unchanged.
    ControlLock lock(*this);
    try {
      PrivilegeCommitTrans();
      DialogResult = true;
      // Keeps QueryUnload from asking about changes that have just been saved.
      IsModified = false;
      committed = true;
    } catch (...) {
      ShowMessageBox(CurrentError(), kExclamation);
    }
  }
  if (committed) Unload();
}

// Asks nothing itself, because Unload leads to the question in QueryUnload.
void frmPrivilegeMgr::cmdCancel_Click() { Unload(); }

void frmPrivilegeMgr::QueryUnload(bool& cancel, int unloadMode) {
  (void)unloadMode;
  if (IsModified && ShowMessageBox(kQuitQuestion, kQuestionNoDefault) == kAnswerNo) cancel = true;
}

// Each step has its own try, so a failure in one does not skip the next. The order matters: the
// grids let go of the recordsets, these are closed, and only then the database.
void frmPrivilegeMgr::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    TDBGrid1.SetDataSource(nullptr);
    TDBGrid2.SetDataSource(nullptr);
    ResetRecordset(Grid1Recordset, false);
    ResetRecordset(Grid2Recordset, false);
  } catch (...) {}
  try {
    PrivilegeDBClose();
  } catch (...) {}
  try {
    SaveFormPosition(*this);
  } catch (...) {}
}

void frmPrivilegeMgr::resizeEvent(QResizeEvent* e) {
  ui::Form::resizeEvent(e);
  Layout();
}

void frmPrivilegeMgr::Layout() {
  // Setting the form's size below raises resizeEvent, which calls Layout again; the flag stops
  // that recursion and so must be cleared on each way out.
  if (layingOut_) return;
  layingOut_ = true;
  try {
    if (WindowState() == ui::kStateMinimized) {
      layingOut_ = false;
      return;
    }
    // Compared in pixels: 5000 twips is no whole number of them.
    if (width() < ui::TwipsToPixels(5000)) SetWidth(5000);
    if (height() < ui::TwipsToPixels(6000)) SetHeight(6000);
    const bool tab1 = Tab() == 1;
    Frame1.SetWidth(Width() - Frame1.Left() - 100);
    Frame1.SetHeight(Height() - Frame1.Top() - 600);
    UniTab1.SetWidth(Frame1.Width());
    TDBGrid1.SetWidth(Frame1.Width() - TDBGrid1.Left() - 50);
    TDBGrid2.SetWidth(Frame1.Width() - TDBGrid2.Left() - 50);
    // Tab 1 gives the first grid half of the height, tab 2 a third. With a frame 5880 high at 540
    // and the grid at 210, that is 5550 / 2 = 2775 or 5550 / 3 = 1850. The second grid then starts
    // at 3585 or 2360; the wider gap on tab 1 holds the buttons between the grids.
    TDBGrid1.SetHeight((Frame1.Height() - Frame1.Top() + TDBGrid1.Top()) / (tab1 ? 2 : 3));
    TDBGrid2.SetTop(TDBGrid1.Top() + TDBGrid1.Height() + (tab1 ? 600 : 300));
    TDBGrid2.SetHeight(Frame1.Height() - Frame1.Top() - TDBGrid2.Top() + (tab1 ? 400 : -100));
    if (tab1) {
      TDBGrid1.SetCaption("Group or user names");
      TDBGrid2.SetCaption("Permissions for");
      // The grids lie inside Frame1 but the buttons on the form, so the frame's top is added to
      // convert the position.
      double top = Frame1.Top() + TDBGrid1.Top() + TDBGrid1.Height() + 100;
      cmdAdd_0.SetTop(top);
      cmdAdd_1.SetTop(top);
      cmdAdd_1.SetVisible(true);
    } else {
      // The grids swap roles between the tabs, and their captions swap with them.
      TDBGrid2.SetCaption("Group or user names");
      TDBGrid1.SetCaption("Permissions for");
      cmdAdd_0.SetTop(Frame1.Top() + TDBGrid2.Top() + TDBGrid2.Height() + 100);
      cmdAdd_1.SetVisible(false);
    }
    cmdRemove.SetTop(cmdAdd_0.Top());
    // The buttons are placed from right to left, each measured from its right neighbour, so this
    // order must be kept.
    cmdRemove.SetLeft(TDBGrid1.Width() - cmdRemove.Width() + 150);
    cmdAdd_0.SetLeft(cmdRemove.Left() - cmdAdd_0.Width() - 50);
    cmdAdd_1.SetLeft(cmdAdd_0.Left() - cmdAdd_1.Width() - 50);
    cmdOK.SetTop(Frame1.Top() + Frame1.Height() + 100);
    cmdCancel.SetTop(cmdOK.Top());
    cmdCancel.SetLeft(Frame1.Width() - cmdCancel.Width() + 100);
    cmdOK.SetLeft(cmdCancel.Left() - cmdOK.Width() - 50);
  } catch (...) {}
  layingOut_ = false;
}

}  // namespace qm
