#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::ui {

class Control;
}  // namespace qm::ui
class QEvent;
class QWindowStateChangeEvent;
class QEventLoop;
namespace qm::ui {

// A window handle: own forms get one when they are made; windows of other programs carry the
// handle of their window record. 0 is no window.
using WindowHandle = std::int64_t;

// Window states and border styles as the system numbers them.
inline constexpr int kStateNormal = 0, kStateMinimized = 1, kStateMaximized = 2;
inline constexpr int kBorderNone = 0, kBorderFixedSingle = 1, kBorderSizable = 2, kBorderFixedDialog = 3,
                     kBorderFixedToolWindow = 4, kBorderSizableToolWindow = 5;
// Why a form is being unloaded.
inline constexpr int kUnloadControlMenu = 0, kUnloadCode = 1, kUnloadAppWindows = 2, kUnloadOwner = 5;

// The base of every window of the system. Its Qt objectName is the form's name. The life cycle:
// Load (once until unloaded: joins the loaded forms, runs FormLoad), Show/Hide, Unload (QueryUnload
// and FormUnload may cancel; then the form leaves the loaded forms and its Tag is empty again). The
// object itself lives on and can be loaded again.
class Form : public QWidget {
  Q_OBJECT

 public:
  explicit Form(const std::string& name, QWidget* parent = nullptr);
  ~Form() override;

  std::string Name() const { return name_; }
  WindowHandle hWnd() const { return handle_; }

  void Load();
  bool IsLoaded() const { return loaded_; }
  // Modal: blocks, processing events, until the form is hidden or unloaded.
  void Show(bool modal = false, Form* owner = nullptr);
  void Hide();
  // False when QueryUnload or FormUnload cancelled.
  bool Unload(int unloadMode = kUnloadCode);
  bool Visible() const { return isVisible(); }

  // Each translatable form re-translates its texts here.
  virtual void TranslateForm() {}

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  const std::string& Tag() const { return tag_; }
  void SetTag(const std::string& tag) { tag_ = tag; }
  std::string FontName() const;
  void SetFontName(const std::string& name);
  QFont Font() const { return font(); }

  int WindowState() const;  // 0 normal, 1 minimised, 2 maximised
  // Minimised, or the program's minimise on its way: the window manager's first answers pass through
  // other states (under X11 the maximised state is dropped for a moment).
  bool Iconic() const;
  void SetWindowState(int state);
  // As Windows' restore: a minimised form gets back the state it had before it was minimised, by
  // whatever route (maximised, or normal at its place and size); any other form becomes normal.
  void Restore();
  int BorderStyle() const { return borderStyle_; }
  // A fixed border (fixed single, fixed dialog, fixed tool window) gives the form the size the program
  // sets and no other: its least and largest sizes follow each size set, so the window manager offers
  // neither resizing nor maximising it.
  void SetBorderStyle(int style);
  bool FixedBorder() const;
  // False for a form of a fixed border or without its maximise box: a maximise asked of it (by the
  // window manager, a stored state, the program) is undone.
  bool Maximisable() const;
  bool TopMost() const;
  void SetTopMost(bool topMost);
  bool CloseBoxEnabled() const { return closeBox_; }
  // Without the close box the user cannot close the window from its frame.
  void SetCloseBoxEnabled(bool enabled);
  // A sizable form without its maximise box is never maximised.
  void SetMaxButton(bool shown);

  double Left() const;  // twips
  double Top() const;
  double Width() const;
  double Height() const;
  void SetLeft(double twips);
  void SetTop(double twips);
  void SetWidth(double twips);
  void SetHeight(double twips);
  void Move(double left, double top, double width, double height);
  // Places the frame's top-left corner (pixels), the window frame's once the window is framed.
  void MoveTo(const QPoint& frameTopLeft);

  // Every control of the form in the order they were made (containers' contents included).
  const std::vector<Control*>& Controls() const { return controls_; }
  // By name (case-insensitive) and array index (-1: not in an array); nullptr when missing.
  Control* FindControl(const std::string& name, int index = -1) const;
  template <class T>
  T* FindControlAs(const std::string& name, int index = -1) const {
    return dynamic_cast<T*>(FindControl(name, index));
  }

  // The keyboard as on Windows: Tab (next) and Shift+Tab move the focus to the next or previous
  // control of the Tab order that can take it; a grid is one stop, whichever of its parts has the
  // focus; a group of option buttons is one stop, its chosen option. False when no control can take it.
  bool MoveFocus(bool next);
  // The same move, from `from` (a control of the form or the form itself) rather than the focus.
  bool MoveFocusFrom(QWidget* from, bool next);
  // The control lock disables the control holding the focus (`focus` is it or its part), where Qt
  // would move the focus on: the form keeps the focus on itself and remembers `focus`.
  void ParkFocus(QWidget* focus);
  // While the form's focus is parked: gives it back to the control it was parked for once that can
  // take it again (else it waits); with handOn, one that cannot hands it on along the Tab order.
  void UnparkFocus(bool handOn);
  // The control the focus is parked for, nullptr when none; a control made anew in its place (the
  // grid's filter cells) takes it over with Repark.
  QWidget* ParkedFocus() const { return parkedFocus_; }
  // Whether a command runs under the control lock of the form: the lock has parked its focus. A form
  // shown with every control locked, whose first control waits for them, runs none.
  bool FocusLocked() const { return parkedFocus_ && !parkedAtShow_ && focusWidget() == this; }
  void Repark(QWidget* replacement);

 signals:
  void Loaded();
  void Unloaded();

 protected:
  virtual void FormLoad() {}
  virtual void QueryUnload(bool& cancel, int unloadMode) { (void)cancel, (void)unloadMode; }
  virtual void FormUnload(bool& cancel) { (void)cancel; }

  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  friend class Control;
  void AddControl(Control* c);
  void RemoveControl(Control* c);
  void ApplyFlags();
  void NoteWindowState(const QWindowStateChangeEvent& e);
  void QueueReassert();
  void QueueReminimise();
  bool MinimiseOnItsWay() const;
  void ReassertRestore();
  void PlaceOnFirstShow(Form* owner);
  // A form shown or activated without a focused control gives it to the first one; one whose
  // focus is parked waits for the control it was parked for.
  void FocusFirstControl();
  // Qt gives a window it activates a focused control of its choice, a hidden one too (a message box
  // closed over a dialog hidden meanwhile): a hidden form keeps the focus it had.
  void KeepFocusOverActivation();
  void RestoreFocusKeptWhileHidden();
  // A key whose handler showed a message or locked the form is used up: the focus the lock handed
  // on from the control the key was pressed in goes back to it.
  void KeyUsedUp(QWidget* pressedIn);
  // The next Tab stop from `from` (nullptr when none); with lockedToo, a disabled control counts.
  QWidget* NextTabStop(QWidget* from, bool next, bool lockedToo);
  void ShowFocus();
  // Ctrl+Tab and Ctrl+Shift+Tab: the next or previous page of the tab strip the focus is in, else
  // of the form's first tab strip shown. False when the form has none.
  bool TurnPage(bool next);
  // The size the program sets (pixels).
  void SizeTo(const QSize& size);

  std::string name_;
  std::string tag_;
  QPointer<QWidget> parkedFocus_;
  bool parkedAtShow_ = false;  // parked by FocusFirstControl, not by the lock
  // Where the lock last handed the parked focus on: from and to.
  QPointer<QWidget> handedOnFrom_, handedOnTo_;
  QPointer<QWidget> focusWhileHidden_;
  bool keepFocusWhileHidden_ = false;
  WindowHandle handle_;
  bool loaded_ = false;
  bool unloading_ = false;
  int borderStyle_ = kBorderSizable;
  bool closeBox_ = true;
  bool maxButton_ = true;
  // Windows' restore-to-maximised flag: whether the form was maximised when it was minimised. The
  // window system's answers to a minimise may pass through other states (under X11 the manager
  // drops the maximised state for a while and reports the form minimised only), so while the
  // program's minimise is on its way they change nothing.
  bool restoreMaximised_ = false;
  bool minimising_ = false;
  QElapsedTimer minimisingSince_;
  // A restore that the window system's late answers to the minimise would undo: the state asked for,
  // asked again while they come.
  bool restoreAgain_ = false;
  bool reasserting_ = false;
  bool reassertQueued_ = false;
  // The program's minimise asked again after the window manager's own "normal" answer to it.
  bool reminimising_ = false;
  bool reminimiseQueued_ = false;
  // The minimise on its way asked again by a restore, which follows it.
  bool restoreFollowing_ = false;
  Qt::WindowStates askedState_;  // without Qt::WindowActive
  QElapsedTimer restoreAgainSince_;
  std::vector<Control*> controls_;
  QEventLoop* modalLoop_ = nullptr;
};

// A message box or the control lock took over the key being handled: the forms press no button for
// that key afterwards. The message box seam and the lock call it.
void KeyTakenOver();

// Marks a key press for the time of its delivery to `to` (and on up to its form); the application
// object's notify holds one around each key press it delivers.
class KeyPressDelivery {
 public:
  KeyPressDelivery(const QEvent* e, QWidget* to);
  ~KeyPressDelivery();
  KeyPressDelivery(const KeyPressDelivery&) = delete;
  KeyPressDelivery& operator=(const KeyPressDelivery&) = delete;
};

// The window a dialog of the program belongs to: the active modal window, else the active window,
// else the newest shown form; never `except`, a hidden or a minimised window. nullptr when none.
QWidget* OwnerWindow(const QWidget* except = nullptr);

// The loaded forms, in load order.
const std::vector<Form*>& Forms();
// The last loaded form of that name (case-insensitive, blanks trimmed), nullptr when none.
Form* FindForm(const std::string& name);
// An own form by its handle, nullptr when none.
Form* FormByHandle(WindowHandle h);

}  // namespace qm::ui
