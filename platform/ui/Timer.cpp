/*
 * Drives a repeating timer and keeps lists of icons, both as hidden widgets. The timer's setters
 * store a value, then call Arm, which alone starts or stops the QTimer.
 */
#include "platform/ui/Timer.h"

namespace qm::ui {

Timer::Timer(Form& form, const std::string& name, int index)
    : QWidget(&form), Control(form, "Timer", name, index, this) {
  QWidget::hide();
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (OnTimer) OnTimer();
  });
}

void Timer::SetInterval(int ms) {
  interval_ = ms < 0 ? 0 : ms;
  Arm();
}

void Timer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Arm();
}

void Timer::Arm() {
  // Starting a running QTimer restarts it, so a setter call begins a full new period.
  if (enabled_ && interval_ > 0) timer_.start(interval_);
  else timer_.stop();
}

ImageListBase::ImageListBase(Form& form, const std::string& type, const std::string& name, int index)
    : QWidget(&form), Control(form, type, name, index, this) {
  QWidget::hide();
}

int ImageListBase::Add(const QIcon& picture) {
  images_.push_back(picture);
  return Count();
}

const QIcon* ImageListBase::ListImage(int index) const {
  if (index < 1 || index > Count()) return nullptr;
  // Points into the vector: a later Add or Clear can invalidate it.
  return &images_[static_cast<size_t>(index - 1)];
}

}  // namespace qm::ui
