/*
 * Renders pictures on a worker thread and paints the last finished one on the UI thread. A change
 * or a resize records its time under the mutex and wakes the worker, which waits for quiet, copies
 * the size, and then fetches the frame and renders with the mutex released. The finished picture
 * comes back as a queued call, so picture_ needs no lock.
 */
#include "standins/scene/view/SceneView.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace qm::scene {

SceneView::SceneView(FrameSource frame, Drawn drawn, QWidget* parent)
    : QWidget(parent), frame_(std::move(frame)), drawn_(std::move(drawn)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  drawing_ = std::thread([this] { Draw(); });
}

SceneView::~SceneView() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  drawing_.join();
}

void SceneView::Changed() {
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (!pending_) first_ = now;
    pending_ = true;
    last_ = now;
  }
  wake_.notify_all();
}

void SceneView::resizeEvent(QResizeEvent* event) {
  {
    std::lock_guard lock(mutex_);
    width_ = event->size().width(), height_ = event->size().height();
  }
  Changed();
}

void SceneView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (picture_.isNull()) p.fillRect(rect(), Qt::black);
  else p.drawImage(0, 0, picture_);
  // A picture of an older size leaves a strip until the new one comes.
  if (!picture_.isNull() && (picture_.width() < width() || picture_.height() < height())) {
    p.fillRect(picture_.width(), 0, width() - picture_.width(), height(), Qt::black);
    p.fillRect(0, picture_.height(), picture_.width(), height() - picture_.height(), Qt::black);
  }
}

void SceneView::Draw() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (pending_ && width_ > 0 && height_ > 0); });
    if (stop_) return;
    for (;;) {
      // Worked out anew on each pass, since last_ moves while changes keep coming. With a change
      // every 50 ms from time 0, last_ + 60 stays ahead and first_ + 400 ends the wait.
      const auto due = std::min(last_ + std::chrono::milliseconds(kSettleMs),
                                first_ + std::chrono::milliseconds(kMostDelayMs));
      if (stop_ || Clock::now() >= due) break;
      wake_.wait_until(lock, due);
    }
    if (stop_) return;
    // Cleared before the frame is fetched, so a change during the drawing sets it again and gets a
    // picture of its own.
    pending_ = false;
    const int width = width_, height = height_;
    lock.unlock();
    const Frame frame = frame_();
    QImage picture = Render(frame.scene, frame.camera, width, height, frame.background);
    if (drawn_) drawn_(frame.version, picture);
    QMetaObject::invokeMethod(
        this,
        [this, picture = std::move(picture)] {
          picture_ = picture;
          update();
        },
        Qt::QueuedConnection);
    lock.lock();
  }
}

}  // namespace qm::scene
