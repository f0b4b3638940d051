#pragma once
#include <cstdint>
#include <string>

#include "platform/automation/Automation.h"

// The clash viewer's state, shared by every part of the viewer for the whole run: zero, empty or
// unset at program start, never stored. Only the UI thread touches it. The viewer is chosen anew on
// every call from "ShowClashesInSPR": SmartPlant Review when it is on, MicroStation otherwise.
namespace qm {

struct ClashPoint {
  double x = 0, y = 0, z = 0;
};
struct ClashBox {
  double minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
};

// Process id of the review viewer: 0 at start, -1 after its session was ended or failed to open.
extern int32_t gReviewPID;
// The review API object ("DrApi.DrApi.1") of the open session; unset when there is none.
extern automation::ObjectPtr gReviewApi;
// The MicroStation automation object ("MicroStation.Application"); unset when there is none.
extern automation::ObjectPtr gMSTNApp;
// Easting, northing and elevation of the clash last handed to the viewer.
extern ClashPoint gClashPoint;
// Box of the clash shown in MicroStation; box around both component display sets in SmartPlant Review.
extern ClashBox gMSTNClashBox;
extern ClashBox gSPRClashBox;
// Space diagonal of the current clash box; 0 means no box.
extern double gClashBoxDiagonal;
extern int16_t gScaleFactor;
// Whether the display set of component A (B) held an element after the last review display.
extern bool gCompAFound;
extern bool gCompBFound;
// The review query texts that select component A (B); empty when the component has no linkage.
extern std::string gCompAQuery;
extern std::string gCompBQuery;

// True when the viewer of the current mode is up (SmartPlant Review: a process gReviewPID runs;
// MicroStation: a top-level window of class "MSTNTop" exists) and the clash toolbar is loaded.
// Both are asked every time; errors reach the caller.
bool IsViewerActive();
int32_t GetReviewPID();
bool IsCompAFound();
bool IsCompBFound();

}  // namespace qm
