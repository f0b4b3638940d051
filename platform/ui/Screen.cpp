#include "platform/ui/Screen.h"

#include <QApplication>
#include <QGuiApplication>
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

}  // namespace qm::ui
