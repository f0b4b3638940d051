#pragma once
// A virtual X display (Xvfb) for tests and benchmarks whose stand-in programs show real windows. It
// starts on a free display number; while the object lives, DISPLAY names it and QT_QPA_PLATFORM is
// unset, so the programs started meanwhile draw on it (the own process keeps its platform). Without
// Xvfb (package xvfb) `Available()` is false. A test that needs windows framed as on a desktop starts
// a window manager on it (openbox; xprop and xwininfo of x11-utils tell when it is ready and where a
// window is). Header only: users link qm_process.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace qm::test {

// Standard output of a program run to its end (the null device for its input and errors).
inline std::optional<std::string> OutputOf(const std::filesystem::path& program, const std::vector<std::string>& args) {
  int fds[2];
  if (program.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  process::StartInfo info;
  info.program = program;
  info.args = args;
  info.stdio = {process::kNullDevice, fds[1], process::kNullDevice};
  process::Pid pid = 0;
  try {
    pid = process::Start(info);
  } catch (...) {}
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; pid && (n = ::read(fds[0], buffer, sizeof buffer)) != 0;)
    if (n > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  if (!pid || process::Wait(pid) != 0) return std::nullopt;
  return out;
}

class VirtualDisplay {
 public:
  static constexpr int kStartWaitMs = 10000;
  // A busy machine (the sanitizer run on two cores) can take longer than that to start the manager.
  static constexpr int kWindowManagerWaitMs = 30000;
  static constexpr int kWindowManagerStarts = 5;
  // Between its starts: what kept it from the display may pass on a busy machine.
  static constexpr int kWindowManagerRestartMs = 200;

  // `screen`: width x height x depth of the screen.
  explicit VirtualDisplay(const std::string& screen = "1280x1024x24") {
    const std::filesystem::path xvfb = process::FindInPath("Xvfb");
    int fds[2];
    if (xvfb.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return;
    process::StartInfo info;
    info.program = xvfb;
    // The server picks a free number and writes it to its standard output when it is ready.
    info.args = {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"};
    info.stdio = {process::kNullDevice, fds[1], process::kNullDevice};
    try {
      pid_ = process::Start(info);
    } catch (...) {}
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    int ready = 0;
    while (pid_ && number.find('\n') == std::string::npos) {
      // A signal that ends the wait early is no answer of the server's.
      while ((ready = ::poll(&p, 1, kStartWaitMs)) < 0 && errno == EINTR) {}
      if (ready <= 0) break;
      char c[16];
      const ssize_t n = ::read(fds[0], c, sizeof c);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      number.append(c, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      int code = 0;
      failure_ = !pid_        ? "Xvfb could not be started"
                 : ready == 0 ? "Xvfb told no display within " + std::to_string(kStartWaitMs) + " ms"
                 : process::Poll(pid_, &code) == process::State::Ended
                     ? "Xvfb ended with exit code " + std::to_string(code) + " before it told its display"
                     : "Xvfb's display number could not be read";
      End();
      return;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    for (const char* v : {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"})
      if (const char* old = std::getenv(v)) saved_.emplace_back(v, old);
      else saved_.emplace_back(v, std::nullopt);
    ::setenv("DISPLAY", name_.c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  ~VirtualDisplay() {
    for (const auto& [v, old] : saved_)
      if (old) ::setenv(v.c_str(), old->c_str(), 1);
      else ::unsetenv(v.c_str());
    End();
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool Available() const { return !name_.empty(); }
  // Why the display or its window manager did not start; empty when they did.
  const std::string& Failure() const { return failure_; }
  const std::string& Name() const { return name_; }

  // Whether a window whose title contains `title` is mapped (viewable) on the display; needs xdotool.
  bool ShowsWindow(const std::string& title) const { return !WindowIds(title).empty(); }
  // How the window manager frames windows: with a title bar and borders, or with none at all (as
  // kiosk and tiling set-ups do).
  enum class Frames { Decorated, None };
  // Starts a window manager on the display, ended with it; false when none could be started.
  bool StartWindowManager(Frames frames = Frames::Decorated) {
    const std::filesystem::path openbox = process::FindInPath("openbox"), xprop = process::FindInPath("xprop");
    if (!Available() || openbox.empty() || xprop.empty()) {
      if (Available()) failure_ = "openbox or xprop not found";
      return false;
    }
    process::StartInfo info;
    info.program = openbox;
    info.args = {"--sm-disable"};
    if (frames == Frames::None) {
      char path[] = "/tmp/qmopenboxXXXXXX";
      const int fd = ::mkstemp(path);
      if (fd < 0) return false;
      rcFile_ = path;
      static constexpr char kBare[] =
          "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
          "<theme><keepBorder>no</keepBorder></theme>\n"
          "<applications><application class=\"*\"><decor>no</decor></application></applications>\n"
          "</openbox_config>\n";
      const bool written = ::write(fd, kBare, sizeof kBare - 1) == static_cast<ssize_t>(sizeof kBare - 1);
      ::close(fd);
      if (!written) return false;
      info.args.insert(info.args.end(), {"--config-file", rcFile_});
    }
    info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    // On a busy machine the manager now and then fails to open a display that has just started:
    // it is started again.
    int starts = 0;
    auto start = [&] {
      if (starts == kWindowManagerStarts) return false;
      if (starts++ > 0) ::usleep(kWindowManagerRestartMs * 1000);
      try {
        wmPid_ = process::Start(info);
      } catch (...) {
        wmPid_ = 0;
      }
      return wmPid_ != 0;
    };
    if (!start()) {
      failure_ = "openbox could not be started";
      return false;
    }
    // Ready once it has named itself on the root window and, done with the windows there, told
    // the work area: a window mapped before that may never be managed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWindowManagerWaitMs);
    while (std::chrono::steady_clock::now() < until) {
      const auto out = OutputOf(xprop, {"-root", "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA"});
      if (out && out->find("window id") != std::string::npos &&
          out->find("_NET_WORKAREA(CARDINAL)") != std::string::npos)
        return true;
      int code = 0;
      if (const process::State state = process::Poll(wmPid_, &code); state != process::State::Running && !start()) {
        failure_ = "openbox ended after each of " + std::to_string(kWindowManagerStarts) + " starts, the last " +
                   (state == process::State::Ended ? "with exit code " + std::to_string(code) : "unseen");
        return false;
      }
      ::usleep(20 * 1000);
    }
    failure_ = "openbox not ready within " + std::to_string(kWindowManagerWaitMs) + " ms";
    return false;
  }
  // The outer frame (left, top, right, bottom) of the window whose title contains `title`, as the X
  // server and the window manager have it: its inner area (xwininfo; xdotool's window geometry is off
  // by the frame under a window manager) grown by the frame the manager drew around it
  // (_NET_FRAME_EXTENTS, read with xprop; none without a manager). `innerTop` takes the inner area's
  // top.
  // Static: it works on whatever display DISPLAY names (the display stage's own, too).
  static std::optional<std::array<int, 4>> Frame(const std::string& title, int* innerTop = nullptr) {
    const std::string ids = WindowIds(title);
    if (ids.empty()) return std::nullopt;
    const std::string id = ids.substr(0, ids.find('\n'));
    const auto info = OutputOf(process::FindInPath("xwininfo"), {"-id", id});
    if (!info) return std::nullopt;
    auto value = [&](const std::string& label) -> std::optional<int> {
      const auto at = info->find(label + ":");
      if (at == std::string::npos) return std::nullopt;
      return std::atoi(info->c_str() + at + label.size() + 1);
    };
    const auto x = value("Absolute upper-left X"), y = value("Absolute upper-left Y"), w = value("Width"),
               h = value("Height");
    if (!x || !y || !w || !h) return std::nullopt;
    int extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
    if (const auto prop = OutputOf(process::FindInPath("xprop"), {"-id", id, "_NET_FRAME_EXTENTS"})) {
      const auto eq = prop->find(" = ");
      if (eq != std::string::npos)
        std::sscanf(prop->c_str() + eq + 3, "%d, %d, %d, %d", &extents[0], &extents[1], &extents[2], &extents[3]);
    }
    if (innerTop) *innerTop = *y;
    return std::array<int, 4>{*x - extents[0], *y - extents[2], *x + *w + extents[1], *y + *h + extents[3]};
  }
  // Moves the window whose title contains `title` as another program asks the window manager to
  // (xdotool windowmove): the manager takes the place as that of the inner area or of the frame, as the
  // window's gravity says.
  static bool MoveWindow(const std::string& title, int x, int y) {
    const std::string ids = WindowIds(title);
    return !ids.empty() && OutputOf(process::FindInPath("xdotool"), {"windowmove", ids.substr(0, ids.find('\n')),
                                                                     std::to_string(x), std::to_string(y)});
  }
  // Drags the bottom right corner of the window's frame to (`right`, `bottom`) with the mouse, as a
  // user resizes a window: the window manager resizes it. `meanwhile` runs over and over while the
  // mouse moves (the program's events, as while a user drags).
  bool DragCorner(const std::string& title, int right, int bottom, const std::function<void()>& meanwhile) const {
    const auto f = Frame(title);
    if (!f) return false;
    // The corner's grip lies in the frame's bottom edge; the manager starts resizing once the
    // pointer has moved a little with the button down.
    const int x = (*f)[2] - 2, y = (*f)[3] - 2;
    auto at = [](int v) { return std::to_string(v); };
    process::StartInfo info;
    info.program = process::FindInPath("xdotool");
    info.args = {"mousemove", at(x),         at(y),          "sleep",    "0.2",      "mousedown", "1",
                 "sleep",     "0.2",         "mousemove",    at(x - 20), at(y - 20), "sleep",     "0.3",
                 "mousemove", at(right - 2), at(bottom - 2), "sleep",    "0.5",      "mouseup",   "1"};
    info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    process::Pid pid = 0;
    try {
      pid = process::Start(info);
    } catch (...) {
      return false;
    }
    int code = 0;
    while (process::Poll(pid, &code) == process::State::Running) meanwhile();
    return code == 0;
  }
  // Double-clicks the title bar of the window's frame, as a user maximises a window or makes it normal
  // again (what the window manager does on a double click there).
  bool DoubleClickTitle(const std::string& title) const {
    int innerTop = 0;
    const auto f = Frame(title, &innerTop);
    if (!f || innerTop <= (*f)[1]) return false;
    const std::string x = std::to_string(((*f)[0] + (*f)[2]) / 2), y = std::to_string(((*f)[1] + innerTop) / 2);
    return OutputOf(process::FindInPath("xdotool"),
                    {"mousemove", x, y, "click", "--repeat", "2", "--delay", "100", "1"})
        .has_value();
  }
  // A picture of the whole screen (PNG; needs imagemagick's import); false when none was made.
  bool Screenshot(const std::filesystem::path& png) const {
    return OutputOf(process::FindInPath("import"), {"-window", "root", png.string()}).has_value();
  }

 private:
  // The ids of the mapped windows whose titles contain `title`, one a line (xdotool); "" when none.
  static std::string WindowIds(const std::string& title) {
    return OutputOf(process::FindInPath("xdotool"), {"search", "--onlyvisible", "--name", title}).value_or("");
  }
  void End() {
    if (wmPid_ && process::Poll(wmPid_) == process::State::Running) process::Kill(wmPid_, 0);
    wmPid_ = 0;
    if (pid_ && process::Poll(pid_) == process::State::Running) process::Kill(pid_, 0);
    pid_ = 0;
    if (!rcFile_.empty()) ::unlink(rcFile_.c_str());
    rcFile_.clear();
  }
  process::Pid pid_ = 0;
  process::Pid wmPid_ = 0;
  std::string name_;
  std::string rcFile_;  // the window manager's settings, when not its own
  std::string failure_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace qm::test
