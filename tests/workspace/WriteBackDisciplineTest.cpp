// The action discipline through File > Save to PDS of the approval window and the next load: the
// write-back changes only the disciplines the user changed.
#include <gtest/gtest.h>

#include <QTableView>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/runtime/Text.h"
#include "tests/clashstore/StoreTestSupport.h"
#include "tests/database/RisFixture.h"
#include "tests/support/Keys.h"
#include "tests/workspace/SessionFixture.h"

namespace qm::test {
namespace {

class WriteBackDiscipline : public SessionFixture {
 protected:
  static std::string Discipline(const std::string& id) {
    auto rs = WorkingMDBConn()->Execute("SELECT action_discipline FROM clashes WHERE clash_id = " + id);
    if (rs->Eof()) return "<none>";
    const ado::Variant a = rs->Value(size_t{0});
    return a.IsNull() ? "NULL" : a.ToText();
  }
  // The grid's row of a clash, -1 when not shown.
  int RowOf(const std::string& id) {
    QAbstractItemModel* m = win->TDBGrid.View()->model();
    const int col = win->TDBGrid.Columns("clash_id").Index();
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->index(r, col).data().toString().toStdString() == id) return r;
    return -1;
  }
  void SelectRows(const std::vector<std::string>& ids) {
    std::vector<ui::Bookmark> marks;
    for (ClashRecordset()->MoveFirst(); !ClashRecordset()->Eof(); ClashRecordset()->MoveNext())
      if (std::count(ids.begin(), ids.end(), ClashRecordset()->Value("clash_id").ToText()))
        marks.push_back(ClashRecordset()->GetBookmark());
    SelectBookmarks(marks);
  }
};

// Approved clashes whose PDS discipline row has no name (NULL, empty, blank) read empty and keep
// PDS's index; a named discipline cleared beside them is written as 0 and reads back empty.
TEST_F(WriteBackDiscipline, AnUnnamedDisciplineStaysBesideAClearedOne) {
  const std::string schema = LCase(demo->schema);
  const std::vector<std::string> ids = ClashesReviewedBeforeNow();
  ASSERT_GE(ids.size(), 4u);
  const std::string cleared = ids[0];
  const std::vector<std::string> unnamed = {ids[1], ids[2], ids[3]};
  const std::vector<std::string> indexes = {"40", "41", "43"};
  CRIS pds;
  pds.DBWrite(demo->schema, "INSERT INTO pdtable_111 VALUES (40, NULL);");
  pds.DBWrite(demo->schema, "INSERT INTO pdtable_111 VALUES (41, '');");
  pds.DBWrite(demo->schema, "INSERT INTO pdtable_111 VALUES (43, '   ');");
  pds.DBWrite(demo->schema, "UPDATE pdtable_132 SET action_discipline = 1 WHERE unique_clash_id = " + cleared + ";");
  for (size_t k = 0; k < unnamed.size(); ++k)
    pds.DBWrite(demo->schema, "UPDATE pdtable_132 SET action_discipline = " + indexes[k] +
                                  ", if_approval_status = 1 WHERE unique_clash_id = " + unnamed[k] + ";");
  ASSERT_EQ(risfix::Rows(schema, "SELECT COUNT(*) FROM pdtable_111 WHERE discipline_indx_no IN (40, 41, 43)"),
            std::vector<std::string>{"3"});
  const auto pds132 = [&](const std::string& columns, const std::string& id) {
    return risfix::Rows(schema, "SELECT " + columns + " FROM pdtable_132 WHERE unique_clash_id = " + id);
  };

  UseStatusStore();
  Start();
  const auto before = SchemaRows(schema, "pdtable_132", "unique_clash_id");
  for (const std::string& id : unnamed) EXPECT_EQ(Discipline(id), "NULL") << id;
  ASSERT_NE(Discipline(cleared), "NULL");

  // Approve the three from the toolbar, without touching their discipline.
  SelectRows(unnamed);
  ClickButton(1);
  ASSERT_EQ(statusCalls.size(), 1u);
  for (const std::string& id : unnamed) EXPECT_EQ(WorkingStatus(id), "Approved") << id;

  // Clear the other's discipline: F4, Home, Enter in its cell.
  const int row = RowOf(cleared);
  ASSERT_GE(row, 0);
  win->TDBGrid.View()->setFocus();
  win->TDBGrid.View()->setCurrentIndex(
      win->TDBGrid.View()->model()->index(row, win->TDBGrid.Columns("action_discipline").Index()));
  PressAtFocus(Qt::Key_F4, Qt::NoModifier, {}, win);
  ASSERT_TRUE(PumpUntil([this] { return win->TDBDropDown.IsOpen(); }));
  PressAtFocus(Qt::Key_Home, Qt::NoModifier, {}, win);
  PressAtFocus(Qt::Key_Return, Qt::NoModifier, "\r", win);
  ASSERT_TRUE(PumpUntil([&] { return Discipline(cleared) == "NULL" || Discipline(cleared) == ""; }))
      << Discipline(cleared);

  AnswerSaveChanges(0);
  Item("Menu_File_Save").Action()->trigger();
  ASSERT_TRUE(PumpUntil([] { return !IsClashDataModified(); })) << BoxesText();
  EXPECT_EQ(pds132("action_discipline", cleared), std::vector<std::string>{"0"});
  for (size_t k = 0; k < unnamed.size(); ++k)
    EXPECT_EQ(pds132("if_approval_status || '|' || action_discipline", unnamed[k]),
              std::vector<std::string>{"2|" + indexes[k]});
  std::vector<int64_t> changed = {std::stoll(cleared)};
  for (const std::string& id : unnamed) changed.push_back(std::stoll(id));
  ExpectRowsAsBefore(before, SchemaRows(schema, "pdtable_132", "unique_clash_id"), changed);

  // The next load reads all four empty again.
  Item("Menu_File_LoadClashes4PDS").Action()->trigger();
  ASSERT_TRUE(PumpUntil([this] { return Loaded(); })) << BoxesText();
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(Discipline(cleared), "NULL");
  for (const std::string& id : unnamed) EXPECT_EQ(Discipline(id), "NULL") << id;
}

}  // namespace
}  // namespace qm::test
