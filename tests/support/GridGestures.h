#pragma once
// Mouse and key gestures on a data grid, sent as the window system sends them.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>

#include "platform/ui/TDBGrid.h"

namespace qm::test {

inline void ClickAt(QWidget* w, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, modifiers);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

// A click on a cell of the row (from 0) with the keyboard modifiers.
inline void ClickGridRow(ui::TDBGrid& grid, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTableView* v = grid.View();
  v->scrollTo(v->model()->index(row, 0));
  ClickAt(v->viewport(), v->visualRect(v->model()->index(row, 0)).center(), modifiers);
}

// A click on the header of the column (collection index).
inline void ClickGridHeader(ui::TDBGrid& grid, int col) {
  QHeaderView* h = grid.View()->horizontalHeader();
  grid.View()->scrollTo(grid.View()->model()->index(0, col));
  ClickAt(h->viewport(), QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, 4));
}

inline void PressCtrlA(ui::TDBGrid& grid) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier, "a");
  QApplication::sendEvent(grid.View(), &press);
  QApplication::sendEvent(grid.View(), &release);
}

}  // namespace qm::test
