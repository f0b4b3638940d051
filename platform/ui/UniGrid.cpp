/*
 * Wraps a Qt table so that callers count rows and columns from 1 and give sizes in twips, while Qt
 * counts from 0 and in pixels. Column keys are stored in the header items, next to the captions.
 * Editing goes through a separate widget: a click or key reaches OnCellClick, the program can
 * place its editor with CellBoundary, and an event filter brings the focus back to the grid on
 * Escape or Tab.
 */
#include "platform/ui/UniGrid.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"

namespace qm::ui {
namespace {
constexpr int kKeyRole = Qt::UserRole + 1;
}

std::string GridCell::Text() const { return grid_.TextMatrix(row_, col_); }
void GridCell::SetText(const std::string& text) { grid_.SetTextMatrix(row_, col_, text); }

UniGrid::UniGrid(Form& form, const std::string& name, int index, QWidget* container)
    : QTableWidget(container ? container : &form), Control(form, "UniGrid", name, index, this) {
  verticalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setMinimumSectionSize(0);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);  // edited in place through an editor control
  // The grid is one stop of its form's Tab order: Tab leaves it.
  setTabKeyNavigation(false);
  connect(this, &QTableWidget::cellClicked, this, [this](int row, int col) {
    if (OnCellClick) OnCellClick(row + 1, col + 1);
  });
}

void UniGrid::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  const bool choose = key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter;
  // Enter on the numeric keypad carries KeypadModifier, so that one is masked out. With Ctrl,
  // Shift or Alt held, or with no handler, the key goes on to Qt.
  if (choose && !(e->modifiers() & ~Qt::KeypadModifier) && OnCellClick && currentIndex().isValid()) {
    OnCellClick(currentRow() + 1, currentColumn() + 1);
    return;
  }
  QTableWidget::keyPressEvent(e);
}

void UniGrid::EditInPlaceWith(QWidget* editor) {
  if (cellEditor_ == editor) return;
  // One editor at a time is watched, and nullptr ends the watch. The QPointer turns null if the
  // editor is destroyed elsewhere.
  if (cellEditor_) cellEditor_->removeEventFilter(this);
  cellEditor_ = editor;
  if (editor) editor->installEventFilter(this);
}

bool UniGrid::eventFilter(QObject* o, QEvent* e) {
  if (o == cellEditor_ && e->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(e);
    const bool leave = k->key() == Qt::Key_Escape || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
    // Shift is let through, since Shift+Tab arrives as Backtab with Shift held.
    if (leave && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      // The text stays as each change put it into the cell.
      setFocus(Qt::OtherFocusReason);
      // The focus has moved already; hiding a focused widget would make Qt pass the focus on by
      // itself.
      cellEditor_->hide();
      return true;
    }
  }
  return QTableWidget::eventFilter(o, e);
}

int UniGrid::AddRow() {
  insertRow(rowCount());
  // After the insert the count is also the new row's number: with 3 rows, insertRow(3) adds the
  // fourth and 4 is returned.
  return rowCount();
}

void UniGrid::RemoveRow(int row) {
  if (row >= 1 && row <= rowCount()) removeRow(row - 1);
}

int UniGrid::AddColumn(const std::string& key, const std::string& caption) {
  int c = columnCount();
  insertColumn(c);
  auto* header = new QTableWidgetItem(QString::fromStdString(caption));
  header->setData(kKeyRole, QString::fromStdString(key));
  setHorizontalHeaderItem(c, header);
  return c + 1;
}

void UniGrid::RemoveColumn(int col) {
  if (col >= 1 && col <= columnCount()) removeColumn(col - 1);
}

int UniGrid::ColumnByKey(const std::string& key) const {
  for (int c = 1; c <= columnCount(); ++c)
    if (EqualsNoCase(ColumnKey(c), key)) return c;
  return 0;
}

std::string UniGrid::ColumnKey(int col) const {
  QTableWidgetItem* h = horizontalHeaderItem(col - 1);
  return h ? h->data(kKeyRole).toString().toStdString() : std::string();
}

void UniGrid::SetColumnVisible(int col, bool visible) { setColumnHidden(col - 1, !visible); }
double UniGrid::ColWidth(int col) const { return PixelsToTwips(columnWidth(col - 1)); }
void UniGrid::SetColWidth(int col, double twips) { setColumnWidth(col - 1, TwipsToPixels(twips)); }
double UniGrid::RowHeight(int row) const { return PixelsToTwips(rowHeight(row - 1)); }
void UniGrid::SetRowHeight(int row, double twips) { setRowHeight(row - 1, TwipsToPixels(twips)); }

std::string UniGrid::TextMatrix(int row, int col) const {
  // A cell that was never written may have no item, and then reads as empty text.
  QTableWidgetItem* i = item(row - 1, col - 1);
  return i ? i->text().toStdString() : std::string();
}

void UniGrid::SetTextMatrix(int row, int col, const std::string& text) {
  if (row < 1 || row > rowCount() || col < 1 || col > columnCount()) return;
  QTableWidgetItem* i = item(row - 1, col - 1);
  if (!i) {
    i = new QTableWidgetItem;
    // setItem hands the new item to the table, which deletes it.
    setItem(row - 1, col - 1, i);
  }
  i->setText(QString::fromStdString(text));
}

bool UniGrid::CellBoundary(int row, int col, long& left, long& top, long& width, long& height) {
  if (row < 1 || row > rowCount() || col < 1 || col > columnCount()) return false;
  updateGeometries();  // header and viewport placed even before the first paint
  QRect vp = viewport()->geometry();
  // Qt gives positions relative to the viewport, scrolling included; adding the viewport's offset
  // makes them relative to the grid. With the viewport 20 pixels down and a row 40 down in it, top
  // is 60 pixels, in twips.
  left = static_cast<long>(PixelsToTwips(vp.x() + columnViewportPosition(col - 1)));
  top = static_cast<long>(PixelsToTwips(vp.y() + rowViewportPosition(row - 1)));
  width = static_cast<long>(PixelsToTwips(columnWidth(col - 1)));
  height = static_cast<long>(PixelsToTwips(rowHeight(row - 1)));
  return true;
}

}  // namespace qm::ui
