#pragma once
// Frames of windows on a virtual display once they have settled. The program's events run meanwhile;
// a window has settled when the frame the X server has for it is the one the program reads back for
// its form (FrameRect: where it is, or the place still being put into effect) and no frame has
// moved for a while, by the clock. However busy the machine, a place still on its way never counts.
// Header only: users link qm_ui.
#include <QApplication>
#include <QElapsedTimer>
#include <array>
#include <map>
#include <optional>
#include <string>

#include "platform/ui/Form.h"
#include "platform/ui/WindowFrame.h"
#include "tests/support/VirtualDisplay.h"

namespace qm::test {

using ScreenFrame = std::array<int, 4>;  // left, top, right, bottom as the X server has it

struct ShownWindow {
  std::string title;              // a part of its title
  const ui::Form* form = nullptr;  // the program's form, or none for a window of another program
};

// How long no frame may move, and the longest wait (a sanitizer run on two busy cores).
inline constexpr int kStillFramesMs = 600;
inline constexpr int kSettleLimitMs = 60000;

inline ScreenFrame ProgramFrame(const ui::Form& form) {
  const QRect r = ui::FrameRect(form);
  return ScreenFrame{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

// The settled frames, by the names of `windows`, on the display DISPLAY names (the display stage's own,
// too); a window missing at the end is missing here.
inline std::map<std::string, ScreenFrame> SettledFrames(const std::map<std::string, ShownWindow>& windows) {
  std::map<std::string, ScreenFrame> last;
  QElapsedTimer clock, still;
  clock.start();
  still.start();
  while (clock.elapsed() < kSettleLimitMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::map<std::string, ScreenFrame> now;
    bool agreed = true;
    for (const auto& [name, w] : windows) {
      const auto f = VirtualDisplay::Frame(w.title);
      if (!f) continue;
      now[name] = *f;
      if (w.form && ProgramFrame(*w.form) != f) agreed = false;
    }
    if (now != last || !agreed || now.size() != windows.size()) still.restart();
    last = now;
    if (still.elapsed() >= kStillFramesMs) break;
  }
  return last;
}

inline std::optional<ScreenFrame> SettledFrame(const std::string& title, const ui::Form* form = nullptr) {
  const auto frames = SettledFrames({{"", {title, form}}});
  if (frames.empty()) return std::nullopt;
  return frames.begin()->second;
}

// The settled frame of a window that something else moves or resizes: once it has left `from`.
inline std::optional<ScreenFrame> SettledFrameAway(const std::string& title, const ui::Form* form,
                                                   const ScreenFrame& from) {
  QElapsedTimer clock;
  clock.start();
  while (VirtualDisplay::Frame(title) == from && clock.elapsed() < kSettleLimitMs)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  return SettledFrame(title, form);
}

}  // namespace qm::test
