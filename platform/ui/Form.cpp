#include "platform/ui/Form.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QScreen>
#include <QKeyEvent>
#include <QEventLoop>
#include <QHideEvent>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/process/WindowRecords.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TDBGrid.h"
#include "platform/ui/UniGrid.h"
#include "platform/ui/WindowFrame.h"
#include "platform/ui/WindowSystemInput.h"

namespace qm::ui {
namespace detail {
void NotifyNoFormLoaded();
}
namespace {

// How long the window system's answers to a minimise may take to come (a busy machine).
constexpr int kWindowSystemAnswerMs = 2000;
// How late a "minimised" may still come as the answer to the program's minimise.
constexpr int kLateMinimiseAnswerMs = 30000;
// How long its answers to one request take to settle before the state is asked again.
constexpr int kAnswersSettleMs = 20;

std::vector<Form*>& Registry() {
  static std::vector<Form*> forms;
  return forms;
}

void Unregister(Form* f) {
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), f), r.end());
}

// Set while a form's window flags change: Qt hides and re-shows the window then, which must not
// end a modal showing.
int g_reflagging = 0;

struct Reflagging {
  Reflagging() { ++g_reflagging; }
  ~Reflagging() { --g_reflagging; }
  Reflagging(const Reflagging&) = delete;
  Reflagging& operator=(const Reflagging&) = delete;
};

WindowHandle NextHandle() { return process::NewWindowHandle(); }

// How often a message box or the lock took a key over; a key whose count changed on its way to its
// form was used up by a handler.
unsigned g_takenOver = 0;

// The key presses being delivered, innermost last: the control each was sent to and the count of
// take-overs then. A mark lives as long as its delivery, so a later key press is never taken for it,
// also where its event has the same address.
struct KeyPressMark {
  const QEvent* event = nullptr;
  QPointer<QWidget> pressedIn;
  unsigned takenOver = 0;
};
std::vector<KeyPressMark>& KeyPresses() {
  static std::vector<KeyPressMark> marks;
  return marks;
}

const KeyPressMark* DeliveredKey(const QEvent* e) {
  const auto& marks = KeyPresses();
  for (auto k = marks.rbegin(); k != marks.rend(); ++k)
    if (k->event == e) return &*k;
  return nullptr;
}

}  // namespace

void KeyTakenOver() { ++g_takenOver; }

KeyPressDelivery::KeyPressDelivery(const QEvent* e, QWidget* to) {
  KeyPresses().push_back(KeyPressMark{e, to, g_takenOver});
}
KeyPressDelivery::~KeyPressDelivery() { KeyPresses().pop_back(); }

QWidget* OwnerWindow(const QWidget* except) {
  auto usable = [except](QWidget* w) {
    return w && w != except && w->isWindow() && w->isVisible() && !w->isMinimized() &&
           !w->windowFlags().testFlag(Qt::ToolTip) && (w->windowType() != Qt::Popup);
  };
  if (QWidget* modal = QApplication::activeModalWidget(); usable(modal)) return modal;
  if (QWidget* active = QApplication::activeWindow(); usable(active)) return active;
  // The newest shown form: the one the user worked in last; a tool window (a floating palette) only
  // when there is no other.
  const auto& forms = Registry();
  for (bool tool : {false, true})
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
      if (usable(*it) && ((*it)->windowType() == Qt::Tool) == tool) return *it;
  return nullptr;
}

namespace {

// A form shown larger than its screen's work area is made to fit it, never below its least size (a
// form of fixed size keeps its size), and its frame is put on the screen where it stuck out; once
// the frame's margins are known, before the window is mapped at the latest. Offscreen there is no
// screen to fit.
void FitOnScreenWhenShown(Form& form) {
  if (form.isVisible() || !form.isWindow() || QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  WhenFramed(form, [&form] {
    if (form.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    QRect frame = NormalFrame(form);
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const bool wide = frame.width() > available.width(), tall = frame.height() > available.height();
    if (!wide && !tall) return;
    if (form.BorderStyle() == kBorderSizable || form.BorderStyle() == kBorderSizableToolWindow) {
      const QSize margins = frame.size() - form.size();
      frame.setSize(form.size().boundedTo(available.size() - margins).expandedTo(form.minimumSize()) + margins);
    }
    if (wide)
      frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() - frame.width() + 1)));
    if (tall) frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() - frame.height() + 1)));
    PlaceFrame(form, frame);
  });
}

// While a modal form is up, the forms kept above all others lie under it: they lose that for the
// time and the modal form's window is kept above in their place, so none comes over it, also when
// the user raises one. Only its window is: the form itself does not count as kept on top.
class KeptOnTopUnder {
 public:
  explicit KeptOnTopUnder(Form& modal) : modal_(&modal) {
    for (Form* f : Registry())
      if (f != &modal && f->isVisible() && !f->isMinimized() && f->TopMost()) lowered_.emplace_back(f);
    for (const QPointer<Form>& f : lowered_) f->SetTopMost(false);
  }
  // Once the modal form is shown.
  void KeepAbove() {
    if (!lowered_.empty() && modal_ && modal_->windowHandle())
      modal_->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, true);
  }
  ~KeptOnTopUnder() {
    if (modal_ && modal_->windowHandle() && !modal_->TopMost())
      modal_->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, false);
    for (const QPointer<Form>& f : lowered_)
      if (f && f->IsLoaded()) f->SetTopMost(true);
  }
  KeptOnTopUnder(const KeptOnTopUnder&) = delete;
  KeptOnTopUnder& operator=(const KeptOnTopUnder&) = delete;

 private:
  QPointer<Form> modal_;
  std::vector<QPointer<Form>> lowered_;
};

}  // namespace

Form::Form(const std::string& name, QWidget* parent) : QWidget(parent, Qt::Window), name_(name), handle_(NextHandle()) {
  setObjectName(QString::fromStdString(name));
  setAttribute(Qt::WA_DeleteOnClose, false);
  KeepFrame(*this);
}

Form::~Form() {
  Unregister(this);
  // The child widgets die with the QWidget base; they must not call back into this form then.
  for (Control* c : controls_) c->form_ = nullptr;
  controls_.clear();
}

void Form::Load() {
  if (loaded_) return;
  loaded_ = true;
  Registry().push_back(this);
  FormLoad();
  emit Loaded();
}

void Form::Show(bool modal, Form* owner) {
  Load();
  if (!loaded_) return;  // FormLoad unloaded it again
  RestoreFocusKeptWhileHidden();
  if (!modal) {
    // A form left modal by an earlier showing is shown as asked now.
    if (!isVisible() && windowModality() != Qt::NonModal) setWindowModality(Qt::NonModal);
    PlaceOnFirstShow(owner);
    FitOnScreenWhenShown(*this);
    FocusFirstControl();
    show();
    return;
  }
  const ModalWindowComing coming;
  CloseMenusForModal();
  if (!loaded_) return;  // closing a value list ran code that unloaded the form
  // The owner only stacks the dialog above itself: made its Qt child, the dialog would die with it
  // and then again with whoever holds the form.
  // Without an owner of its own the dialog belongs to the window the user works in.
  QPointer<QWindow> ownerWindow;
  QWidget* over = owner && owner != this ? owner : OwnerWindow(this);
  if (over && !parentWidget()) {
    over->winId();
    winId();
    ownerWindow = over->windowHandle();
    if (windowHandle()) windowHandle()->setTransientParent(ownerWindow);
  }
  setWindowModality(Qt::ApplicationModal);
  PlaceOnFirstShow(owner);
  FitOnScreenWhenShown(*this);
  QPointer<Form> self(this);
  QEventLoop loop;
  connect(this, &Form::Unloaded, &loop, &QEventLoop::quit);
  connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
  KeptOnTopUnder keptOnTop(*this);
  // Lowering the windows kept on top runs pending events, which may have unloaded the form.
  if (self && loaded_) {
    FocusFirstControl();
    show();
  }
  if (self && isVisible()) {
    keptOnTop.KeepAbove();
    // In front of whatever another program put over the owner meanwhile (a viewer). Without a
    // window system there is nothing to be in front of.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
    activateWindow();
    modalLoop_ = &loop;
    loop.exec();
    if (self) modalLoop_ = nullptr;
  }
  if (!self) return;
  // Qt keeps a window in its list of modal windows until it is hidden as a modal one: made non-modal
  // while still shown, it would block every other window for good once hidden.
  if (isVisible()) return;
  setWindowModality(Qt::NonModal);
  if (ownerWindow && windowHandle() && windowHandle()->transientParent() == ownerWindow)
    windowHandle()->setTransientParent(nullptr);
}

void Form::PlaceOnFirstShow(Form* owner) {
  if (isVisible() || (!owner && !isModal())) return;
  // A dialog still at its design place, the screen's corner, opens centred on its owner.
  if (FramePosition(*this) != QPoint(0, 0)) return;
  QWidget* over = owner && owner != this && owner->isVisible() && !owner->isMinimized() ? owner : nullptr;
  if (!over) over = OwnerWindow(this);
  // The dialog's frame centred on the owner's; none when there is nowhere to put it.
  auto centre = [this, owned = over != nullptr, ownerWidget = QPointer<QWidget>(over)]() -> std::optional<QPoint> {
    if (owned && !ownerWidget) return std::nullopt;
    QScreen* screen = ownerWidget ? ownerWidget->screen() : QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    const QRect available = screen->availableGeometry();
    QRect area = ownerWidget ? ownerWidget->frameGeometry() : QRect();
    if (!area.isValid()) area = available;
    QRect placed(QPoint(0, 0), NormalFrame(*this).size());
    placed.moveCenter(area.center());
    // Kept on the owner's screen.
    placed.moveLeft(std::max(available.left(), std::min(placed.left(), available.right() - placed.width() + 1)));
    placed.moveTop(std::max(available.top(), std::min(placed.top(), available.bottom() - placed.height() + 1)));
    MoveTo(placed.topLeft());
    return placed.topLeft();
  };
  const auto at = centre();
  if (!at) return;
  // Until the window manager tells the dialog's own frame, its size is a guess from another window's
  // (a frame with a resize grip is taller): centred again once it is known, if still where it was put.
  WhenFramed(*this, [this, at = *at, centre] {
    if (FramePosition(*this) == at) centre();
  });
}

void Form::Hide() { hide(); }

bool Form::Unload(int unloadMode) {
  if (!loaded_ || unloading_) return true;
  unloading_ = true;
  bool cancel = false;
  QueryUnload(cancel, unloadMode);
  if (!cancel) FormUnload(cancel);
  unloading_ = false;
  if (cancel) return false;
  hide();
  // A form loaded again opens at its first control, as a new window does.
  if (QWidget* focus = focusWidget()) focus->clearFocus();
  parkedFocus_ = nullptr;
  loaded_ = false;
  // A form loaded again starts from its design Tag, as a newly loaded window does: the module
  // switch hands over by it, and a Tag kept over the unload would switch again on the next Exit.
  tag_.clear();
  Unregister(this);
  emit Unloaded();
  if (Registry().empty()) detail::NotifyNoFormLoaded();
  return true;
}

void Form::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
    ShowFocus();
    // The first Tab stop is given only to a form shown.
    if (isVisible()) FocusFirstControl();
    else KeepFocusOverActivation();
  }
  if (e->type() == QEvent::WindowStateChange) NoteWindowState(*static_cast<QWindowStateChangeEvent*>(e));
  constexpr Qt::WindowStates kLarge = Qt::WindowMaximized | Qt::WindowFullScreen;
  if (e->type() == QEvent::WindowStateChange && !Maximisable() && (windowState() & kLarge))
    setWindowState(windowState() & ~kLarge);
}

void Form::NoteWindowState(const QWindowStateChangeEvent& e) {
  const Qt::WindowStates before = e.oldState(), now = windowState();
  const bool entering = (now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized);
  if (!e.spontaneous()) {
    if (restoreFollowing_) return;
    // The program's own request; the window system answers it later.
    if (entering) restoreMaximised_ = (before | now) & Qt::WindowMaximized;
    else if (now & Qt::WindowMinimized) restoreMaximised_ = restoreMaximised_ || (now & Qt::WindowMaximized);
    // Restored before the window system carried out the minimise: under X11 the restore finds the
    // window still shown and does nothing, the window manager minimises it afterwards, and its
    // answers pass through other states. For a while the state asked for is asked again.
    if (!reasserting_) {
      restoreAgain_ = minimising_ && !(now & Qt::WindowMinimized);
      if (restoreAgain_) {
        askedState_ = now & ~Qt::WindowActive;
        restoreAgainSince_.start();
      }
    }
    minimising_ = now & Qt::WindowMinimized;
    if (entering && !reminimising_) minimisingSince_.start();
    return;
  }
  if (restoreAgain_ && restoreAgainSince_.elapsed() < kWindowSystemAnswerMs) {
    if ((now & ~Qt::WindowActive) != askedState_) QueueReassert();
    return;
  }
  restoreAgain_ = false;
  if (MinimiseOnItsWay()) {
    // The answer to the program's minimise: it ends once the form is reported minimised, and
    // maximised as well when a restore gives it back maximised. Before that, under X11, the manager
    // may follow "minimised only" with "normal", shown again: its own answer, not the user's (who
    // restores a maximised form maximised), so the minimise is asked again. A "normal" that comes
    // first only answers Qt's taking off the maximised state; more answers follow it, and a user's
    // activation among them must not be minimised again.
    const bool minimisedOnly = (before & Qt::WindowMinimized) && !(before & Qt::WindowMaximized);
    if ((now & Qt::WindowMinimized) && (!restoreMaximised_ || (now & Qt::WindowMaximized))) minimising_ = false;
    else if (restoreMaximised_ && minimisedOnly && !(now & (Qt::WindowMinimized | Qt::WindowMaximized)))
      QueueReminimise();
    return;
  }
  // A busy machine's late "minimised" still answers the program's minimise and keeps what it noted;
  // else the window system minimised the form itself (the user, the window manager).
  const bool late = minimising_ && minimisingSince_.elapsed() < kLateMinimiseAnswerMs;
  minimising_ = false;
  if (entering && !late) restoreMaximised_ = (before | now) & Qt::WindowMaximized;
}

void Form::QueueReassert() {
  if (reassertQueued_) return;
  reassertQueued_ = true;
  QTimer::singleShot(kAnswersSettleMs, this, [this] { ReassertRestore(); });
}

void Form::QueueReminimise() {
  if (reminimiseQueued_) return;
  reminimiseQueued_ = true;
  QTimer::singleShot(kAnswersSettleMs, this, [this] {
    reminimiseQueued_ = false;
    if (!loaded_ || !MinimiseOnItsWay() || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))) return;
    // Shown by the user's activation, which the manager answers with its active window: the minimise
    // is over, and the manager gives the form its maximised state back with Qt's next request.
    if (ManagerMadeItActive(*this)) {
      minimising_ = false;
      return;
    }
    reminimising_ = true;
    setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
    reminimising_ = false;
  });
}

void Form::ReassertRestore() {
  reassertQueued_ = false;
  if (!loaded_ || !restoreAgain_ || (windowState() & ~Qt::WindowActive) == askedState_) return;
  const bool inTime = restoreAgainSince_.elapsed() < kWindowSystemAnswerMs;
  // The window manager reports the window minimised before it takes it off the screen: a restore
  // asked for in between would find it shown and do nothing again.
  if (isMinimized() && windowHandle() && windowHandle()->isExposed() && inTime) {
    QueueReassert();
    return;
  }
  if (!inTime) restoreAgain_ = false;
  reasserting_ = true;
  setWindowState(askedState_);
  reasserting_ = false;
}

void Form::closeEvent(QCloseEvent* e) {
  if (!closeBox_ && e->spontaneous()) {
    e->ignore();
    return;
  }
  if (Unload(kUnloadControlMenu)) e->accept();
  else e->ignore();
}

namespace {

// The grid (the data grid or the pack's grid) that `w` is part of, below `form`; nullptr when none.
QWidget* GridOf(QWidget* w, const QWidget* form) {
  for (; w && w != form; w = w->parentWidget())
    if (dynamic_cast<TDBGrid*>(w) || dynamic_cast<UniGrid*>(w)) return w;
  return nullptr;
}

// The exclusive group of option buttons that `w` belongs to, nullptr when none.
QButtonGroup* OptionGroupOf(QWidget* w) {
  auto* option = qobject_cast<QRadioButton*>(w);
  QButtonGroup* g = option ? option->group() : nullptr;
  return g && g->exclusive() ? g : nullptr;
}

// With lockedToo, a control that would take Tab were it enabled.
bool TakesTabFocus(QWidget* w, const QWidget* form, bool lockedToo = false) {
  // Qt leaves Tab to the option of a group focused last; here the group's stop is its chosen option.
  const Qt::FocusPolicy wanted = OptionGroupOf(w) ? Qt::ClickFocus : Qt::TabFocus;
  return w->window() == form && (w->focusPolicy() & wanted) == wanted && !w->focusProxy() &&
         (lockedToo || w->isEnabled()) && w->isVisibleTo(form);
}

bool CanTakeFocus(const QWidget* w, const QWidget* form) {
  return w && w->window() == form && w->isEnabled() && w->isVisibleTo(form);
}

// Enter the focused control uses itself: a multi-line text, a grid (its cells, their editors, its
// filter cells), an item view editing a cell.
bool UsesEnterItself(QWidget* focus, const QWidget* form) {
  if (GridOf(focus, form)) return true;
  for (QWidget* w = focus; w && w != form; w = w->parentWidget()) {
    if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return true;
    // A cell's editor lies in its view's viewport.
    QWidget* holder = w->parentWidget();
    auto* view = holder ? qobject_cast<QAbstractItemView*>(holder->parentWidget()) : nullptr;
    if (view && view->viewport() == holder) return true;
  }
  return false;
}

}  // namespace

void Form::keyPressEvent(QKeyEvent* e) {
  if (const KeyPressMark* k = DeliveredKey(e); k && k->takenOver != g_takenOver) {
    e->accept();
    KeyUsedUp(k->pressedIn);
    return;
  }
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  const bool escape = e->key() == Qt::Key_Escape;
  const bool ctrlTab = (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) &&
                       (e->modifiers() & Qt::ControlModifier) && !(e->modifiers() & Qt::AltModifier);
  if (ctrlTab && TurnPage(e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier))) return;
  QWidget* focus = focusWidget();
  if (enter && focus && UsesEnterItself(focus, this)) {
    e->ignore();
    return;
  }
  // A focused command button is the default button while it has the focus.
  if (auto* focused = qobject_cast<QPushButton*>(focus); enter && focused && focused->isEnabled()) {
    focused->click();
    return;
  }
  if (enter || escape) {
    for (Control* c : controls_) {
      auto* b = dynamic_cast<ButtonBase*>(c);
      if (b && b->isVisible() && b->isEnabled() && (enter ? b->IsDefault() : b->IsCancel())) {
        b->click();
        return;
      }
    }
  }
  QWidget::keyPressEvent(e);
}

void Form::KeyUsedUp(QWidget* pressedIn) {
  if (!pressedIn || pressedIn == this || pressedIn != handedOnFrom_ || focusWidget() != handedOnTo_) return;
  handedOnFrom_ = handedOnTo_ = nullptr;
  if (CanTakeFocus(pressedIn, this)) pressedIn->setFocus(Qt::OtherFocusReason);
  else if (pressedIn->window() == this && pressedIn->isVisibleTo(this)) ParkFocus(pressedIn);
}

void Form::KeepFocusOverActivation() {
  focusWhileHidden_ = focusWidget();
  keepFocusWhileHidden_ = true;
  // Qt moves the focus once the activation is announced.
  QMetaObject::invokeMethod(this, [this] { RestoreFocusKeptWhileHidden(); }, Qt::QueuedConnection);
}

void Form::RestoreFocusKeptWhileHidden() {
  if (!keepFocusWhileHidden_) return;
  keepFocusWhileHidden_ = false;
  QWidget* kept = focusWhileHidden_;
  focusWhileHidden_ = nullptr;
  if (focusWidget() == kept) return;
  if (kept && kept->window() == this) kept->setFocus(Qt::OtherFocusReason);
  else if (QWidget* moved = focusWidget()) moved->clearFocus();
}

bool Form::focusNextPrevChild(bool next) { return MoveFocus(next); }

bool Form::MoveFocus(bool next) { return MoveFocusFrom(focusWidget() ? focusWidget() : this, next); }

bool Form::MoveFocusFrom(QWidget* from, bool next) {
  QWidget* target = NextTabStop(from, next, false);
  if (!target) return false;
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

QWidget* Form::NextTabStop(QWidget* from, bool next, bool lockedToo) {
  // A grid is left as a whole: the walk starts at the grid and passes over its parts.
  QWidget* grid = GridOf(from, this);
  QWidget* start = grid ? grid : from;
  QButtonGroup* leaving = OptionGroupOf(from);
  for (QWidget* w = start;;) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == start) return nullptr;
    if (grid && grid->isAncestorOf(w)) continue;
    if (!TakesTabFocus(w, this, lockedToo)) continue;
    QButtonGroup* group = OptionGroupOf(w);
    if (group && group == leaving) continue;
    // A group of options is entered at its chosen option.
    if (auto* chosen = group ? group->checkedButton() : nullptr; chosen && TakesTabFocus(chosen, this, lockedToo))
      return chosen;
    return w;
  }
}

void Form::FocusFirstControl() {
  QWidget* focus = focusWidget();
  if (focus && focus != this && focus->isEnabled() && focus->isVisibleTo(this)) return;
  if (focus == this && parkedFocus_ && parkedFocus_->window() == this && parkedFocus_->isVisibleTo(this)) {
    UnparkFocus(false);
    return;
  }
  parkedFocus_ = nullptr;
  if (MoveFocusFrom(this, true)) return;
  // Every control is locked (the lock of a close stays until the next load): the first one waits for it.
  if (QWidget* first = NextTabStop(this, true, true)) {
    ParkFocus(first);
    parkedAtShow_ = true;
  }
}

void Form::ParkFocus(QWidget* focus) {
  KeyTakenOver();
  parkedFocus_ = focus;
  parkedAtShow_ = false;
  setFocus(Qt::OtherFocusReason);  // in a window that is not active: its focus child only
}

void Form::Repark(QWidget* replacement) {
  if (focusWidget() == this && replacement && replacement->window() == this) parkedFocus_ = replacement;
}

void Form::UnparkFocus(bool handOn) {
  // A click or SetFocus elsewhere meanwhile is kept.
  if (focusWidget() != this) parkedFocus_ = nullptr;
  if (focusWidget() != this || (!parkedFocus_ && !handOn)) return;
  QWidget* parked = parkedFocus_;
  if (CanTakeFocus(parked, this)) {
    parkedFocus_ = nullptr;
    parked->setFocus(Qt::OtherFocusReason);
  } else if (handOn) {
    parkedFocus_ = nullptr;
    MoveFocusFrom(parked ? parked : this, true);
    handedOnFrom_ = parked;
    handedOnTo_ = focusWidget();
  }
}

bool Form::TurnPage(bool next) {
  auto stripOf = [](QWidget* w) -> QTabBar* {
    if (auto* strip = qobject_cast<QTabWidget*>(w)) return strip->tabBar();
    return qobject_cast<QTabBar*>(w);
  };
  QTabBar* bar = nullptr;
  // The innermost tab strip holding the focus, else the form's first one shown.
  for (QWidget* w = focusWidget(); w && w != this && !bar; w = w->parentWidget()) bar = stripOf(w);
  for (auto c = controls_.begin(); c != controls_.end() && !bar; ++c)
    if ((*c)->Widget()->isVisible() && (*c)->Widget()->isEnabled()) bar = stripOf((*c)->Widget());
  if (!bar || bar->count() < 2) return bar != nullptr;
  const int n = bar->count();
  for (int step = 1; step < n; ++step) {
    const int i = ((bar->currentIndex() + (next ? step : -step)) % n + n) % n;
    if (bar->isTabEnabled(i) && bar->isTabVisible(i)) {
      bar->setCurrentIndex(i);
      break;
    }
  }
  return true;
}

// The focused control is drawn as such from the start, as for a keyboard user (Qt draws it only
// once keys have moved the focus).
void Form::ShowFocus() { setAttribute(Qt::WA_KeyboardFocusChange); }

void Form::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  ShowFocus();
  // Hidden, the form stopped being Qt's active window at once, but its window keeps the window
  // system's focus until the system says otherwise; shown again before that, nothing would tell
  // the widgets it is active (no focus, no first control, no shortcuts).
  if (windowHandle() && QGuiApplication::focusWindow() == windowHandle() && QApplication::activeWindow() != this)
    QApplication::setActiveWindow(this);
}

void Form::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A spontaneous hide is the window system minimising the form: it stays shown and modal.
  if (modalLoop_ && g_reflagging == 0 && !e->spontaneous()) modalLoop_->quit();
}

void Form::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // A menu bar spans the top of the form.
  for (auto* bar : findChildren<QMenuBar*>(Qt::FindDirectChildrenOnly)) bar->resize(width(), bar->sizeHint().height());
}

std::string Form::Caption() const { return windowTitle().toStdString(); }
void Form::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }
std::string Form::FontName() const { return font().family().toStdString(); }
void Form::SetFontName(const std::string& name) {
  QFont f = font();
  f.setFamily(QString::fromStdString(name));
  setFont(f);
}

bool Form::MinimiseOnItsWay() const {
  return minimising_ && minimisingSince_.isValid() && minimisingSince_.elapsed() < kWindowSystemAnswerMs;
}

bool Form::Iconic() const { return isMinimized() || MinimiseOnItsWay(); }

int Form::WindowState() const {
  Qt::WindowStates s = windowState();
  if (Iconic()) return kStateMinimized;
  if (s & Qt::WindowMaximized) return kStateMaximized;
  return kStateNormal;
}

void Form::SetWindowState(int state) {
  switch (state) {
    // Minimised over what it was, as Windows keeps it: a restore gives back a maximised form maximised.
    case kStateMinimized: setWindowState((windowState() & ~Qt::WindowActive) | Qt::WindowMinimized); break;
    case kStateMaximized: setWindowState(Qt::WindowMaximized); break;
    default: setWindowState(Qt::WindowNoState); break;
  }
}

void Form::Restore() {
  if (!Iconic()) {
    showNormal();
    return;
  }
  const Qt::WindowStates state = restoreMaximised_ && Maximisable() ? Qt::WindowMaximized : Qt::WindowNoState;
  // With the minimise on its way, Qt may already hold the state asked for (a first answer of the
  // manager's), so it would ask for nothing and the manager would carry the minimise out: the
  // minimise is asked again first, the restore after it.
  if ((windowState() & ~Qt::WindowActive) == state) {
    restoreFollowing_ = true;
    setWindowState(state | Qt::WindowMinimized);
    restoreFollowing_ = false;
  }
  setWindowState(state);
  show();
}

void Form::SetBorderStyle(int style) {
  const bool wasFixed = FixedBorder();
  borderStyle_ = style;
  // Before the flags change: the window made anew has its size hints from the start.
  if (FixedBorder()) {
    setFixedSize(size());
  } else if (wasFixed) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  ApplyFlags();
}

bool Form::FixedBorder() const {
  return borderStyle_ == kBorderFixedSingle || borderStyle_ == kBorderFixedDialog ||
         borderStyle_ == kBorderFixedToolWindow;
}

bool Form::Maximisable() const { return !FixedBorder() && maxButton_; }

bool Form::TopMost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void Form::SetTopMost(bool topMost) {
  if (TopMost() == topMost) return;
  const Qt::WindowFlags flags =
      topMost ? windowFlags() | Qt::WindowStaysOnTopHint : windowFlags() & ~Qt::WindowStaysOnTopHint;
  // A shown window changes its stacking in place: made anew, it would lose the activation the user
  // gave it (a form made topmost as it is activated would never be the active window).
  if (isVisible() && windowHandle()) {
    overrideWindowFlags(flags);
    windowHandle()->setFlags(flags);
    return;
  }
  SetFlagsKeepingFrame(*this, flags);
}

void Form::SetCloseBoxEnabled(bool enabled) {
  closeBox_ = enabled;
  ApplyFlags();
}

void Form::SetMaxButton(bool shown) {
  maxButton_ = shown;
  ApplyFlags();
}

void Form::ApplyFlags() {
  Reflagging reflagging;
  bool shown = isVisible();
  Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (borderStyle_ == kBorderNone) f = Qt::Window | Qt::FramelessWindowHint;
  if (borderStyle_ == kBorderFixedToolWindow || borderStyle_ == kBorderSizableToolWindow) f |= Qt::Tool;
  if (borderStyle_ == kBorderSizable || borderStyle_ == kBorderSizableToolWindow)
    f |= maxButton_ ? Qt::WindowMinMaxButtonsHint : Qt::WindowMinimizeButtonHint;
  if (closeBox_) f |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
  if (TopMost()) f |= Qt::WindowStaysOnTopHint;
  SetFlagsKeepingFrame(*this, f);
  if (shown) show();
}

// Left and Top are the frame's, as the window system has it once the window is framed.
double Form::Left() const { return PixelsToTwips(FramePosition(*this).x()); }
double Form::Top() const { return PixelsToTwips(FramePosition(*this).y()); }
double Form::Width() const { return PixelsToTwips(width()); }
double Form::Height() const { return PixelsToTwips(height()); }
void Form::SetLeft(double twips) { MoveTo(QPoint(TwipsToPixels(twips), FramePosition(*this).y())); }
void Form::SetTop(double twips) { MoveTo(QPoint(FramePosition(*this).x(), TwipsToPixels(twips))); }
void Form::SetWidth(double twips) { SizeTo(QSize(TwipsToPixels(twips), height())); }
void Form::SetHeight(double twips) { SizeTo(QSize(width(), TwipsToPixels(twips))); }
void Form::Move(double left, double top, double w, double h) {
  SizeTo(QSize(TwipsToPixels(w), TwipsToPixels(h)));
  MoveTo(QPoint(TwipsToPixels(left), TwipsToPixels(top)));
}
void Form::SizeTo(const QSize& size) {
  if (FixedBorder()) setFixedSize(size);
  else resize(size);
}
void Form::MoveTo(const QPoint& frameTopLeft) {
  if (isWindow()) MoveFrame(*this, frameTopLeft);
  else move(frameTopLeft);
}

Control* Form::FindControl(const std::string& name, int index) const {
  for (Control* c : controls_)
    if (c->Index() == index && EqualsNoCase(c->Name(), name)) return c;
  return nullptr;
}

void Form::AddControl(Control* c) { controls_.push_back(c); }
void Form::RemoveControl(Control* c) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
}

const std::vector<Form*>& Forms() { return Registry(); }

Form* FindForm(const std::string& name) {
  std::string_view wanted = TrimSpaces(name);
  const auto& r = Registry();
  for (auto it = r.rbegin(); it != r.rend(); ++it)
    if (EqualsNoCase((*it)->Name(), wanted)) return *it;
  return nullptr;
}

Form* FormByHandle(WindowHandle h) {
  for (Form* f : Registry())
    if (f->hWnd() == h) return f;
  return nullptr;
}

}  // namespace qm::ui
