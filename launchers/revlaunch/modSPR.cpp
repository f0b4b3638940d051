/*
 * Creates the viewer's automation object, has it attach the session file, and turns a non-zero
 * code into an error carrying the text that same object gives for it.
 */
#include "launchers/revlaunch/modSPR.h"

#include "platform/automation/Automation.h"
#include "platform/automation/Review.h"
#include "platform/runtime/Error.h"

namespace qm::revlaunch {

void SPROpen(std::string& sessionFile) {
  automation::ObjectPtr api = automation::TryCreateObject(automation::kDrApiProgId);
  try {
    // Thrown inside the try so that it too passes through QM_RETHROW.
    if (!api) throw Error(kErrOwn, "", "SmartPlant Review not found or not correct installed");
    const int32_t rc = automation::ToLong(api->Call("SessionAttach", {automation::Value(sessionFile)}));
    if (rc != 0) {
      const automation::Value text = api->Call("ErrorString", {automation::Value(rc)});
      throw Error(rc, "", automation::ValueText(text));
    }
  }
  QM_RETHROW("SPROpen")
}

}  // namespace qm::revlaunch
