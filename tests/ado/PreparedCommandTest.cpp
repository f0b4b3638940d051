// Commands with "?" markers: prepared once, run with one value per marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/ado/Command.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Error.h"
#include "tests/ado/AdoTestSupport.h"

namespace qm::ado {
namespace {

using test::Exec;
using test::Rows;

// Gives 0 when nothing is thrown, so a call that wrongly succeeds cannot match an expected error
// number. Exceptions other than Error pass through.
int32_t FailureNumber(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.Number();
  }
  return 0;
}

TEST(PreparedCommand, OneStatementRunForEveryRowWithItsValues) {
  auto c = test::OpenDatabase(test::NewDatabase());
  Exec(c, "CREATE TABLE t (name TEXT(255), n LONG, note TEXT(20))");
  std::vector<std::string> prepared;
  SetStatementObserver([&](std::string_view sql) { prepared.emplace_back(sql); });
  Command cmd;
  cmd.SetActiveConnection(c);
  // The question mark inside the quoted text is no marker, so each run takes two values, and
  // MIN(note) below shows the text stored unchanged.
  cmd.SetCommandText("INSERT INTO [t] VALUES (?, ?, 'is it?')");
  cmd.SetPrepared(true);
  c->BeginTrans();
  int32_t n = 0;
  for (int i = 0; i < 1000; ++i) cmd.Execute(&n, {Variant("v" + std::to_string(i)), Variant(int32_t{i})});
  // The count is that of the last run alone, not a total over the 1000 runs.
  EXPECT_EQ(n, 1);
  cmd.Execute(nullptr, {Variant("O'Brien; DROP TABLE t"), Variant::Null()});
  c->CommitTrans();
  SetStatementObserver({});
  EXPECT_EQ(std::count_if(prepared.begin(), prepared.end(), [](const std::string& s) { return s.find("INSERT") == 0; }),
            1);
  // The loop stores 0 to 999, which sum to 499500; the extra row makes 1001 but its Null adds
  // nothing to SUM.
  EXPECT_EQ(Rows(c, "SELECT COUNT(*), SUM(n), MIN(note) FROM t"), "1001|499500|is it?");
  EXPECT_EQ(Rows(c, "SELECT name, n FROM t WHERE n IS NULL OR n = 7"), "v7|7\nO'Brien; DROP TABLE t|NULL");

  // Markers take their values in order; the same command runs again after a rollback.
  Command update;
  update.SetActiveConnection(c);
  update.SetCommandText("UPDATE t SET note = ? WHERE n >= ? AND n < ?");
  // The first value goes to SET and the other two bound the range, so rows 990 to 994 change, five
  // in all.
  update.Execute(&n, {Variant("late"), Variant(int32_t{990}), Variant(int32_t{995})});
  EXPECT_EQ(n, 5);
  c->BeginTrans();
  cmd.Execute(nullptr, {Variant("gone"), Variant(int32_t{-1})});
  c->RollbackTrans();
  // Five rows are marked late; a sixth match would mean the rolled-back insert had stayed.
  EXPECT_EQ(Rows(c, "SELECT COUNT(*) FROM t WHERE note = 'late' OR name = 'gone'"), "5");
}

TEST(PreparedCommand, MarkersWithoutTheirValuesOrInOtherStatementsAreRefused) {
  auto c = test::OpenDatabase(test::NewDatabase());
  Exec(c, "CREATE TABLE t (name TEXT(255), n LONG)");
  struct Case {
    const char* sql;
    std::vector<Variant> values;
    int32_t number;
  };
  // Too few values and too many give different errors. The last two have matching values but are
  // refused for where the marker stands.
  const Case cases[] = {
      {"INSERT INTO t VALUES (?, ?)", {Variant("a")}, kErrNoValue},
      {"INSERT INTO t VALUES (?, ?)", {Variant("a"), Variant(1), Variant(2)}, kErrArguments},
      {"SELECT * FROM t WHERE name = ?", {Variant("a")}, kErrNotSupported},
      {"CREATE TABLE u (a TEXT(?))", {Variant(5)}, kErrSyntax},
  };
  for (const Case& k : cases) {
    Command cmd;
    cmd.SetActiveConnection(c);
    cmd.SetCommandText(k.sql);
    cmd.SetPrepared(true);
    // Only Execute is wrapped, so the refusal has to come from there; an Error thrown while
    // setting up the command would fail the test.
    EXPECT_EQ(FailureNumber([&] { cmd.Execute(nullptr, k.values); }), k.number) << k.sql;
  }
  // Run without values, a marker is a missing value, never a Null.
  EXPECT_EQ(FailureNumber([&] { c->Execute("INSERT INTO t VALUES ('a', ?)"); }), kErrNoValue);
  // Refused inserts must leave nothing behind, not even a row with the values that were given.
  EXPECT_EQ(Rows(c, "SELECT COUNT(*) FROM t"), "0");
}

}  // namespace
}  // namespace qm::ado
