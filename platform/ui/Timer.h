#pragma once
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

namespace qm::ui {

// The timer control: fires OnTimer every Interval milliseconds while Enabled and Interval > 0. A
// handler that sets Interval to 0 (or Enabled to false) makes it a one-shot timer.
class Timer : public QWidget, public Control {
 public:
  Timer(Form& form, const std::string& name, int index = -1);
  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override;
  std::function<void()> OnTimer;

 private:
  void Arm();
  QTimer timer_;
  int interval_ = 0;
  bool enabled_ = true;
};

// An image list; images count from 1.
class ImageListBase : public QWidget, public Control {
 public:
  ImageListBase(Form& form, const std::string& type, const std::string& name, int index);
  int Count() const { return static_cast<int>(images_.size()); }
  int Add(const QIcon& picture);
  // The picture of ListImages(index); nullptr when the index is out of range.
  const QIcon* ListImage(int index) const;
  void Clear() { images_.clear(); }

 private:
  std::vector<QIcon> images_;
};

class ImageList : public ImageListBase {
 public:
  ImageList(Form& form, const std::string& name, int index = -1) : ImageListBase(form, "ImageList", name, index) {}
};
class UniImageList : public ImageListBase {
 public:
  UniImageList(Form& form, const std::string& name, int index = -1)
      : ImageListBase(form, "UniImageList", name, index) {}
};

}  // namespace qm::ui
