#pragma once
#include <QFont>
#include <string>

class QAction;
class QWidget;

namespace qm::ui {

class Form;

// What the translation and locking code reach on every object of a form: controls, menu items,
// toolbar buttons and tabs. A member an object does not have reads empty and ignores writes.
class UiObject {
 public:
  virtual ~UiObject() = default;
  // The run-time type name ("UniText", "Label", "UniToolbox2.Button" ...).
  virtual std::string TypeName() const = 0;
  virtual std::string Caption() const { return {}; }
  virtual void SetCaption(const std::string&) {}
  virtual std::string Text() const { return {}; }
  virtual void SetText(const std::string&) {}
  virtual std::string ToolTipText() const { return {}; }
  virtual void SetToolTipText(const std::string&) {}
  virtual std::string FontName() const { return {}; }
  virtual void SetFontName(const std::string&) {}
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool visible) = 0;
  const std::string& Tag() const { return tag_; }
  void SetTag(const std::string& tag) { tag_ = tag; }

 private:
  std::string tag_;
};

// An item that lives as a Qt action: a menu item or a toolbar button. Enabled is the item's own
// setting, kept while the item is hidden (Qt disables a hidden action).
class ActionItem : public UiObject {
 public:
  explicit ActionItem(QAction* action) : action_(action) {}
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override;
  bool Visible() const override;
  void SetVisible(bool visible) override;
  QAction* Action() const { return action_; }

 protected:
  // Checked menu item, pressed toolbar button.
  bool Pressed() const;
  void SetPressed(bool pressed);

 private:
  QAction* action_;
  bool enabled_ = true;
};

// A control on a form. Its Qt objectName is its name, or "name_index" for a member of a control
// array. Positions and sizes are in twips, relative to the container that holds the control.
class Control : public UiObject {
 public:
  // widget is the control's own Qt widget (the derived object itself).
  Control(Form& form, std::string typeName, std::string name, int index, QWidget* widget);
  ~Control() override;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  std::string TypeName() const override { return typeName_; }
  const std::string& Name() const { return name_; }
  int Index() const { return index_; }  // -1 when the control is not in a control array
  Form* Parent() const { return form_; }
  QWidget* Widget() const { return widget_; }

  bool Enabled() const override;
  void SetEnabled(bool enabled) override;
  bool Visible() const override;  // the control's own setting, also while its form is hidden
  void SetVisible(bool visible) override;
  std::string ToolTipText() const override;
  void SetToolTipText(const std::string& text) override;
  std::string FontName() const override;
  void SetFontName(const std::string& name) override;
  bool FontBold() const;
  void SetFontBold(bool bold);
  QFont Font() const;
  void SetFont(const QFont& font);

  double Left() const;
  double Top() const;
  double Width() const;
  double Height() const;
  void SetLeft(double twips);
  void SetTop(double twips);
  void SetWidth(double twips);
  void SetHeight(double twips);
  void Move(double left, double top, double width, double height);
  void ZOrder();  // bring to the front of its container
  void SetFocus();

 private:
  friend class Form;
  Form* form_;
  std::string typeName_;
  std::string name_;
  int index_;
  QWidget* widget_;
};

}  // namespace qm::ui
