#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/MSTNInstallations.h"
#include "platform/automation/Automation.h"

// MicroStation as an automation server (GetMSTNInstallations and GetDefaultMSTNPath live in core,
// which the option getters share).
namespace qm {

// How long MSTNOpen waits for the automation server of a started or running MicroStation.
inline constexpr uint32_t kMSTNOpenWaitMs = 30000;
extern uint32_t gMSTNOpenWaitMs;
inline constexpr uint32_t kMSTNOpenPollMs = 100;

// The automation object "MicroStation.Application" of the running MicroStation (a window of class
// "MSTNTop"); without one, starts exePath (blank: GetDefaultMSTNPath()) with "/Automation" first.
// Raises (source "MSTNOpen: ...") "MicroStation EXE-File ..." for a missing executable and 429
// "MicroStation not correctly installed or not found" when no server answers in time.
std::shared_ptr<automation::Object> MSTNOpen(const std::string& exePath);

}  // namespace qm
