#pragma once
// Mouse and key gestures on a data grid, sent as the window system sends them.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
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

// Drags the right border of the column's header (collection index) by dx pixels.
inline void DragColumnBorder(ui::TDBGrid& grid, int col, int dx) {
  QHeaderView* h = grid.View()->horizontalHeader();
  grid.View()->scrollTo(grid.View()->model()->index(0, col));
  QWidget* w = h->viewport();
  const QPoint from(h->sectionViewportPosition(col) + h->sectionSize(col) - 1, 4), to = from + QPoint(dx, 0);
  QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
  QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &move);
  QApplication::sendEvent(w, &release);
}

// Types the text into the column's filter cell key by key, as the keyboard does.
inline void TypeIntoFilterCell(ui::TDBGrid& grid, int col, const QString& text) {
  QLineEdit* e = grid.FilterEditor(col);
  e->setFocus();
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(e, &press);
    QApplication::sendEvent(e, &release);
  }
}

inline void PressKey(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

inline void PressCtrlA(ui::TDBGrid& grid) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier, "a");
  QApplication::sendEvent(grid.View(), &press);
  QApplication::sendEvent(grid.View(), &release);
}

}  // namespace qm::test
