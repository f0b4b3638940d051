/*
 * Decides from a key event's code and modifiers alone, keeping no state.
 */
#include "platform/ui/WindowManagerKeys.h"

#include <QKeyEvent>

namespace qm::ui {

bool IsWindowManagerKey(const QKeyEvent& e) {
  const Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
  if (!(mods & Qt::AltModifier) || (mods & (Qt::ControlModifier | Qt::MetaModifier))) return false;
  switch (e.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return true;
    // Shift rules these two out, unlike Tab: Alt+F4 gives true, Alt+Shift+F4 false.
    case Qt::Key_F4:
    case Qt::Key_Escape: return !(mods & Qt::ShiftModifier);
    default: return false;
  }
}

}  // namespace qm::ui
