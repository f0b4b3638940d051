#pragma once
#include <cstdint>
#include <string>

// The front of the clash viewer (module modShowClash): each operation picks the viewer from
// "ShowClashesInSPR" when it is called and hands the work to SmartPlant Review or MicroStation.
// UI thread only.
namespace qm {

// The scale factor a show starts from: "ScaleFactor" of section "ShowClash" of the user's options
// file, "2" when that is not a number.
std::string ReadScaleFactorText();

// Stores the clash point and shows the clash; errors reach the caller unchanged.
void ShowClashInViewer(int32_t clashId, const std::string& modelA, const std::string& modelB, double x, double y,
                       double z);
// Ends the viewer of the current mode; never raises.
void CloseViewer();
// Halve (double) the scale factor and zoom; the new scale factor.
int16_t ViewerZoomIn();
int16_t ViewerZoomOut();
// The clash box drawn again in MicroStation; nothing in review mode, nor while a show or zoom of
// this front end is running (the toolbar's timer fires inside their message pumps).
void ViewerHighLightClash();

}  // namespace qm
