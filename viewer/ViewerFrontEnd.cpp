/*
 * Shows and zooms run under a shared busy flag, which makes a highlight arriving meanwhile return
 * at once. A show stores the clash point before calling the viewer, and the zoom calls change
 * gScaleFactor before Zoom passes control on.
 */
#include "viewer/ViewerFrontEnd.h"

#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "viewer/MSTNDisplay.h"
#include "viewer/SPRDisplay.h"
#include "viewer/SPRSession.h"
#include "viewer/modShowClash.h"

namespace qm {
namespace {

constexpr int16_t kDefaultScale = 2;
constexpr int16_t kMaxZoomOutScale = 20;

// Set while a show or zoom runs; the highlight waits for the next tick.
bool gViewerBusy = false;

class BusyScope {
 public:
  // The earlier value is kept and put back, so a nested scope ending does not clear the flag while
  // the outer operation still runs.
  BusyScope() : was_(gViewerBusy) { gViewerBusy = true; }
  ~BusyScope() { gViewerBusy = was_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool was_;
};

void Zoom() {
  BusyScope busy;
  if (GetShowClashesInSPR()) SPRZoom(GetViewMode());
  else MSTNZoom();
}

}  // namespace

std::string ReadScaleFactorText() {
  std::string text = GetIniValue(GetUserIniFile(), "ShowClash", "ScaleFactor", "");
  if (!IsNumeric(text)) text = std::to_string(kDefaultScale);
  return text;
}

void ShowClashInViewer(int32_t clashId, const std::string& modelA, const std::string& modelB, double x, double y,
                       double z) {
  BusyScope busy;
  gClashPoint = {x, y, z};
  const std::string scaleText = ReadScaleFactorText();
  if (GetShowClashesInSPR()) {
    const std::string session = GetEffectiveDRIFile();
    const std::string clashPalette = GetClashPaletteFile();
    const std::string otherPalette = GetOtherPaletteFile();
    SPRShowClash(clashId, modelA, modelB, CInt(scaleText), session, clashPalette, otherPalette);
  } else {
    const std::string seed = GetDGNSeedFile(GetUserIniFile());
    MSTNShowClash(clashId, modelA, modelB, CInt(scaleText), seed);
  }
}

void CloseViewer() {
  try {
    if (GetShowClashesInSPR()) {
      SPRClose(false);
    } else {
      // A failing Quit is swallowed here so that the application reference is still released.
      try {
        if (gMSTNApp) gMSTNApp->Call("Quit");
      } catch (...) {}
      gMSTNApp.reset();
    }
  } catch (...) {}
}

int16_t ViewerZoomIn() {
  // Repeated calls take 8 to 4, 2 and then 0, where it stays.
  gScaleFactor = gScaleFactor <= 2 ? 0 : CInt(gScaleFactor / 2.0);
  Zoom();
  return gScaleFactor;
}

int16_t ViewerZoomOut() {
  // Doubling 0 would never leave it, so zooming out restarts at 2; from 16 the doubled 32 is
  // capped at 20.
  if (gScaleFactor <= 0) gScaleFactor = 2;
  else gScaleFactor = std::min<int16_t>(CInt(gScaleFactor * 2.0), kMaxZoomOutScale);
  Zoom();
  return gScaleFactor;
}

void ViewerHighLightClash() {
  if (gViewerBusy) return;
  if (!GetShowClashesInSPR()) MSTNHighLightClash();
}

}  // namespace qm
