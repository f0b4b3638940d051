/*
 * Pins the conversion between 32-bit Unix time stamps and local dates, along with the SQL
 * fragments and literals that express such dates in a query. Tests that depend on the zone set TZ
 * through ScopedEnv before converting, and some switch it halfway, so the offset has to be looked
 * up anew on later calls.
 */
#include "core/TimeModule.h"

#include <gtest/gtest.h>

#include "platform/runtime/Date.h"
#include "tests/support/TestEnv.h"

using qm::test::ScopedEnv;

namespace {

std::string Text(double date) { return qm::FormatDate(date, "yyyy-mm-dd hh:mm:ss"); }

// Zones whose offset does not depend on the day the test runs.
constexpr const char* kWinterPlusOne = "XST-1";                    // UTC+1, no daylight time
// Daylight time ends at hour 25 of day 365, which is 0:00 standard time on January 1, just when
// the next period starts. No day is left without it.
constexpr const char* kSummerPlusTwo = "XST-1XDT-2,J1/0,J365/25";  // daylight time all year: +120
// The sign in a TZ string counts westwards: 5 lies behind UTC, -1 ahead of it.
constexpr const char* kWestFive = "EST5";                          // UTC-5

}  // namespace

TEST(TimeModule, KolkataStampsAndBack) {
  ScopedEnv tz("TZ", "Asia/Kolkata");
  std::string name;
  EXPECT_EQ(qm::GetUTCOffset(name), 330);
  EXPECT_EQ(name, "IST");
  // 330 minutes are 19800 seconds, so stamp 1 falls one second after 05:30 local time.
  EXPECT_EQ(Text(qm::TimeStamp2Date(1)), "1970-01-01 05:30:01");
  EXPECT_EQ(qm::Date2TimeStamp(qm::MakeDate(1970, 1, 1, 5, 30, 1)), 1);
  double d = qm::MakeDate(2024, 3, 5, 14, 5, 9);
  EXPECT_EQ(Text(qm::TimeStamp2Date(qm::Date2TimeStamp(d))), "2024-03-05 14:05:09");
  EXPECT_EQ(qm::GetTimeStamp2DateSqlForm(), "/ 3600 / 24 + #1/1/1970# + #5:30:00#");
  EXPECT_EQ(qm::GetDate2TimeStampSqlForm(), "- #1/1/1970# - #5:30:00#");
}

TEST(TimeModule, OffsetInForceNowAppliesToEveryDate) {
  {
    ScopedEnv tz("TZ", kWinterPlusOne);
    // Stamps of zero or less give the zero date, not 1970 plus the offset.
    EXPECT_EQ(qm::TimeStamp2Date(0), 0.0);
    EXPECT_EQ(qm::TimeStamp2Date(-5), 0.0);
    EXPECT_EQ(Text(qm::TimeStamp2Date(3600)), "1970-01-01 02:00:00");
    EXPECT_EQ(qm::Date2TimeStamp(qm::MakeDate(1970, 1, 1, 2, 0, 0)), 3600);
    EXPECT_EQ(qm::GetTimeStamp2DateSqlForm(), "/ 3600 / 24 + #1/1/1970# + #1:0:00#");
  }
  ScopedEnv tz("TZ", kSummerPlusTwo);
  std::string name = "zone:";
  EXPECT_EQ(qm::GetUTCOffset(name), 120);
  // The zone name is appended to what the string already holds, so a caller who wants the name
  // alone must pass an empty one.
  EXPECT_EQ(name, "zone:XDT");
  EXPECT_EQ(Text(qm::TimeStamp2Date(3600)), "1970-01-01 03:00:00");  // a winter date, shifted by two
  EXPECT_EQ(qm::Date2TimeStamp(qm::MakeDate(1970, 1, 1, 3, 0, 0)), 3600);
}

TEST(TimeModule, WestOfUtcTailsTurnTheirSigns) {
  ScopedEnv tz("TZ", kWestFive);
  EXPECT_EQ(qm::GetTimeStamp2DateSqlForm(), "/ 3600 / 24 + #1/1/1970# - #5:0:00#");
  EXPECT_EQ(qm::GetDate2TimeStampSqlForm(), "- #1/1/1970# + #5:0:00#");
  // This replaces the zone set above while both objects live. A zero offset is written with the
  // same signs as an eastern one.
  ScopedEnv utc("TZ", "UTC0");
  EXPECT_EQ(qm::GetTimeStamp2DateSqlForm(), "/ 3600 / 24 + #1/1/1970# + #0:0:00#");
  EXPECT_EQ(qm::GetDate2TimeStampSqlForm(), "- #1/1/1970# - #0:0:00#");
}

TEST(TimeModule, StampLimits) {
  ScopedEnv tz("TZ", "UTC0");
  EXPECT_EQ(qm::Date2TimeStamp(qm::MakeDate(1970, 1, 1)), 0);
  // Dates out of range give 0, the same result as the epoch itself.
  EXPECT_EQ(qm::Date2TimeStamp(qm::MakeDate(1960, 6, 1)), 0);
  EXPECT_EQ(qm::Date2TimeStamp(-1.25), 0);
  EXPECT_EQ(qm::Date2TimeStamp(qm::MakeDate(2038, 1, 19, 3, 14, 7)), INT32_MAX);
  EXPECT_EQ(qm::Date2TimeStamp(qm::MakeDate(2038, 1, 19, 3, 14, 8)), 0);  // beyond 32-bit seconds
  EXPECT_EQ(qm::Date2TimeStamp(qm::MakeDate(2040, 5, 1)), 0);
  EXPECT_EQ(Text(qm::TimeStamp2Date(INT32_MAX)), "2038-01-19 03:14:07");
  // The limit holds for the local date itself, before the offset is taken off.
  ScopedEnv kolkata("TZ", "Asia/Kolkata");
  // The offset of 330 * 60 = 19800 seconds is taken off. One second later the result is 0, even
  // though the UTC stamp would still fit.
  EXPECT_EQ(qm::Date2TimeStamp(qm::MakeDate(2038, 1, 19, 3, 14, 7)), INT32_MAX - 19800);
  EXPECT_EQ(qm::Date2TimeStamp(qm::MakeDate(2038, 1, 19, 3, 14, 8)), 0);
}

TEST(TimeModule, JetLiterals) {
  // Month and day have no leading zeros, and hours follow the 12-hour clock: 14 becomes 2 PM, 0
  // becomes 12 AM.
  EXPECT_EQ(qm::Date2SqlLiteral(qm::MakeDate(2024, 3, 5, 14, 5, 9)), "#3/5/2024 2:05:09 PM#");
  EXPECT_EQ(qm::Date2SqlLiteral(qm::MakeDate(2024, 12, 1)), "#12/1/2024 12:00:00 AM#");
  EXPECT_EQ(qm::Date2SqlLiteral(qm::MakeDate(2024, 12, 1, 12, 0, 1)), "#12/1/2024 12:00:01 PM#");
}
