// Keys read from the X server (XTEST through xdotool) in the approval window on a real display: Alt
// with a letter that is no access key types nothing in the description box nor a filter cell; a value
// list closed by another program's window taking the activation, or by Alt+Tab, stores nothing; the
// user's Enter afterwards stores the value the list showed for the edit's text. Skipped offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "tests/support/Keys.h"
#include "tests/support/TestEnv.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/XKeys.h"
#include "tests/workspace/SessionFixture.h"
#include "workspace/ClashGrid.h"
#include "workspace/frmDescription.h"

namespace qm::test {
namespace {

class RealDisplayKeys : public SessionFixture {
 protected:
  void SetUp() override {
    if (!OnRealDisplay()) GTEST_SKIP() << "needs a real display";
    SessionFixture::SetUp();
  }
  // Keys sent through the X server as the user types them; the program reads them once it pumps.
  static void TypeKeys(const std::vector<std::string>& keys) {
    ASSERT_TRUE(XKeys::Type(keys, 40));
    Pump(300);
  }
  static void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
  }
  // Another program's window, shown and given the activation; ended with the test.
  void ShowOtherProgram() {
    process::StartInfo other;
    other.program = process::FindInPath("xmessage");
    other.args = {"-name", "qmOtherProgram", "-title", "qmOtherProgram", "another program"};
    other.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    other_ = process::Start(other);
    ASSERT_NE(other_, 0);
    OutputOf(process::FindInPath("xdotool"), {"search", "--sync", "--name", "qmOtherProgram", "windowactivate"});
    ASSERT_TRUE(PumpUntil([] { return QApplication::activeWindow() == nullptr; }, 5000));
  }
  void TearDown() override {
    if (other_) {
      process::Kill(other_, 1);
      process::Wait(other_);
    }
    SessionFixture::TearDown();
  }
  // Puts the current cell on the action discipline of a clash whose discipline does not begin with
  // `start` (any letter case); gives the clash's id.
  std::string GoToDisciplineCell(const QString& start) {
    ui::TDBGrid& grid = win->TDBGrid;
    QTableView* rows = grid.View();
    const int ad = grid.Columns("action_discipline").Index();
    int row = 0;
    while (rows->model()->index(row, ad).data().toString().startsWith(start, Qt::CaseInsensitive)) ++row;
    rows->setFocus();
    rows->setCurrentIndex(rows->model()->index(row, ad));
    return ClashRecordset()->Value("clash_id").ToText();
  }
  std::string ListRow() const { return win->TDBDropDown.View()->currentIndex().data().toString().toStdString(); }
  // Alt held down as a user holds it, `keys` typed meanwhile; the program reads them as they come.
  static void HoldAltAndType(const std::string& keys) {
    process::StartInfo info;
    info.program = process::FindInPath("xdotool");
    info.args = {"keydown", "alt", "sleep", "0.3", "key", keys, "sleep", "0.4", "keyup", "alt"};
    info.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
    const process::Pid pid = process::Start(info);
    ASSERT_NE(pid, 0);
    int code = -1;
    while (process::Poll(pid, &code) == process::State::Running)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(code, 0);
  }
  process::Pid other_ = 0;
  static std::string StoredDiscipline(const std::string& id) {
    auto rs =
        WorkingMDBConn()->Execute("SELECT action_discipline, recent_review_date FROM clashes WHERE clash_id = " + id);
    const ado::Variant a = rs->Value(size_t{0}), d = rs->Value(size_t{1});
    return (a.IsNull() ? "NULL" : a.ToText()) + " / " + (d.IsNull() ? "NULL" : d.ToText());
  }
};

TEST_F(RealDisplayKeys, AltWithALetterTypesNothingInTheDescriptionBoxNorAFilterCell) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  SelectFirst(1);
  std::string before, after, typed;
  WhenShown("frmDescription", [&](ui::Form& f) {
    auto& d = dynamic_cast<frmDescription&>(f);
    if (!WaitUntilActive(d)) ADD_FAILURE() << "the description box was not activated";
    d.txtDescription.setFocus();
    d.txtDescription.SetText("");
    before = d.txtDescription.Text();
    TypeKeys({"alt+q", "alt+c", "alt+z"});
    after = d.txtDescription.Text();
    TypeKeys({"x"});  // keys reach the box
    typed = d.txtDescription.Text();
    d.cmdCancel.click();
  });
  win->MenuClick("Menu_Clash_SetDescription");
  EXPECT_EQ(after, before);
  EXPECT_EQ(typed, before + "x");

  ASSERT_TRUE(WaitUntilActive(*win));
  ui::TDBGrid& grid = win->TDBGrid;
  const int da = grid.Columns("discipline_a").Index();
  const int64_t all = ClashRecordset()->RecordCount();
  grid.FilterEditor(da)->setFocus();
  TypeKeys({"alt+q", "alt+z", "alt+j"});
  Pump(kFilterTypingPauseMs + 200);
  EXPECT_EQ(grid.FilterEditor(da)->text().toStdString(), "");
  EXPECT_EQ(grid.Columns(da).FilterText(), "");
  EXPECT_EQ(ClashRecordset()->RecordCount(), all);
}

TEST_F(RealDisplayKeys, AValueListClosedByAnotherWindowTakingTheActivationStoresNothing) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  ui::TDBGrid& grid = win->TDBGrid;
  QTableView* rows = grid.View();
  const int ad = grid.Columns("action_discipline").Index();
  int row = 0;
  while (rows->model()->index(row, ad).data().toString() == "Equipment") ++row;
  rows->setFocus();
  rows->setCurrentIndex(rows->model()->index(row, ad));
  const std::string id = ClashRecordset()->Value("clash_id").ToText(), before = StoredDiscipline(id);
  SetClashDataModified(false);
  TypeKeys({"F4"});
  ASSERT_TRUE(win->TDBDropDown.IsOpen());
  ASSERT_TRUE(XKeys::Type(XKeys::OfText("equipment"), 40));
  Pump(300);
  ASSERT_NE(grid.CellEditor(), nullptr);
  ASSERT_EQ(grid.CellEditor()->text().toStdString(), "equipment");

  // Another program's window comes up and the window manager gives it the activation.
  process::StartInfo other;
  other.program = process::FindInPath("xmessage");
  other.args = {"-name", "qmOtherProgram", "-title", "qmOtherProgram", "another program"};
  other.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  const process::Pid pid = process::Start(other);
  ASSERT_NE(pid, 0);
  OutputOf(process::FindInPath("xdotool"), {"search", "--sync", "--name", "qmOtherProgram", "windowactivate"});
  EXPECT_TRUE(PumpUntil([&] { return !win->TDBDropDown.IsOpen() && QApplication::activeWindow() == nullptr; }, 5000));
  Pump(kFilterTypingPauseMs);
  EXPECT_EQ(StoredDiscipline(id), before);
  EXPECT_FALSE(IsClashDataModified());
  process::Kill(pid, 1);
  process::Wait(pid);

  // Back in the window, the edit is there with its text; Enter stores it.
  win->activateWindow();
  ASSERT_TRUE(WaitUntilActive(*win));
  ASSERT_NE(grid.CellEditor(), nullptr);
  EXPECT_EQ(grid.CellEditor()->text().toStdString(), "equipment");
  TypeKeys({"Return"});
  EXPECT_EQ(grid.CellEditor(), nullptr);
  EXPECT_EQ(StoredDiscipline(id).substr(0, 12), "Equipment / ");
  EXPECT_NE(StoredDiscipline(id), before);
  EXPECT_TRUE(IsClashDataModified());
}

// Alt+Tab and Alt+Shift+Tab typed while a value list holds the keyboard are the window manager's:
// the list closes taking nothing (no discipline stored, no filter applied, the typed start kept in
// the cell) and gives the keyboard back, so the same keys typed again switch to the other window.
TEST_F(RealDisplayKeys, AltTabWithAValueListOpenClosesItTakingNothing) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  ShowOtherProgram();
  win->activateWindow();
  ASSERT_TRUE(WaitUntilActive(*win));
  ui::TDBGrid& grid = win->TDBGrid;
  const int da = grid.Columns("discipline_a").Index();
  const int64_t all = ClashRecordset()->RecordCount();
  auto switchedAway = [&] { return QApplication::activeWindow() != win; };
  for (const char* keys : {"Tab", "shift+Tab"}) {
    SCOPED_TRACE(keys);
    const std::string id = GoToDisciplineCell("p"), before = StoredDiscipline(id);
    SetClashDataModified(false);
    TypeKeys({"F4", "p"});
    ASSERT_TRUE(win->TDBDropDown.IsOpen());
    ASSERT_EQ(ListRow(), "Piping");
    HoldAltAndType(keys);
    Pump(300);
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
    EXPECT_EQ(StoredDiscipline(id), before);
    EXPECT_FALSE(IsClashDataModified());
    ASSERT_NE(grid.CellEditor(), nullptr);
    EXPECT_EQ(grid.CellEditor()->text().toStdString(), "p");
    // The keyboard is the window manager's again.
    HoldAltAndType(keys);
    EXPECT_TRUE(PumpUntil(switchedAway, 5000)) << "the window manager switched no window";
    win->activateWindow();
    ASSERT_TRUE(WaitUntilActive(*win));
    EXPECT_EQ(StoredDiscipline(id), before);
    TypeKeys({"Escape"});
    EXPECT_EQ(grid.CellEditor(), nullptr);
    EXPECT_EQ(StoredDiscipline(id), before);

    QLineEdit* cell = grid.FilterEditor(da);
    cell->setFocus();
    TypeKeys({"F4", "p"});
    ASSERT_TRUE(win->TDBDropDown.IsOpen());
    ASSERT_EQ(ListRow(), "Piping");
    HoldAltAndType(keys);
    Pump(kFilterTypingPauseMs + 200);
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
    EXPECT_EQ(cell->text().toStdString(), "p");
    EXPECT_EQ(ClashRecordset()->RecordCount(), all);
    cell->clear();
    grid.TypeFilterText(da, "");
  }
}

// A list closed by another window taking the activation leaves the typed start in the edit; back in
// the window, Enter stores the value the list showed for it, Escape stores nothing.
TEST_F(RealDisplayKeys, EnterAfterTheListWasClosedByAnotherWindowStoresTheValueItShowed) {
  Start();
  ASSERT_TRUE(WaitUntilActive(*win));
  ui::TDBGrid& grid = win->TDBGrid;
  struct Case {
    const char* typed;
    const char* key;
    bool stores;
  } cases[] = {{"i", "Return", true}, {"p", "Return", true}, {"S", "Return", true}, {"e", "Escape", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " " + c.key);
    const std::string id = GoToDisciplineCell(c.typed), before = StoredDiscipline(id);
    SetClashDataModified(false);
    TypeKeys({"F4", c.typed});
    ASSERT_TRUE(win->TDBDropDown.IsOpen());
    const std::string shown = ListRow();
    ASSERT_TRUE(QString::fromStdString(shown).startsWith(c.typed, Qt::CaseInsensitive)) << shown;
    ShowOtherProgram();
    EXPECT_FALSE(win->TDBDropDown.IsOpen());
    EXPECT_EQ(StoredDiscipline(id), before);
    process::Kill(other_, 1);
    process::Wait(other_);
    other_ = 0;

    win->activateWindow();
    ASSERT_TRUE(WaitUntilActive(*win));
    ASSERT_NE(grid.CellEditor(), nullptr);
    EXPECT_EQ(grid.CellEditor()->text().toStdString(), c.typed);
    TypeKeys({c.key});
    EXPECT_EQ(grid.CellEditor(), nullptr);
    if (c.stores) {
      EXPECT_EQ(StoredDiscipline(id).substr(0, shown.size() + 3), shown + " / ");
      EXPECT_TRUE(IsClashDataModified());
    } else {
      EXPECT_EQ(StoredDiscipline(id), before);
      EXPECT_FALSE(IsClashDataModified());
    }
  }
}

}  // namespace
}  // namespace qm::test
