// msinfo32: the system information window that the About box starts.
#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

#include "standins/msinfo32/info/SystemInfo.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Taken once at start; the window does not refresh its values while open.
  const std::vector<qm::sysinfo::Item> items = qm::sysinfo::SystemSummary();
  QTableWidget table(static_cast<int>(items.size()), 2);
  table.setWindowTitle("System Information");
  table.setHorizontalHeaderLabels({"Item", "Value"});
  table.verticalHeader()->hide();
  table.setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int row = 0; row < static_cast<int>(items.size()); ++row) {
    // The table takes ownership of the items set into it and deletes them, so they are not freed
    // here.
    table.setItem(row, 0, new QTableWidgetItem(QString::fromStdString(items[static_cast<size_t>(row)].first)));
    table.setItem(row, 1, new QTableWidgetItem(QString::fromStdString(items[static_cast<size_t>(row)].second)));
  }
  table.horizontalHeader()->setStretchLastSection(true);
  // Runs after the rows are filled, because the width is measured from the captions present; the
  // value column stretches over the rest.
  table.resizeColumnToContents(0);
  table.resize(640, 320);
  table.show();
  table.activateWindow();
  return app.exec();
}
