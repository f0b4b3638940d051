// "NOT DEFINED" in the advanced filter: the value list shows it for a NULL, empty or blank value, and
// hiding it hides exactly those values, on side a and side b, in both condition builders.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/INIFileModule.h"
#include "database/DB_BASE.h"
#include "tests/clashstore/FilterTables.h"

namespace qm {
namespace {

using Value = std::optional<std::string>;  // nullopt: NULL

struct Column {
  const char* filter;
  const char* a;
  const char* b;  // nullptr: one side only
};

const Column kColumns[] = {
    {"Discipline", "discipline_a", "discipline_b"}, {"Area", "area_a", "area_b"},
    {"Model", "model_a", "model_b"},                {"Model status", "model_status_a", "model_status_b"},
    {"Component", "comp_a", "comp_b"},              {"SiteID", "site_id_a", "site_id_b"},
    {"Clash type", "type", nullptr},
};

const std::vector<Value> kSideValues = {std::nullopt, "", "  ", "V", "W"};

// What the value list shows for a stored value.
std::string Shown(const Value& v) {
  return !v || v->find_first_not_of(' ') == std::string::npos ? "NOT DEFINED" : *v;
}

struct Row {
  int id;
  int column;  // index in kColumns of the column whose values vary; the others hold "X"
  Value a, b;
};

class AdvancedFilterNotDefined : public test::FilterTablesTest {
 protected:
  void SetUp() override {
    FilterTablesTest::SetUp();
    std::string create = "CREATE TABLE base_clash_table (clash_id INT";
    for (const Column& c : kColumns) {
      create += std::string(", ") + c.a + " VARCHAR(255)";
      if (c.b) create += std::string(", ") + c.b + " VARCHAR(255)";
    }
    Sql(create + ")");
    auto text = [](const Value& v) { return v ? SQLString(*v) : std::string("NULL"); };
    for (int k = 0; k < static_cast<int>(std::size(kColumns)); ++k) {
      const Column& varied = kColumns[k];
      for (const Value& a : kSideValues)
        for (const Value& b : varied.b ? kSideValues : std::vector<Value>{std::nullopt}) {
          const Row row{static_cast<int>(rows_.size()) + 1, k, a, b};
          std::string values = std::to_string(row.id);
          for (const Column& c : kColumns) {
            const bool mine = &c == &varied;
            values += ", " + (mine ? text(a) : "'X'");
            if (c.b) values += ", " + (mine ? text(b) : "'X'");
          }
          Sql("INSERT INTO base_clash_table VALUES (" + values + ")");
          rows_.push_back(row);
        }
    }
  }

  std::string Passing(const std::string& condition) {
    return Query("SELECT clash_id FROM base_clash_table WHERE(" + condition + ") ORDER BY clash_id");
  }

  // The rule of the page: a clash stays when side a or side b carries a value that is not hidden.
  std::string Expected(int column, const std::set<std::string>& hidden) {
    std::string ids;
    for (const Row& r : rows_) {
      bool kept = r.column != column || !hidden.count(Shown(r.a));
      if (r.column == column && kColumns[column].b) kept = kept || !hidden.count(Shown(r.b));
      if (kept) ids += (ids.empty() ? "" : "\n") + std::to_string(r.id);
    }
    return ids;
  }

  std::vector<Row> rows_;
};

TEST_F(AdvancedFilterNotDefined, HidingItHidesNullEmptyAndBlankValuesOnBothSidesInBothBuilders) {
  const std::vector<std::set<std::string>> hiddenSets = {
      {"NOT DEFINED"}, {"NOT DEFINED", "V"}, {"NOT DEFINED", "V", "W"}, {"V"}, {"V", "W"}};
  for (int k = 0; k < static_cast<int>(std::size(kColumns)); ++k)
    for (const std::set<std::string>& hidden : hiddenSets) {
      const std::string section = std::string("AdvancedFilter") + kColumns[k].filter;
      ASSERT_NE(WriteIniValue(ini_, section, std::nullopt, std::nullopt), 0);
      for (const std::string& v : hidden) ASSERT_NE(WriteIniValue(ini_, section, v, "0"), 0);
      FillAdvancedFilterTables("");
      const std::string literal = GetAdvancedFilter("", ""), subQuery = GetAdvancedFilter3();
      std::string trace = kColumns[k].filter;
      for (const std::string& v : hidden) trace += " | " + v;
      SCOPED_TRACE(trace);
      EXPECT_EQ(Passing(literal), Expected(k, hidden)) << literal;
      EXPECT_EQ(Passing(subQuery), Expected(k, hidden)) << subQuery;
      ASSERT_NE(WriteIniValue(ini_, section, std::nullopt, std::nullopt), 0);
    }
}

}  // namespace
}  // namespace qm
