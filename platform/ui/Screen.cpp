/*
 * Converts between twips and pixels, reads the primary screen's size and the pointer's position,
 * and turns Windows colour numbers into Qt colours. The conversions go through TwipsPerPixel,
 * which prefers a fixed value, then a cached one, and otherwise measures the application font. The
 * fixed scale, the placed cursor and the pointer state live in file-level variables shared by the
 * setters and getters.
 */
#include "platform/ui/Screen.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace qm::ui {
namespace {
int g_pointer = kPointerDefault;
bool g_override = false;
std::optional<QPoint> g_placedCursor;

QRect ScreenRect() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry() : QRect();
}
}  // namespace

double TwipsPerPixelFor(double letterWidth, double lineHeight, double dpi) {
  // The largest of the ratios wins, and the 1.0 caps the result at 15. At 120 dots per inch the
  // scale is 1.25, giving 12; a letter width of 7 gives 15 / 1.167 = 12.86, floored to 12. The
  // tiny addition keeps a quotient just under a whole number from losing a twip.
  const double scale = std::max({1.0, dpi / 96.0, letterWidth / kDesignLetterWidth, lineHeight / kDesignLineHeight});
  // Whole twips, as Windows counts them (15 at 96, 12 at 120 dots per inch).
  return std::max(1.0, std::floor(15.0 / scale + 1e-9));
}

namespace {
double g_fixedTwipsPerPixel = 0;
}  // namespace

void SetTwipsPerPixel(double twipsPerPixel) { g_fixedTwipsPerPixel = twipsPerPixel > 0 ? twipsPerPixel : 0; }

double TwipsPerPixel() {
  if (g_fixedTwipsPerPixel > 0) return g_fixedTwipsPerPixel;
  static double cached = 0;
  if (cached > 0) return cached;
  // This 15 is not cached, so the first call after the application object exists still measures
  // the font. Later font changes leave the cached value as it is.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 15.0;
  const QFontMetricsF m(QGuiApplication::font());
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  QScreen* s = QGuiApplication::primaryScreen();
  cached =
      TwipsPerPixelFor(m.horizontalAdvance(letters) / letters.size(), m.height(), s ? s->logicalDotsPerInch() : 96.0);
  return cached;
}

int TwipsToPixels(double twips) { return static_cast<int>(std::lround(twips / TwipsPerPixel())); }

QPoint Screen::CursorPosition() {
  if (g_placedCursor) return *g_placedCursor;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  return QCursor::pos();
}

void Screen::SetCursorPosition(std::optional<QPoint> placed) { g_placedCursor = placed; }

double Screen::Width() { return PixelsToTwips(ScreenRect().width()); }
double Screen::Height() { return PixelsToTwips(ScreenRect().height()); }

int Screen::MousePointer() { return g_pointer; }

void Screen::SetMousePointer(int pointer) {
  g_pointer = pointer;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  // Qt stacks override cursors, so g_override lets repeated hourglass calls push only one, which a
  // single restore removes.
  if (pointer == kPointerHourglass && !g_override) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    g_override = true;
  } else if (pointer != kPointerHourglass && g_override) {
    QGuiApplication::restoreOverrideCursor();
    g_override = false;
  }
}

QColor WindowsColor(long color) {
  // Bit 31 marks a system colour, so 0x8000000F gives the palette's button colour. Otherwise the
  // low byte is red: 0x0000FF is pure red.
  if (color & 0x80000000L) {
    const QPalette p = QApplication::palette();
    return (color & 0xFF) == 0x0F ? p.color(QPalette::Button) : p.color(QPalette::Base);  // button face, window
  }
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

}  // namespace qm::ui
