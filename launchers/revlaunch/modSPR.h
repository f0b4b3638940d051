#pragma once
#include <string>

// The review launcher's one procedure.
namespace qm::revlaunch {

// Has SmartPlant Review attach the session file through an automation object of its own
// ("DrApi.DrApi.1"), which starts the viewer as this process's child when none runs. The file is
// handed over as it stands (quotes included). Raises 1 "SmartPlant Review not found or not correct
// installed" without the object, and a non-zero attach code as an error of that number with the
// viewer's text for it; the source begins with "SPROpen".
void SPROpen(std::string& sessionFile);

}  // namespace qm::revlaunch
