#pragma once
// Keys through the window system, as a keyboard types them: xdotool sends them with XTEST to the X
// server of DISPLAY, which hands them to the window that has the keyboard. The program reads them
// from the server as it reads a user's keys. Header only: users link qm_process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace qm::test {

// Key names are X key names: "a", "1", "Return", "Escape", "Menu", "alt+t", "shift+Tab" ...
class XKeys {
 public:
  // Starts typing `keys` with `delayMs` between them (0: all at once) and returns at once; 0 when
  // xdotool could not be started.
  static process::Pid Start(const std::vector<std::string>& keys, int delayMs) {
    std::vector<std::string> args = {"key", "--clearmodifiers", "--delay", std::to_string(delayMs)};
    args.insert(args.end(), keys.begin(), keys.end());
    return Run(args);
  }
  // Holds `key` down for `ms`, as a finger does (the X server repeats it meanwhile), while the
  // program's events run. False when the key could not be sent.
  static bool Hold(const std::string& key, int ms) {
    const process::Pid pid =
        Run({"keydown", "--clearmodifiers", key, "sleep", std::to_string(ms / 1000.0), "keyup", key});
    return pid && Finished(pid) == 0;
  }
  // Types `keys` while the program's events run; then runs them on until `done` holds (at most
  // `limitMs`). False when the keys could not be sent or `done` never held.
  static bool Type(const std::vector<std::string>& keys, int delayMs, const std::function<bool()>& done = {},
                   int limitMs = 5000) {
    const process::Pid pid = Start(keys, delayMs);
    if (!pid) return false;
    const int code = Finished(pid);
    QElapsedTimer t;
    t.start();
    while (done && !done()) {
      if (t.elapsed() > limitMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return code == 0;
  }
  // xdotool with `args`, started; 0 when it could not be.
  static process::Pid Run(const std::vector<std::string>& args) {
    process::StartInfo info;
    info.program = process::FindInPath("xdotool");
    if (info.program.empty()) return 0;
    info.args = args;
    info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    try {
      return process::Start(info);
    } catch (...) {
      return 0;
    }
  }
  // Its exit code, the program's events running until it ends.
  static int Finished(process::Pid pid) {
    int code = -1;
    while (process::Poll(pid, &code) == process::State::Running)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return code;
  }
  // The keys of a text, one a character ("a", "space", "colon" ...).
  static std::vector<std::string> OfText(const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) {
      switch (c) {
        case ' ': keys.emplace_back("space"); break;
        case ':': keys.emplace_back("colon"); break;
        case '.': keys.emplace_back("period"); break;
        case '-': keys.emplace_back("minus"); break;
        case '#': keys.emplace_back("numbersign"); break;
        default: keys.emplace_back(1, c);
      }
    }
    return keys;
  }
};

}  // namespace qm::test
