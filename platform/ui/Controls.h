#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Form.h"
#include "platform/ui/ListKeys.h"

// The plain controls of the forms: each C++ class reports the type name of the control it stands
// for. Every constructor takes (form, name, index = -1 for no control array, container = the form).
// Events are the Qt signals of the underlying widget (clicked, textChanged, currentIndexChanged ...).
namespace qm::ui {

// Declares a control kind that differs from its base only by its type name.
#define QM_UI_CONTROL_KIND(Cls, Base, typeName)                                            \
  class Cls : public Base {                                                                \
   public:                                                                                 \
    Cls(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr) \
        : Base(form, typeName, name, index, container) {}                                  \
  };

class TextBoxBase : public QLineEdit, public Control {
 public:
  TextBoxBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container);
  std::string Text() const override;
  void SetText(const std::string& text) override;
  int SelStart() const;
  void SetSelStart(int start);
  int SelLength() const;
  void SetSelLength(int length);  // selects from SelStart
  bool Locked() const { return isReadOnly(); }
  void SetLocked(bool locked) { setReadOnly(locked); }
};
QM_UI_CONTROL_KIND(TextBox, TextBoxBase, "TextBox")
QM_UI_CONTROL_KIND(UniText, TextBoxBase, "UniText")

class LabelBase : public QLabel, public Control {
 public:
  LabelBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container);
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
};
QM_UI_CONTROL_KIND(Label, LabelBase, "Label")
QM_UI_CONTROL_KIND(UniLabel, LabelBase, "UniLabel")
QM_UI_CONTROL_KIND(UniCaption, LabelBase, "UniCaption")  // the caption bar drawn inside a form
QM_UI_CONTROL_KIND(UniStatusBar, LabelBase, "UniStatusBar")

class ButtonBase : public QPushButton, public Control {
 public:
  ButtonBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container);
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  // Enter in the form presses its default button, Escape its cancel button.
  bool IsDefault() const { return default_; }
  void SetDefault(bool on) { default_ = on; }
  bool IsCancel() const { return cancel_; }
  void SetCancel(bool on) { cancel_ = on; }

 private:
  bool default_ = false;
  bool cancel_ = false;
};
QM_UI_CONTROL_KIND(CommandButton, ButtonBase, "CommandButton")
QM_UI_CONTROL_KIND(UniButton, ButtonBase, "UniToolbox2.Button")

class FrameBase : public QGroupBox, public Control {
 public:
  FrameBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container);
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
};
QM_UI_CONTROL_KIND(Frame, FrameBase, "Frame")
QM_UI_CONTROL_KIND(UniFrame, FrameBase, "UniFrame")

class OptionBase : public QRadioButton, public Control {
 public:
  OptionBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container);
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  bool Value() const { return isChecked(); }
  // False clears the option, also in a group where one option is chosen (none stays chosen).
  void SetValue(bool on);
};
QM_UI_CONTROL_KIND(OptionButton, OptionBase, "OptionButton")
QM_UI_CONTROL_KIND(UniOption, OptionBase, "UniOption")

class CheckBase : public QCheckBox, public Control {
 public:
  CheckBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container);
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  int Value() const;  // 0 unchecked, 1 checked, 2 greyed
  void SetValue(int value);
  // Word wrap: the text breaks at blanks into as many lines as the box's width needs.
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool on);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QRect WrappedTextRect(int width) const;
  bool wordWrap_ = false;
};
QM_UI_CONTROL_KIND(CheckBox, CheckBase, "CheckBox")
QM_UI_CONTROL_KIND(UniCheck, CheckBase, "UniCheck")

class ComboBase : public QComboBox, public Control {
 public:
  ComboBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container);
  std::string Text() const override;
  void SetText(const std::string& text) override;  // selects the entry of that text, else edits
  void AddItem(const std::string& item);
  void RemoveItem(int index);
  void Clear() { clear(); }
  int ListCount() const { return count(); }
  int ListIndex() const { return currentIndex(); }  // -1 when nothing is chosen
  void SetListIndex(int index) { setCurrentIndex(index); }
  std::string List(int index) const;

 protected:
  // A key that is no typed text goes on to the form (Ctrl+Tab turns its page), Enter once the combo
  // took its text.
  void keyPressEvent(QKeyEvent* e) override;
};
QM_UI_CONTROL_KIND(ComboBox, ComboBase, "ComboBox")
QM_UI_CONTROL_KIND(UniCombo, ComboBase, "UniCombo")

// The selection of a whole list view, one flag per row, read from the selection's ranges in one pass
// (asking row by row costs the number of ranges for each row).
std::vector<bool> RowSelection(const QAbstractItemView& view);
// Selects exactly the flagged rows (flags missing at the end count as not selected) with one
// selection of ranges handed to the view in one call: one selection change, none when the selection
// is that already.
void SetRowSelection(QAbstractItemView& view, const std::vector<bool>& selected);

class ListBase : public TypedSearchMoves<QListWidget>, public Control {
 public:
  ListBase(Form& form, const std::string& type, const std::string& name, int index, QWidget* container);
  std::string Text() const override;  // the current entry
  void AddItem(const std::string& item);
  void RemoveItem(int index);
  void Clear() { clear(); }
  int ListCount() const { return count(); }
  int ListIndex() const { return currentRow(); }
  void SetListIndex(int index) { setCurrentRow(index); }
  std::string List(int index) const;
  bool Selected(int index) const;
  void SetSelected(int index, bool on);
  void SetMultiSelect(bool on);
  // Appends many items at once (long lists fill without one update per item).
  void AddItems(const std::vector<std::string>& items);
  // The check-box style: every item carries a box the user ticks; set before items are added.
  bool CheckBoxStyle() const { return checkBoxes_; }
  void SetCheckBoxStyle(bool on) { checkBoxes_ = on; }
  bool Checked(int index) const;
  void SetChecked(int index, bool on);
  // The whole list at once, one flag per item: set these rather than item by item, which grows
  // with the square of the list.
  std::vector<bool> Selection() const { return RowSelection(*this); }
  void SetSelection(const std::vector<bool>& selected) { SetRowSelection(*this, selected); }
  std::vector<bool> CheckMarks() const;
  void SetCheckMarks(const std::vector<bool>& checked);
  std::function<void()> OnLostFocus;

 protected:
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void Prepare(QListWidgetItem* item) const;
  bool checkBoxes_ = false;
};
QM_UI_CONTROL_KIND(ListBox, ListBase, "ListBox")
QM_UI_CONTROL_KIND(UniList, ListBase, "UniList")

// A picture box; as a colour swatch its BackColor is a Windows colour (red in the low byte).
class PictureBox : public QLabel, public Control {
 public:
  PictureBox(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);
  long BackColor() const { return backColor_; }
  void SetBackColor(long color);
  // Pointer moves (also without a button pressed) and button releases over the picture: the button
  // (1 left, 2 right, 4 middle), the shift state (1 Shift, 2 Ctrl, 4 Alt) and the position in the
  // picture's pixels.
  std::function<void(int button, int shift, float x, float y)> OnMouseMove;
  std::function<void(int button, int shift, float x, float y)> OnMouseUp;

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  long backColor_ = 0xFFFFFF;
};

class Line : public QFrame, public Control {
 public:
  Line(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);
};

class ProgressBar : public QProgressBar, public Control {
 public:
  ProgressBar(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);
  int Min() const { return minimum(); }
  int Max() const { return maximum(); }
  int Value() const { return value(); }
  void SetMin(int v) { setMinimum(v); }
  void SetMax(int v) { setMaximum(v); }
  void SetValue(int v) { setValue(v); }
};

// One tab of a tab strip.
class TabItem : public UiObject {
 public:
  TabItem(QTabBar* bar, int position) : bar_(bar), position_(position) {}
  std::string TypeName() const override { return "Tab"; }
  int Index() const { return position_ + 1; }
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  std::string ToolTipText() const override;
  void SetToolTipText(const std::string& text) override;
  bool Enabled() const override;
  void SetEnabled(bool enabled) override;
  bool Visible() const override;
  void SetVisible(bool visible) override;

 private:
  QTabBar* bar_;
  int position_;
};

// The pack's tab strip; tabs are numbered from 1.
class UniTab : public QTabBar, public Control {
 public:
  UniTab(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);
  TabItem& AddTab(const std::string& caption);
  int TabCount() const { return static_cast<int>(tabs_.size()); }
  TabItem& Tabs(int index) { return *tabs_.at(static_cast<size_t>(index - 1)); }
  int SelectedIndex() const { return currentIndex() + 1; }
  void SetSelectedIndex(int index) { setCurrentIndex(index - 1); }

 private:
  std::vector<std::unique_ptr<TabItem>> tabs_;
};

// The tabbed dialog control: tabs numbered from 0, each a page that holds the controls made with
// Page(tab) as their container; only the selected tab's page shows.
class SSTab : public QTabWidget, public Control {
 public:
  SSTab(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);
  // Appends a tab and returns its page.
  QWidget* AddTab(const std::string& caption);
  QWidget* Page(int tab) const { return widget(tab); }
  int TabCount() const { return static_cast<int>(tabs_.size()); }
  TabItem& Tabs(int tab) { return *tabs_.at(static_cast<size_t>(tab)); }
  int Tab() const { return currentIndex(); }
  void SetTab(int tab) { setCurrentIndex(tab); }

 private:
  std::vector<std::unique_ptr<TabItem>> tabs_;
};

}  // namespace qm::ui
