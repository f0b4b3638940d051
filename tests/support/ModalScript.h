#pragma once
// Scripting a chain of modal windows, each opened from a handler of the one before: every step runs
// once, in order, as soon as its window is up and ready.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Form.h"

namespace qm::test {

struct ModalStep {
  std::string form;
  std::function<void(ui::Form&)> act;
  std::function<bool(ui::Form&)> ready = [](ui::Form&) { return true; };
  // True while the window before is still at a long piece of work this step waits for (a build
  // that shows its progress): the limit runs only once that work is over.
  std::function<bool()> working = {};
};

// A step that does not come up within this time fails the test and unloads every window.
inline constexpr int kModalStepLimitMs = 20000;

class ModalScript {
 public:
  explicit ModalScript(std::vector<ModalStep> steps) : steps_(std::move(steps)) {
    since_.start();
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  // How many steps have run.
  size_t Done() const { return done_; }

 private:
  void Poll() {
    if (done_ >= steps_.size()) return;
    ModalStep& step = steps_[done_];
    ui::Form* f = ui::FindForm(step.form);
    if (!f || !f->isVisible() || !step.ready(*f)) {
      if (step.working && step.working()) since_.restart();
      if (since_.elapsed() > kModalStepLimitMs) {
        ADD_FAILURE() << "step " << done_ << " (" << step.form << ") never came up";
        done_ = steps_.size();
        std::vector<ui::Form*> loaded = ui::Forms();
        for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) (*it)->Unload();
      }
      return;
    }
    since_.restart();
    ++done_;
    // Run from a timer of its own: the step may block in the next window's loop, and a timer
    // never fires again while its own handler runs.
    QTimer::singleShot(0, &timer_, [f, act = step.act] { act(*f); });
  }
  std::vector<ModalStep> steps_;
  size_t done_ = 0;
  QElapsedTimer since_;
  QTimer timer_;
};

}  // namespace qm::test
