#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "clashstore/ClashQueries.h"
#include "tests/workspace/SessionFixture.h"
#include "workspace/ClashGrid.h"

// The clash grid over a demo project loaded through the clash store by the window itself.
using namespace qm;

namespace {

class DemoGridTest : public qm::test::SessionFixture {
 protected:
  ui::TDBGrid& Grid() { return win->TDBGrid; }
  int Col(const std::string& name) { return Grid().Columns(name).Index(); }
  static std::string StoreCaption() {
    return ClashCountCaption(GetTotalClashCount(), GetTotalApprovedClashCount(), GetClashCount(),
                             GetApprovedClashCount());
  }
  static std::string One(const std::string& sql) {
    auto rs = WorkingMDBConn()->Execute(sql);
    return rs->Eof() ? "" : rs->Value(size_t{0}).ToText();
  }
};

TEST_F(DemoGridTest, BindingCountsFilterAndTheDisciplineEditOnTheLoadedProject) {
  Start();
  const int fields = static_cast<int>(ClashRecordset()->FieldCount());
  ASSERT_EQ(Grid().ColumnCount(), fields);
  for (int i = 0; i < fields; ++i) {
    SCOPED_TRACE(Grid().Columns(i).DataField());
    EXPECT_EQ(Grid().Columns(i).Locked(), Grid().Columns(i).DataField() != "action_discipline");
  }
  EXPECT_EQ(Grid().Caption(), StoreCaption());

  // A filter typed into the status cell reaches the store's counts and the caption.
  Grid().TypeFilterText(Col("status"), "Approved");
  EXPECT_EQ(ClashRecordset()->RecordCount(), std::stoi(One("SELECT COUNT(*) FROM clashes WHERE status = 'Approved'")));
  EXPECT_EQ(Grid().Caption(), StoreCaption());
  EXPECT_NE(GetGridFilter(), "");
  Grid().TypeFilterText(Col("status"), "");
  EXPECT_EQ(GetGridFilter(), "");

  // The discipline of action: dated, marked modified, in the working database.
  const std::string discipline = One("SELECT discipline_name FROM pdtable_111");
  ASSERT_FALSE(discipline.empty());
  ClashRecordset()->MoveFirst();
  const std::string id = ClashRecordset()->Value("clash_id").ToText();
  WorkingMDBConn()->Execute("UPDATE clashes SET recent_review_date = NULL WHERE clash_id = " + id);
  win->RefreshClashes();
  SetClashDataModified(false);
  Grid().SetCellText(1, Col("action_discipline"), discipline);
  EXPECT_TRUE(IsClashDataModified());
  EXPECT_EQ(One("SELECT COUNT(*) FROM clashes WHERE clash_id = " + id + " AND action_discipline = '" + discipline +
                "' AND recent_review_date IS NOT NULL"),
            "1");
}

TEST_F(DemoGridTest, TheFilterBarShowsOnAFreshSiteAndFiltersAsTheUserTypes) {
  Start();
  ASSERT_TRUE(Grid().FilterBar()) << "a loaded project shows the filter bar";
  QLineEdit* status = Grid().FilterEditor(Col("status"));
  ASSERT_NE(status, nullptr);
  PumpUntil([] { return false; }, 30);
  EXPECT_TRUE(status->isVisible());
  EXPECT_GT(status->width(), 10);
  const int total = static_cast<int>(ClashRecordset()->RecordCount());
  // Keys typed into the cell, as a user types them.
  status->setFocus();
  for (QChar ch : QString("Approved")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(status, &press);
  }
  EXPECT_EQ(Grid().Columns("status").FilterText(), "Approved");
  // The rows follow when typing pauses, or at once on Enter.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(status, &enter);
  const int approved = std::stoi(One("SELECT COUNT(*) FROM clashes WHERE status = 'Approved'"));
  ASSERT_GT(approved, 0);
  ASSERT_LT(approved, total);
  EXPECT_EQ(ClashRecordset()->RecordCount(), approved);
  EXPECT_EQ(Grid().Caption(), StoreCaption());

  // No project: no bar.
  bool cancelled = false;
  win->CloseProject(false, cancelled);
  EXPECT_FALSE(Grid().FilterBar());
}

}  // namespace
