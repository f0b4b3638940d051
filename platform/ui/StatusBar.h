#pragma once
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

// The status bar: keyed panels side by side from the left, each with its text and width, and free
// children (a progress bar ...) that the program places over a panel and that stay in front of it.
namespace qm::ui {

class StatusBar;

class StatusPanel {
 public:
  StatusPanel(StatusBar& bar, std::string key) : bar_(&bar), key_(std::move(key)) {}
  const std::string& Key() const { return key_; }
  int Index() const;  // from 1
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  double Width() const { return width_; }  // twips
  void SetWidth(double twips);
  double Left() const;  // twips from the bar's left edge

 private:
  StatusBar* bar_;
  std::string key_;
  std::string text_;
  double width_ = 1440;
};

class StatusBar : public QWidget, public Control {
 public:
  StatusBar(Form& form, const std::string& name, int index = -1, QWidget* container = nullptr);
  ~StatusBar() override;
  // Appends a panel; raises 35602 for a key that is taken (keys compare without case).
  StatusPanel& AddPanel(const std::string& key, const std::string& text = "", double width = 1440);
  // nullptr when missing.
  StatusPanel* Panels(const std::string& key) const;
  StatusPanel* Panel(int index) const;  // from 1
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  // Makes the control a free child of the bar, in front of the panels; its position is then
  // relative to the bar.
  void AddChild(Control& child);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  friend class StatusPanel;
  std::vector<std::unique_ptr<StatusPanel>> panels_;
};

// Moves a control into another container (nullptr: its form) at the same position relative to the
// new container's origin, keeping whether it shows.
void SetContainer(Control& control, QWidget* container);

}  // namespace qm::ui
