#pragma once
#include <functional>

namespace qm {

// The one pump function: every wait that keeps the windows alive calls it. Without a GUI it does
// nothing; the form layer installs the window-message pump when the application object exists.
void Pump();
// True when input (keyboard or mouse) is waiting in the message queue.
bool InputPending();

void SetPumpHandler(std::function<void()> pump, std::function<bool()> inputPending = {});

}  // namespace qm
