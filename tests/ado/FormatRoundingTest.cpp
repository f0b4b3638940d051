// Format's number patterns round the value's 15 significant digits, a half away from zero, as Jet
// does; the clash centres of the base clash table depend on it.
#include <gtest/gtest.h>

#include "tests/ado/AdoTestSupport.h"

namespace qm::ado::test {
namespace {

TEST(FormatRounding, HalvesGoAwayFromZeroOnFifteenDigits) {
  auto c = OpenDatabase(NewDatabase());
  struct Case {
    const char* expr;
    const char* text;
  };
  const Case cases[] = {
      {"Format(2.5, '0')", "3"},
      {"Format(3.5, '0')", "4"},
      {"Format(-2.5, '0')", "-3"},
      {"Format(0.4, '0')", "0"},
      {"Format(-0.4, '0')", "0"},
      {"Format(1.00005 * 10^4, '0')", "10001"},  // 10000.499999999998 in binary
      {"Format((1.00005 + 1.00005) / 2 * (10^4), '0')", "10001"},
      {"Format(-1.00005 * 10^4, '0')", "-10001"},
      {"Format(10000.3, '0')", "10000"},
      {"Format(1.005, '0.00')", "1.01"},
      {"Format(1234567.891, '#,##0.0')", "1,234,567.9"},
      {"Format(99.95, '0.0')", "100.0"},
      {"Format(1.00005 * 10^4, '0') / (10^4)", "1.0001"},
  };
  for (const Case& k : cases) EXPECT_EQ(Rows(c, std::string("SELECT ") + k.expr), k.text) << k.expr;
}

}  // namespace
}  // namespace qm::ado::test
