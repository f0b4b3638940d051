/*
 * Checks the conversions between calendar fields and a serial day number held in a double, where 0
 * is 30 December 1899 and the fraction is the time of day. Tables of known values drive the
 * conversion in both directions, then pattern formatting and the default text form. The later
 * tests build most of their inputs with MakeDate, so a fault there can show up as formatting
 * failures too. The last test compares the clock reading with the C library's local time.
 */
#include "platform/runtime/Date.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/runtime/Error.h"

namespace qm {
namespace {

TEST(Date, MakeAndSplit) {
  struct Case {
    int y, mo, d, h, mi, s;
    double want;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0},
      {1899, 12, 31, 0, 0, 0, 1},
      {1900, 1, 1, 0, 0, 0, 2},
      {1970, 1, 1, 0, 0, 0, 25569},
      {2024, 3, 5, 12, 0, 0, 45356.5},
      {2024, 3, 5, 18, 0, 0, 45356.75},
      {1899, 12, 30, 6, 0, 0, 0.25},
      {1899, 12, 29, 6, 0, 0, -1.25},  // whole part back, fraction forward
      {1899, 12, 29, 0, 0, 0, -1},
      {1800, 1, 1, 0, 0, 0, -36522},
      {100, 1, 1, 0, 0, 0, -657434},
      {100, 1, 1, 0, 0, 1, -657434 - 1.0 / 86400},  // times of the first day count forward
      {100, 1, 1, 23, 59, 59, -657434 - 86399.0 / 86400},
      {9999, 12, 31, 0, 0, 0, 2958465},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(MakeDate(c.y, c.mo, c.d, c.h, c.mi, c.s), c.want) << c.y << "-" << c.mo << "-" << c.d;
    // Splits the expected serial, not MakeDate's result, so each direction is checked
    // independently.
    const DateParts p = SplitDate(c.want);
    EXPECT_EQ(p.year, c.y) << c.want;
    EXPECT_EQ(p.month, c.mo) << c.want;
    EXPECT_EQ(p.day, c.d) << c.want;
    EXPECT_EQ(p.hour, c.h) << c.want;
    EXPECT_EQ(p.minute, c.mi) << c.want;
    EXPECT_EQ(p.second, c.s) << c.want;
  }
  // Carry like DateSerial/TimeSerial.
  EXPECT_DOUBLE_EQ(MakeDate(2023, 13, 1), MakeDate(2024, 1, 1));
  EXPECT_DOUBLE_EQ(MakeDate(2024, 0, 1), MakeDate(2023, 12, 1));
  EXPECT_DOUBLE_EQ(MakeDate(2024, 3, 0), MakeDate(2024, 2, 29));
  EXPECT_DOUBLE_EQ(MakeDate(2024, 1, 1, 25, 0, 0), MakeDate(2024, 1, 2, 1, 0, 0));
  // Eighteen hours before day 0 is 06:00 on day -1. Below zero the fraction still counts forward
  // from midnight, so the serial is -1 - 0.25 = -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(MakeDate(1899, 12, 30, -18, 0, 0), -1.25);
  // Time rounds to the nearest second, carrying into the next day.
  const DateParts p = SplitDate(MakeDate(2024, 3, 5) + 0.9999999);
  // 0.9999999 of a day is about 86399.99 seconds, which rounds to 86400 and so becomes midnight on
  // the 6th.
  EXPECT_EQ(p.day, 6);
  EXPECT_EQ(p.hour, 0);
  // These are the first whole days outside the range, one before 1 January 100 and one after 31
  // December 9999.
  for (double bad : {-657435.0, 2958466.0}) {
    try {
      SplitDate(bad);
      // Reached only when nothing was thrown; it records the failure and lets the loop go on.
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 6);
    }
  }
  EXPECT_THROW(MakeDate(10000, 1, 1), Error);
  // Year 99 is taken literally, not as 1999, so this is one second before the earliest date.
  EXPECT_THROW(MakeDate(99, 12, 31, 23, 59, 59), Error);
  EXPECT_THROW(MakeDate(100, 1, 1, 0, 0, -1), Error);
}

TEST(Date, Formats) {
  const double noon = MakeDate(2024, 3, 5, 12, 0, 0);
  const double midnight = MakeDate(2024, 3, 5);
  const double afternoon = MakeDate(2024, 3, 5, 14, 5, 9);
  const double morning = MakeDate(2024, 11, 25, 0, 7, 3);
  struct Case {
    double date;
    const char* pattern;
    const char* want;
  } cases[] = {
      {afternoon, "yyyy-mm-dd hh:mm:ss", "2024-03-05 14:05:09"},
      {noon, "yyyy-mm-dd hh:mm:ss", "2024-03-05 12:00:00"},
      {midnight, "yyyy-mm-dd hh:mm:ss", "2024-03-05 00:00:00"},
      {afternoon, "m\\/d\\/yyyy h:mm:ss AM/PM", "3/5/2024 2:05:09 PM"},
      {noon, "m\\/d\\/yyyy h:mm:ss AM/PM", "3/5/2024 12:00:00 PM"},
      {midnight, "m\\/d\\/yyyy h:mm:ss AM/PM", "3/5/2024 12:00:00 AM"},
      {morning, "m/d/yyyy h:mm:ss AM/PM", "11/25/2024 12:07:03 AM"},
      {afternoon, "yyyy-mm-dd_hhmmss_", "2024-03-05_140509_"},
      {afternoon, "hh:nn am/pm", "02:05 pm"},
      {afternoon, "dddd d mmmm yy", "Tuesday 5 March 24"},
      {afternoon, "ddd mmm", "Tue Mar"},
      {afternoon, "\"at\" h A/P", "at 2 P"},
      {0, "yyyy-mm-dd hh:mm:ss", "1899-12-30 00:00:00"},
  };
  // In these patterns mm means minutes after hours and month elsewhere, while an AM/PM marker
  // moves the hours to a 12-hour clock, so 14 prints as 02 under hh.
  for (const auto& c : cases) EXPECT_EQ(FormatDate(c.date, c.pattern), c.want) << c.pattern;
}

TEST(Date, GeneralDate) {
  struct Case {
    double date;
    const char* want;
  } cases[] = {
      {MakeDate(2024, 3, 5, 14, 5, 9), "3/5/2024 2:05:09 PM"},
      {MakeDate(2024, 3, 5, 12, 0, 0), "3/5/2024 12:00:00 PM"},
      {MakeDate(2024, 3, 5), "3/5/2024"},
      {MakeDate(1899, 12, 30, 14, 5, 9), "2:05:09 PM"},
      {MakeDate(1899, 12, 30, 0, 0, 1), "12:00:01 AM"},
      {0, "12:00:00 AM"},
      {-1.25, "12/29/1899 6:00:00 AM"},
      {MakeDate(100, 1, 1), "1/1/100"},
      {MakeDate(100, 1, 1, 0, 0, 1), "1/1/100 12:00:01 AM"},
      {MakeDate(999, 12, 31, 23, 59, 59), "12/31/999 11:59:59 PM"},
      {MakeDate(1000, 2, 3), "2/3/1000"},
  };
  // A midnight time is left out, and so is the date on day 0; serial 0 meets both conditions and
  // prints the time.
  for (const auto& c : cases) EXPECT_EQ(GeneralDate(c.date), c.want) << c.date;
}

TEST(Date, NowIsLocalTime) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  const double now = Now();
  const double expected = MakeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The clock is read twice, so the two values may differ slightly; five seconds are allowed.
  EXPECT_NEAR(now, expected, 5.0 / 86400);
}

}  // namespace
}  // namespace qm
