/*
 * Keeps two replaceable callbacks, one that pumps and one that tells whether input is waiting, so
 * that waiting code can call them without knowing who installed them. Until they are set, Pump
 * does nothing and InputPending answers false.
 */
#include "platform/runtime/Pump.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qm {
namespace {
std::function<void()>& PumpFn() {
  static std::function<void()> f;
  return f;
}
std::function<bool()>& InputFn() {
  static std::function<bool()> f;
  return f;
}
}  // namespace

void Pump() {
  if (PumpFn()) PumpFn()();
}

void PumpFor(int32_t milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  do {
    Pump();
    // The clamp rests at most 10 ms between pumps and turns a negative time into no rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<int32_t>(milliseconds, 0, 10)));
  } while (std::chrono::steady_clock::now() < until);
}

bool InputPending() { return InputFn() ? InputFn()() : false; }

void SetPumpHandler(std::function<void()> pump, std::function<bool()> inputPending) {
  PumpFn() = std::move(pump);
  InputFn() = std::move(inputPending);
}

}  // namespace qm
