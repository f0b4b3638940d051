/*
 * Converts between calendar parts and day-count dates, and writes dates as text. Both directions
 * rest on a pair of integer day conversions, with a floor to the whole day on the way in and
 * rounding to the second on the way out. FormatDate splits the date, scans the pattern for a
 * 12-hour marker and then writes the fields from left to right; GeneralDate builds on it. Below
 * day 0 the time still counts forward, so values there do not sort or subtract like plain numbers.
 */
#include "platform/runtime/Date.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "platform/runtime/Error.h"

namespace qm {
namespace {

constexpr double kMinDay = -657434.0;        // 100-01-01; its times count forward to -657434.99999
constexpr double kMaxDate = 2958465.999995;  // 9999-12-31 23:59:59.5 rounds within

[[noreturn]] void Overflow() { throw Error(6, std::string(kAppTitle), "Overflow"); }

// Days since 1899-12-30 of a proleptic Gregorian date (H. Hinnant's civil algorithms).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years start in March here, so the leap day comes last and one formula covers the month
  // lengths. 1970-01-01 counts as belonging to 1969 and comes out as 25569.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468 + 25569;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468 - 25569;
  // Rounds down for negative z as well, which keeps doe within 0 to 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0: day 0 gives doy 304 and mp 9, which is December 30 of 1899.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string Two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

double MakeDate(int year, int month, int day, int hour, int minute, int second) {
  // Carry months into years first, then let days and seconds carry through plain arithmetic.
  long long y = year;
  long long m0 = static_cast<long long>(month) - 1;
  // Rounds down, so month 0 has m0 = -1 and becomes December of the year before.
  y += m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;
  m0 = ((m0 % 12) + 12) % 12;
  const long long days = DaysFromCivil(y, static_cast<unsigned>(m0 + 1), 1) + day - 1;
  const long long secs = static_cast<long long>(hour) * 3600 + static_cast<long long>(minute) * 60 + second;
  const long long total = days * 86400 + secs;
  // Whole day and time of day, the time always counted forward from the day's midnight.
  const long long wholeDay = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
  // For 1899-12-29 06:00 total is -64800: the whole day is -1, the time 21600 seconds, and the
  // fraction is subtracted to give -1.25.
  const long long timeSecs = total - wholeDay * 86400;
  const double fraction = timeSecs / 86400.0;
  const double value = wholeDay >= 0 ? wholeDay + fraction : wholeDay - fraction;
  // The lower bound is tested on the whole day, because times on the first valid day lie below it:
  // 100-01-01 06:00 is -657434.25.
  if (wholeDay < kMinDay || value > kMaxDate) Overflow();
  return value;
}

DateParts SplitDate(double date) {
  // Written as a negated test so that NaN, which fails both comparisons, raises the overflow too.
  if (!(date > kMinDay - 1 && date <= kMaxDate)) Overflow();
  long long day = static_cast<long long>(std::trunc(date));
  // The absolute value lets the time count forward below zero, so -0.25 and 0.25 both read as
  // 06:00 on day 0.
  long long secs = std::llround(std::fabs(date - static_cast<double>(day)) * 86400.0);
  // Rounding can reach the next midnight: 1.999999 has 86399.9 seconds, which round to 86400 and
  // become day 2 at 00:00.
  if (secs >= 86400) {
    secs -= 86400;
    ++day;
  }
  DateParts p;
  CivilFromDays(day, p.year, p.month, p.day);
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  return p;
}

double Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return MakeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string FormatDate(double date, std::string_view pattern) {
  const DateParts p = SplitDate(date);
  // Only the pattern's letters are lowered, so a token must be given in lower case.
  const auto at = [&](size_t i, std::string_view token) {
    if (i + token.size() > pattern.size()) return false;
    for (size_t k = 0; k < token.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(pattern[i + k])) != token[k]) return false;
    return true;
  };
  // A 12-hour clock applies when the pattern holds an AM/PM marker anywhere.
  bool twelve = false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (at(i, "am/pm") || at(i, "a/p")) twelve = true;
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
  const int shownHour = twelve ? hour12 : p.hour;

  std::string out;
  bool afterHour = false;  // the last field was an hour, so "m" means minutes
  size_t i = 0;
  // Looks past anything that is not a letter: in "m:ss" the next letter is s, so m means minutes,
  // while in "mm/dd" it is d and mm stays the month.
  const auto nextIsSecond = [&](size_t j) {
    while (j < pattern.size() && !std::isalpha(static_cast<unsigned char>(pattern[j]))) ++j;
    return j < pattern.size() && (pattern[j] == 's' || pattern[j] == 'S');
  };
  while (i < pattern.size()) {
    const char c = pattern[i];
    // A backslash at the very end has nothing to protect and falls through to be copied as itself.
    if (c == '\\' && i + 1 < pattern.size()) {
      out += pattern[i + 1];
      i += 2;
      continue;
    }
    if (c == '"') {
      const size_t end = pattern.find('"', i + 1);
      // A quote that is never closed takes the rest of the pattern as its text.
      const size_t stop = end == std::string_view::npos ? pattern.size() : end;
      out += pattern.substr(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    if (at(i, "am/pm")) {
      const bool upper = pattern[i] == 'A';
      out += p.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    if (at(i, "a/p")) {
      const bool upper = pattern[i] == 'A';
      out += p.hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
      i += 3;
      continue;
    }
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The cases below cut run to what one field uses. Letters left over start a field of their own
    // in the next round, so "yyyyy" gives the year and then the day of the year.
    size_t run = 1;
    while (i + run < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[i + run])) == lc) ++run;
    switch (lc) {
      case 'y':
        if (run >= 4) {
          std::string y = std::to_string(p.year);
          out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
          run = 4;
        } else if (run >= 2) {
          out += Two(p.year % 100);
          run = 2;
        } else {
          // A single y is the day of the year, 1 on January 1.
          out +=
              std::to_string(static_cast<int>(DaysFromCivil(p.year, p.month, p.day) - DaysFromCivil(p.year, 1, 1) + 1));
        }
        afterHour = false;
        break;
      case 'm':
        if (run <= 2 && (afterHour || nextIsSecond(i + run))) {
          out += run == 2 ? Two(p.minute) : std::to_string(p.minute);
        } else if (run >= 4) {
          out += kMonths[p.month - 1];
          run = 4;
        } else if (run == 3) {
          out += std::string(kMonths[p.month - 1]).substr(0, 3);
        } else {
          out += run == 2 ? Two(p.month) : std::to_string(p.month);
        }
        afterHour = false;
        break;
      case 'd': {
        // Day 0 was a Saturday, index 6, hence the added 6; the added 7 keeps days before it from
        // giving a negative index.
        const int weekday = static_cast<int>(((DaysFromCivil(p.year, p.month, p.day) % 7) + 7 + 6) % 7);
        if (run >= 4) {
          out += kDays[weekday];
          run = 4;
        } else if (run == 3) {
          out += std::string(kDays[weekday]).substr(0, 3);
        } else {
          out += run == 2 ? Two(p.day) : std::to_string(p.day);
        }
        afterHour = false;
        break;
      }
      case 'h':
        run = std::min<size_t>(run, 2);
        out += run == 2 ? Two(shownHour) : std::to_string(shownHour);
        afterHour = true;
        break;
      case 'n':
        run = std::min<size_t>(run, 2);
        out += run == 2 ? Two(p.minute) : std::to_string(p.minute);
        afterHour = false;
        break;
      case 's':
        run = std::min<size_t>(run, 2);
        out += run == 2 ? Two(p.second) : std::to_string(p.second);
        afterHour = false;
        break;
      default:
        // Separators and other characters stand for themselves; they do not end an hour field's
        // hold on a following "m" ("h:mm").
        out.append(pattern.substr(i, run));
        break;
    }
    i += run;
  }
  return out;
}

std::string GeneralDate(double date) {
  const DateParts p = SplitDate(date);
  const bool noDay = p.year == 1899 && p.month == 12 && p.day == 30;
  const bool noTime = p.hour == 0 && p.minute == 0 && p.second == 0;
  // The year is written without leading zeros ("1/1/100").
  const std::string day = std::to_string(p.month) + "/" + std::to_string(p.day) + "/" + std::to_string(p.year);
  // Tested before noTime, so the value 0, which has neither day nor time, shows as a time.
  if (noDay) return FormatDate(date, "h:mm:ss AM/PM");
  if (noTime) return day;
  return day + " " + FormatDate(date, "h:mm:ss AM/PM");
}

}  // namespace qm
