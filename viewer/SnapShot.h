#pragma once
#include <cstdint>

#include "platform/ui/Form.h"

// The four pictures of the clash the viewer shows (module modShowClash): "Image1.jpg" to
// "Image4.jpg" in gTempDir, taken by the viewer that shows clashes ("ShowClashesInSPR"). UI thread.
namespace qm {

inline constexpr const char* kSnapShotFiles[] = {"Image1.jpg", "Image2.jpg", "Image3.jpg", "Image4.jpg"};
// The side of the review pictures in pixels.
inline constexpr int32_t kSPRSnapShotSize = 500;

// The review application's child window titled "Main View" that the last review route found; 0
// when it found none.
extern ui::WindowHandle gSPRMainViewHwnd;

// The review route with "ShowClashesInSPR" on, else the MicroStation route; their errors pass.
void CreateSnapShot();
// Writes the snapshot macro into gTempDir, has MicroStation run it, and deletes the macro and its
// compiled file on every way out; raises with "MSTNCreateSnapShot" in front of the source.
void MSTNCreateSnapShot();
// Minimises the program's visible windows, saves the review window layout, maximises the review
// window and its main view, whitens the view's background and takes the four pictures; then puts
// layout and windows back on every way out and raises with "SPRCreateSnapShot" in front of the
// source. A failing picture leaves the pictures before it.
void SPRCreateSnapShot();
// The child-window search of the review route: the first child titled exactly "Main View" goes to
// gSPRMainViewHwnd (0: stop); any other title goes on (1); an error stops (0).
int32_t FindMainViewProc(ui::WindowHandle hWnd, int32_t lParam);

}  // namespace qm
