#pragma once
#include <QColor>
#include <QPoint>
#include <optional>

// Screen metrics and the screen-wide mouse pointer. Positions and sizes of forms and controls are
// measured in twips. The forms were laid out for their design font (8 point at 96 dots per inch,
// 15 twips a pixel); a pixel counts fewer twips as the font the program actually uses is wider or
// taller than that, or the screen has more dots per inch, so that the texts keep fitting.
namespace qm::ui {

// Twips of one pixel: 15 for the design font at 96 dots per inch, less for a larger font. Fixed
// once the application object exists (15 before).
double TwipsPerPixel();
// The design font's average width of a letter and its line height, in pixels at 96 dots per inch.
inline constexpr double kDesignLetterWidth = 6.0, kDesignLineHeight = 13.0;
// Twips per pixel for a font of that average letter width and line height (pixels) on a screen of
// `dpi` logical dots per inch: a whole number, never more than 15, as Windows counts them.
double TwipsPerPixelFor(double letterWidth, double lineHeight, double dpi);

// Fixes the twips of a pixel (tests that lay out at the design scale pass 15); 0 returns to the
// value of the font.
void SetTwipsPerPixel(double twipsPerPixel);

int TwipsToPixels(double twips);
inline double PixelsToTwips(int pixels) { return static_cast<double>(pixels) * TwipsPerPixel(); }

// A Windows colour (red in the low byte); the system colours (high bit set) of the window and of
// button faces are taken from the application's palette.
QColor WindowsColor(long color);

// Mouse pointer values.
inline constexpr int kPointerDefault = 0;
inline constexpr int kPointerHourglass = 11;

struct Screen {
  static double TwipsPerPixelX() { return TwipsPerPixel(); }
  static double TwipsPerPixelY() { return TwipsPerPixel(); }
  // Size of the primary screen in twips (0 without a GUI).
  static double Width();
  static double Height();
  // The screen-wide pointer: 11 shows the hourglass over every window, 0 restores the default.
  static int MousePointer();
  static void SetMousePointer(int pointer);
  // Where the pointer is, in screen pixels (the frame rectangles of GetWindowRect are in the same
  // units). A test places it with SetCursorPosition; nullopt hands back the real pointer.
  static QPoint CursorPosition();
  static void SetCursorPosition(std::optional<QPoint> placed);
};

}  // namespace qm::ui
