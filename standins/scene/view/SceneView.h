#pragma once
#include <QImage>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "standins/scene/Scene.h"

// The content of a viewer stand-in's view window. It paints the picture it drew last. Told that
// what it shows changed (from any thread), it draws a new picture on a thread of its own once the
// changes have settled (no change for kSettleMs, or kMostDelayMs after the first change that waits),
// so a burst of changes costs one picture and no caller waits for the drawing. The frame is asked
// for on that thread: an owner takes its lock only to copy what it shows, never to draw.
namespace qm::scene {

class SceneView : public QWidget {
 public:
  static constexpr int kSettleMs = 60;
  static constexpr int kMostDelayMs = 400;

  // `frame` is called on the drawing thread; `drawn` (may be empty) too, after each picture, with
  // the version of the frame and the picture.
  using FrameSource = std::function<Frame()>;
  using Drawn = std::function<void(uint64_t version, const QImage& picture)>;
  explicit SceneView(FrameSource frame, Drawn drawn = {}, QWidget* parent = nullptr);
  ~SceneView() override;

  // What the view shows changed: a new picture follows (any thread).
  void Changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  using Clock = std::chrono::steady_clock;
  void Draw();

  FrameSource frame_;
  Drawn drawn_;
  QImage picture_;  // UI thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false, stop_ = false;
  Clock::time_point first_, last_;  // of the changes that wait
  int width_ = 0, height_ = 0;      // the size to draw
  std::thread drawing_;
};

}  // namespace qm::scene
