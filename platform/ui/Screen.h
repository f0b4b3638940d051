#pragma once
#include <QColor>

// Screen metrics and the screen-wide mouse pointer. Positions and sizes of forms and controls are
// measured in twips at a fixed 15 twips per pixel.
namespace qm::ui {

inline constexpr int kTwipsPerPixel = 15;

int TwipsToPixels(double twips);
inline double PixelsToTwips(int pixels) { return static_cast<double>(pixels) * kTwipsPerPixel; }

// A Windows colour (red in the low byte); the system colours (high bit set) of the window and of
// button faces are taken from the application's palette.
QColor WindowsColor(long color);

// Mouse pointer values.
inline constexpr int kPointerDefault = 0;
inline constexpr int kPointerHourglass = 11;

struct Screen {
  static int TwipsPerPixelX() { return kTwipsPerPixel; }
  static int TwipsPerPixelY() { return kTwipsPerPixel; }
  // Size of the primary screen in twips (0 without a GUI).
  static double Width();
  static double Height();
  // The screen-wide pointer: 11 shows the hourglass over every window, 0 restores the default.
  static int MousePointer();
  static void SetMousePointer(int pointer);
};

}  // namespace qm::ui
