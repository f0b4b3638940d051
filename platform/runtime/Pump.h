#pragma once
#include <cstdint>
#include <functional>

namespace qm {

// The one pump function: every wait that keeps the windows alive calls it. Without a GUI it does
// nothing; the form layer installs the window-message pump when the application object exists.
void Pump();
// Pumps for about `milliseconds` (at least once), resting a little between pumps: the pause of a
// polling wait that keeps the windows alive.
void PumpFor(int32_t milliseconds);
// True when input (keyboard or mouse) is waiting in the message queue.
bool InputPending();

void SetPumpHandler(std::function<void()> pump, std::function<bool()> inputPending = {});

}  // namespace qm
