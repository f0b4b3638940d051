#include "platform/runtime/Pump.h"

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

bool InputPending() { return InputFn() ? InputFn()() : false; }

void SetPumpHandler(std::function<void()> pump, std::function<bool()> inputPending) {
  PumpFn() = std::move(pump);
  InputFn() = std::move(inputPending);
}

}  // namespace qm
