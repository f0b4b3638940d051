#pragma once
#include <cstdint>
#include <string>

// Showing a clash in SmartPlant Review (module modShowClash): the display sets "comp_a", "comp_b"
// and "other" of the open review session, the clash box, and the main view's direction, view mode
// and zoom. They read and write the viewer state of viewer/modShowClash.h; UI thread only.
namespace qm {

// The names and description of the display sets of a clash.
inline constexpr const char* kCompASetName = "comp_a";
inline constexpr const char* kCompBSetName = "comp_b";
inline constexpr const char* kOtherSetName = "other";
inline constexpr const char* kDisplaySetDescription = "Created by Quellmark";
// The values that stand in for "-32768" in a linkage, tried in this order.
inline constexpr const char* kLinkageExpansion =
    "0;-29696;-29952;-30464;-30720;-30976;-31488;-31744;-32000;-32256;-32512";
// A file list of "other" longer than this is closed into one statement.
inline constexpr size_t kFileListStatementLength = 255;

// Shows the clash in the review session: opens the session when no viewer runs, rebuilds the
// three display sets from the clash's linkages and model files in the working database, records
// the clash box and applies the stored view and view mode. Raises with "SPRShowClash" in front of
// the source; the sets already built stay as they are.
void SPRShowClash(int32_t clashId, const std::string& modelA, const std::string& modelB, int16_t scale,
                  const std::string& sessionFile, const std::string& clashPalette, const std::string& otherPalette);

// Turns the main view to a named direction (1-14; any other keeps the eye) around the clash box's
// centre, after applying the view mode, and zooms.
void SPRSetView(int32_t view, int32_t viewMode);
// Draws every display set of the session as the view mode asks (0 Transparent, 1 Clash only,
// 2 Wireframe, 3 Shade all).
void SPRSetViewMode(int32_t viewMode);
// Fits the main view to a cube around the clash box sized by gScaleFactor; in modes 2 and 3 also
// applies the element operation to every element of the two components.
void SPRZoom(int32_t viewMode);

}  // namespace qm
