#include "viewer/frmClashToolBar.h"

#include <QAction>
#include <QEvent>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "core/WindowHelpers.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Pump.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowFrame.h"
#include "privileges/modMyPermissions.h"
#include "viewer/ClashToolBarActions.h"
#include "viewer/ClashToolBarPictures.h"
#include "viewer/ToolBarHost.h"
#include "viewer/ToolWindowPlaces.h"
#include "viewer/ViewerWindow.h"
#include "viewer/modShowClash.h"
#include "viewer/frmViewControl.h"

namespace qm {
namespace {

// The viewer's window closed by the user while the toolbar's start shows the first clash (the
// watchdog takes over once a clash is shown): it ends that show as closing the toolbar does.
class ViewerWindowWatch {
 public:
  explicit ViewerWindowWatch(std::function<void()> closed) : closed_(std::move(closed)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (!Closed()) return;
      timer_.stop();
      closed_();
    });
    timer_.start(kToolBarWatchdogMs);
  }
  // True once the viewer's window has come and gone again, or the viewer's process has ended.
  bool Closed() {
    try {
      ui::WindowHandle viewer = 0;
      const bool shown = GetViewerWindow(viewer);
      seen_ = seen_ || shown;
      if (GetReviewPID() > 0) process_ = GetReviewPID();
      return (seen_ && !shown) || (process_ > 0 && !IsProcessExists(process_));
    } catch (...) {
      return false;
    }
  }

 private:
  std::function<void()> closed_;
  QTimer timer_;
  bool seen_ = false;
  int32_t process_ = 0;  // the review viewer's, once known
};

// A view control placed first keeps beside the toolbar.
void PlaceViewControlBesideToolBar() {
  if (auto* control = dynamic_cast<frmViewControl*>(ui::FindForm("frmViewControl"))) control->PlaceBesideToolBar();
}

struct ButtonDesign {
  const char* key;
  const char* tip;
  int image;  // 0: none
  int style;
};
// By index from 1: keys only on the status buttons; no button has a caption.
constexpr ButtonDesign kButtons[kToolBarButtonCount] = {
    {"Approve Real Clash", "Approve Real selected clash", 1, ui::kButtonDefault},
    {"Approve False Clash", "Approve False selected clash", 2, ui::kButtonDefault},
    {"Unapprove Clash", "Unapprove selected clash", 3, ui::kButtonDefault},
    {"Description", "Set description for selected clash", 4, ui::kButtonDefault},
    {"", "", 0, ui::kButtonSeparator},
    {"", "Go to first", 5, ui::kButtonDefault},
    {"", "Go to previous", 6, ui::kButtonDefault},
    {"", "Go to next", 7, ui::kButtonDefault},
    {"", "Go to last", 8, ui::kButtonDefault},
    {"", "", 0, ui::kButtonSeparator},
    {"", "", 0, ui::kButtonDefault},  // carries the clash-number box
    {"", "OK", 9, ui::kButtonDefault},
    {"", "", 0, ui::kButtonSeparator},
    {"", "Refresh display", 10, ui::kButtonDefault},
    {"", "Zoom in", 11, ui::kButtonDefault},
    {"", "Zoom out", 12, ui::kButtonDefault},
    {"", "Show ClashViewControl", 13, ui::kButtonCheck},
    {"", "", 0, ui::kButtonSeparator},
    {"", "Create report...", 14, ui::kButtonDefault},
};

constexpr double kCaptionHeight = 300;     // the caption bar inside the window
constexpr double kClashIdBoxWidth = 1980;  // "clash_id:" and the number box
constexpr double kClashIdBoxHeight = 300;

ado::RecordsetPtr Rs() { return ClashRecordset(); }

QWidget* ButtonWidget(ui::ToolbarBase& bar, int index) {
  ui::ToolbarButton* b = bar.Buttons(index);
  return b ? bar.widgetForAction(b->Action()) : nullptr;
}

}  // namespace

frmClashToolBar::frmClashToolBar()
    : ui::Form("frmClashToolBar"),
      UniCaption1(*this, "UniCaption1"),
      Toolbar(*this, "Toolbar"),
      TDBGrid(*this, "TDBGrid"),
      picClashID(*this, "picClashID", -1, &Toolbar),
      UniLabel1(*this, "UniLabel1", -1, &picClashID),
      txtClashID(*this, "txtClashID", -1, &picClashID),
      Timer1(*this, "Timer1"),
      Timer2(*this, "Timer2"),
      UniImageList1(*this, "UniImageList1") {
  SetBorderStyle(ui::kBorderSizable);
  SetMaxButton(false);
  SetFontName("Tahoma");
  for (int i = 1; i <= kClashToolBarImageCount; ++i) UniImageList1.Add(ClashToolBarPicture(i));
  Toolbar.setIconSize(QSize(20, 20));
  Toolbar.setToolButtonStyle(Qt::ToolButtonIconOnly);
  Toolbar.setMovable(false);
  for (const ButtonDesign& d : kButtons) {
    const QIcon* image = d.image ? UniImageList1.ListImage(d.image) : nullptr;
    Toolbar.AddButton(d.key, "", d.style, image ? *image : QIcon(), d.tip);
  }
  Toolbar.OnButtonClick = [this](ui::ToolbarButton& b) { ButtonClick(b.Index()); };
  UniCaption1.Move(0, 0, 9000, kCaptionHeight);
  picClashID.Move(0, 0, kClashIdBoxWidth, kClashIdBoxHeight);
  picClashID.SetBackColor(0x8000000F);
  UniLabel1.Move(0, 30, 780, 240);
  UniLabel1.SetCaption("clash_id:");
  txtClashID.Move(800, 0, kClashIdBoxWidth - 800, kClashIdBoxHeight);
  QObject::connect(&txtClashID, &QLineEdit::returnPressed, this, [this] { txtClashID_KeyDown(13, 0); });
  TDBGrid.SetFilterBar(false);
  TDBGrid.SetDataView(ui::kDataViewNormal);
  TDBGrid.SetMultiSelect(false);
  TDBGrid.SetAllowUpdate(false);
  TDBGrid.OnRowColChange = [this] { TDBGrid_RowColChange(); };
  TDBGrid.OnFetchCellStyle = [this](int col, ui::Bookmark, const std::string& text, ui::CellStyle& style) {
    try {
      ToolBarCellStyle(TDBGrid.Columns(col).DataField(), text, GetShowClashesInSPR(), style);
    } catch (...) {}
  };
  Timer1.SetInterval(0);
  Timer2.SetInterval(0);
  Timer2.SetEnabled(false);
  Timer1.OnTimer = [this] { Timer1_Timer(); };
  Timer2.OnTimer = [this] { Timer2_Timer(); };
  Move(0, 0, 9000, kToolBarHeightTwips);
  // Its height is held: the window manager offers to resize only its width.
  setFixedHeight(height());
}

void frmClashToolBar::TranslateForm() { TranslateFormA(*this); }

void frmClashToolBar::FormLoad() {
  // The object outlives an unload: what the last opening left locked is given back first.
  for (auto it = keptLocks_.rbegin(); it != keptLocks_.rend(); ++it) UnlockFormControls(*it);
  keptLocks_.clear();
  // A number typed and not sent and the view control's pressed button go with the last opening;
  // ViewControlShown stays.
  txtClashID.SetText("");
  if (ui::ToolbarButton* viewControl = Toolbar.Buttons(kButtonViewControl)) viewControl->SetValue(false);
  try {
    isUnloading_ = false;
    std::string title = "Brelwick Quellmark [ClashToolBar]";
    title = GetCurrentProjectNo() + " - " + FormatMessageText(title, true, true);
    UniCaption1.SetCaption(title);
    SetCaption(title);
    TDBGrid.SetCaption(" ");
    for (int i = 0; i < TDBGrid.ColumnCount(); ++i) TDBGrid.Columns(i).SetVisible(false);
    Form_Resize();
    Pump();
    placeFirst_ = !HasStoredPlaceOnScreen(*this);
    if (placeFirst_) {
      PlaceFirst();
      // Again once the window manager has told its frame, right before it is mapped.
      ui::WhenFramed(*this, [this] { PlaceFirstAgain(); });
    } else {
      RestoreFormPosition(*this);
    }
    TranslateForm();
    Timer1.SetEnabled(true);
    Timer1.SetInterval(1);
    Timer2.SetInterval(0);
    Timer2.SetEnabled(false);
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
  }
}

void frmClashToolBar::Timer1_Timer() {
  Timer1.SetInterval(0);
  // Closed at any moment from here on, the start ends quietly.
  const uint64_t opening = closings_;
  try {
    SetWindowTopMost(hWnd(), true);
    const bool review = GetShowClashesInSPR();
    Toolbar.Buttons(kButtonViewControl)->SetVisible(review);
    // The clash-number box lies over button 11, which takes its width.
    if (QWidget* placeholder = ButtonWidget(Toolbar, kButtonClashId)) {
      placeholder->setFixedWidth(ui::TwipsToPixels(picClashID.Width()));
      Pump();
      picClashID.Move(ui::PixelsToTwips(placeholder->x()), ui::PixelsToTwips(placeholder->y()) + 50, picClashID.Width(),
                      picClashID.Height());
      picClashID.raise();
    }
    if (ClosedSince(opening)) return;
    // Again once the window system has framed it: its frame's size is known then.
    if (placeFirst_) ui::WhenFramed(*this, [this] { PlaceFirstAgain(); });
    ApplyMyPermissions(*this, IsReadOnlyMode());
  } catch (...) {
    if (!ClosedSince(opening)) ShowMessage(CurrentError(), 48);
    return;
  }
  const std::string lock = LockFormControls();
  std::string viewControlLock;  // the view control's: shown after the lock was taken
  ViewerWindowWatch viewerWatch([this, opening] {
    if (!ClosedSince(opening)) Unload();
  });
  try {
    ShowClashesInGrid();
    if (GetShowClashesInSPR()) {
      // Closed while it started: the view control would stay behind alone.
      if (GetShowViewControl() && !ClosedSince(opening)) {
        ViewControlShown = "1";
        ui::Form& control = ui::FormObject("frmViewControl");
        control.Load();
        auto* placed = dynamic_cast<frmViewControl*>(&control);
        if (!placed || !placed->PlacesFirst()) {
          control.Show(false, nullptr);
          // Nothing of the show acts before the clash is shown: a view chosen now finds no viewer.
          viewControlLock = LockFormControls({}, &control);
        }
        Toolbar.Buttons(kButtonViewControl)->SetValue(true);
      }
      if (!ClosedSince(opening)) GetClashToolBarViewer().HookToolBar(hWnd(), WindowState());
    }
    if (!ClosedSince(opening)) ShowClash();
  } catch (...) {
    const Error failure = CurrentError();
    // The show failed as the viewer's window was closed: the toolbar closes, as its watchdog would.
    if (!ClosedSince(opening) && viewerWatch.Closed()) Unload();
    if (!ClosedSince(opening)) ShowMessage(failure, 48);
  }
  if (!ClosedSince(opening)) ShowViewControlInPlace();
  // Given back with the toolbar's; closed meanwhile, the view control is unloaded and its next load
  // finds them given back.
  if (!viewControlLock.empty()) UnlockFormControls(viewControlLock, {}, &ui::FormObject("frmViewControl"));
  // Closed meanwhile: the next opening gives the controls back (at once when it came already).
  if (isUnloading_ || !IsLoaded()) keptLocks_.push_back(lock);
  else UnlockFormControls(lock);
}

void frmClashToolBar::ShowViewControlInPlace() {
  auto* control = dynamic_cast<frmViewControl*>(ui::FindForm("frmViewControl"));
  if (!control) return;
  control->PlaceBesideToolBar();  // clear of the viewer's window, which is there now
  if (!control->isVisible()) control->Show(false, nullptr);
}

void frmClashToolBar::PlaceFirstAgain() {
  // Not once it is closing: the view control would be placed again without the viewer's window.
  if (placeFirst_ && IsLoaded() && !isUnloading_) PlaceFirst();
}

void frmClashToolBar::PlaceFirst() {
  MoveTo(FirstToolBarFrame(ScreenPixels(), ui::FrameRect(*this).size()).topLeft());
  PlaceViewControlBesideToolBar();
}

void frmClashToolBar::ShowClashesInGrid() {
  std::optional<Error> failure;
  try {
    TDBGrid.ClearFields();
    TDBGrid.SetDataSource(Rs());
    TDBGrid.ReBind();
    ui::TDBGrid* main = GetClashToolBarHost().MainGrid ? GetClashToolBarHost().MainGrid() : nullptr;
    for (int i = 0; i < TDBGrid.ColumnCount(); ++i) {
      ui::TDBColumn& column = TDBGrid.Columns(i);
      if (main && i < main->ColumnCount()) {
        const ui::TDBColumn& from = main->Columns(i);
        column.SetOrder(from.Order());
        column.SetLocked(from.Locked());
        column.SetFontBold(from.FontBold());
      }
      if (IsComponentColumn(column.DataField())) column.SetFetchStyle(true);
    }
    for (int i = 0; i < TDBGrid.ColumnCount(); ++i)
      if (TDBGrid.Columns(i).DataField() == "action_discipline") TDBGrid.Columns(i).SetLocked(true);
  } catch (...) {
    failure = CurrentError();
  }
  Form_Resize();
  if (failure) throw failure->Rethrown("ShowClashesInGrid");
}

void frmClashToolBar::RefreshGrid() {
  if (Rs()) RefreshToolBarGrid(*Rs(), &TDBGrid);
  Form_Resize();
}

void frmClashToolBar::ShowClash() {
  if (!Rs()) throw OwnError("ShowClash", "No clashes found");
  const uint64_t opening = closings_;
  ShowToolBarClash(*Rs(), [this] { ArmWatchdog(); }, [this, opening] { return ClosedSince(opening); });
}

void frmClashToolBar::ArmWatchdog() {
  if (Timer2.Enabled()) return;
  Timer2.SetInterval(kToolBarWatchdogMs);
  Timer2.SetEnabled(true);
}

void frmClashToolBar::ButtonClick(int index) {
  const uint64_t opening = closings_;
  const std::string lock = LockFormControls();
  std::optional<Error> failure;
  try {
    if (!HasClashes(Rs())) throw Error(2, std::string(kAppTitle), "No clashes found");
    ButtonAction(index);
  } catch (...) {
    failure = CurrentError();
  }
  // Closed meanwhile: the user ended what the button started.
  if (failure && !ClosedSince(opening)) ShowMessage(*failure, 48);
  if (isUnloading_ || !IsLoaded()) {
    keptLocks_.push_back(lock);  // unloaded meanwhile: the next load gives the controls back
  } else {
    if (failure && failure->Number() == 2) {
      // Only closing is left; the next load gives the controls back.
      ui::Screen::SetMousePointer(ui::kPointerDefault);
      keptLocks_.push_back(lock);
    } else {
      UnlockFormControls(lock);
    }
  }
  txtClashID.SetText("");
}

void frmClashToolBar::ButtonAction(int index) {
  ado::Recordset& rs = *Rs();
  const ClashShow show = [this] { ShowClash(); };
  switch (index) {
    case 1:
    case 2:
    case 3: SetToolBarClashStatus(rs, index, &TDBGrid, show); break;
    case 4: SetToolBarClashStatus(rs, 0, &TDBGrid, show); break;
    case kButtonFirst:
    case kButtonPrevious:
    case kButtonNext:
    case kButtonLast: StepToClash(rs, index, show); break;
    case kButtonGoTo: GoToTypedClash(rs, txtClashID.Text(), show); break;
    case kButtonRefresh: ShowClash(); break;
    case kButtonZoomIn:
    case kButtonZoomOut: ZoomToolBarViewer(index == kButtonZoomIn); break;
    case kButtonViewControl:
      ViewControlShown = ToggleViewControl(ViewControlShown, *Toolbar.Buttons(kButtonViewControl));
      break;
    case kButtonReport: CreateReport(); break;
    default: break;
  }
}

void frmClashToolBar::CreateReport() {
  if (Rs() && Rs()->EditPending()) Rs()->Update();
  SaveColumnWidths(TDBGrid);
  const int pointer = ui::Screen::MousePointer();
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  SetWindowTopMost(hWnd(), false);
  std::optional<Error> failure;
  try {
    ui::FormObject("frmOutput").Show(true, this);
    if (GetShowClashesInSPR()) GetClashToolBarViewer().SPRRedraw();
  } catch (...) {
    failure = CurrentError();
  }
  SetWindowTopMost(hWnd(), true);
  ui::Screen::SetMousePointer(pointer);
  if (failure) throw *failure;
}

void frmClashToolBar::txtClashID_KeyDown(int keyCode, int shift) {
  (void)shift;
  if (keyCode == 13) ButtonClick(kButtonGoTo);
}

void frmClashToolBar::Timer2_Timer() {
  Timer2.SetInterval(0);
  const ClashToolBarViewer& viewer = GetClashToolBarViewer();
  try {
    ui::RECT r;
    if (ui::GetWindowRect(hWnd(), r) != 0) {
      const QPoint at = ui::Screen::CursorPosition();
      if (at.x() >= r.left && at.x() < r.right && at.y() >= r.top && at.y() < r.bottom) viewer.ViewerHighLightClash();
    }
  } catch (...) {}
  try {
    if (GetShowClashesInSPR() && Val(ViewControlShown) == 1 && !IsFormLoaded("frmViewControl")) {
      const auto* control = dynamic_cast<const frmViewControl*>(&ui::FormObject("frmViewControl"));
      if (!control || control->ClosedByUser()) {
        // The user closed the view control: the button and the stored option follow.
        ButtonClick(kButtonViewControl);
      } else {
        // A failure closed it: the button shows it again; the option stays as the user set it.
        Toolbar.Buttons(kButtonViewControl)->SetValue(false);
        ViewControlShown = "0";
      }
    }
  } catch (...) {}
  try {
    if (!viewer.IsViewerActive()) {
      Unload();
      return;
    }
  } catch (...) {}
  if (IsLoaded()) Timer2.SetInterval(kToolBarWatchdogMs);
}

void frmClashToolBar::Form_Resize() {
  if (resizing_) return;
  resizing_ = true;
  try {
    if (WindowState() != ui::kStateMinimized) {
      UniCaption1.Move(0, 0, Width(), kCaptionHeight);
      const double toolbarHeight = ui::PixelsToTwips(Toolbar.sizeHint().height());
      Toolbar.Move(0, kCaptionHeight, Width(), toolbarHeight);
      TDBGrid.Move(0, kCaptionHeight + toolbarHeight, Width(), kToolBarGridHeightTwips);
      if (Height() != kToolBarHeightTwips) SetHeight(kToolBarHeightTwips);
      Toolbar.SetWidth(Width());
      TDBGrid.SetWidth(Width());
      ApplyStoredColumnWidths(TDBGrid);
      // Every button stays in sight: the window is widened to the last one's right edge.
      const double needed = ui::PixelsToTwips(Toolbar.sizeHint().width());
      if (needed > Width()) {
        const double frame = ui::PixelsToTwips(frameGeometry().width() - width());
        SetWidth(needed + frame);
        Toolbar.SetWidth(Width());
        TDBGrid.SetWidth(Width());
      }
    }
  } catch (...) {}
  resizing_ = false;
}

void frmClashToolBar::resizeEvent(QResizeEvent* e) {
  ui::Form::resizeEvent(e);
  Form_Resize();
}

void frmClashToolBar::Form_Activate() { Toolbar.update(); }

void frmClashToolBar::changeEvent(QEvent* e) {
  ui::Form::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) Form_Activate();
}

void frmClashToolBar::TDBGrid_RowColChange() {
  try {
    const ui::Bookmark mark = TDBGrid.CurrentBookmark();
    ui::TDBGrid* main = GetClashToolBarHost().MainGrid ? GetClashToolBarHost().MainGrid() : nullptr;
    if (mark != 0 && main) {
      main->SelBookmarksClear();
      main->SelBookmarksAdd(mark);
    }
  } catch (...) {}
  try {
    if (Rs() && Rs()->State() == ado::adStateOpen) {
      const int64_t position = std::max<int64_t>(Rs()->AbsolutePosition(), 0);
      TDBGrid.SetCaption("Clash " + std::to_string(position) + " of " + std::to_string(Rs()->RecordCount()));
    }
  } catch (...) {}
}

void frmClashToolBar::FormUnload(bool& cancel) {
  (void)cancel;
  isUnloading_ = true;
  ++closings_;
  try {
    keptLocks_.push_back(LockFormControls({}, this));
  } catch (...) {}
  Timer2.SetEnabled(false);
  Timer2.SetInterval(0);
  Timer1.SetInterval(0);
  const ClashToolBarViewer& viewer = GetClashToolBarViewer();
  try {
    viewer.UnhookToolBar(hWnd());
  } catch (...) {}
  try {
    viewer.CloseViewer();
  } catch (...) {}
  Pump();
  SleepA(100);
  Pump();
  try {
    SaveColumnWidths(TDBGrid);
  } catch (...) {}
  try {
    if (Rs() && Rs()->EditPending()) Rs()->Update();
  } catch (...) {}
  try {
    TDBGrid.Detach();
    TDBGrid.SetDataSource(nullptr);
    TDBGrid.ClearFields();
  } catch (...) {}
  try {
    SaveFormPosition(*this);
  } catch (...) {}
  try {
    if (IsFormLoaded("frmViewControl")) ui::FormObject("frmViewControl").Unload();
  } catch (...) {}
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  try {
    if (const auto& visible = GetClashToolBarHost().SetMainWindowVisible) visible(true);
  } catch (...) {}
}

}  // namespace qm
