#include "platform/ui/Screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <cmath>

namespace qm::ui {
namespace {
int g_pointer = kPointerDefault;
bool g_override = false;

QRect ScreenRect() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry() : QRect();
}
}  // namespace

int TwipsToPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

double Screen::Width() { return PixelsToTwips(ScreenRect().width()); }
double Screen::Height() { return PixelsToTwips(ScreenRect().height()); }

int Screen::MousePointer() { return g_pointer; }

void Screen::SetMousePointer(int pointer) {
  g_pointer = pointer;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (pointer == kPointerHourglass && !g_override) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    g_override = true;
  } else if (pointer != kPointerHourglass && g_override) {
    QGuiApplication::restoreOverrideCursor();
    g_override = false;
  }
}

QColor WindowsColor(long color) {
  if (color & 0x80000000L) {
    const QPalette p = QApplication::palette();
    return (color & 0xFF) == 0x0F ? p.color(QPalette::Button) : p.color(QPalette::Base);  // button face, window
  }
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

}  // namespace qm::ui
