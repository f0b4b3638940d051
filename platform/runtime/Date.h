#pragma once
#include <string>
#include <string_view>

// OLE dates: days since 1899-12-30 00:00 as a double, the time of day as the fraction. Before that
// day the whole part counts back while the fraction still counts forward: -1.25 is 1899-12-29 06:00.
// Valid dates run from 100-01-01 to 9999-12-31.
namespace qm {

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

// The date value of a calendar date and time. Month, day, hour, minute and second beyond their range
// carry over like the runtime's DateSerial/TimeSerial (month 13 is January of the next year). A
// result outside the valid range raises error 6 "Overflow".
double MakeDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The calendar parts of a date value, the time rounded to the nearest second. Raises error 6
// "Overflow" outside the valid range.
DateParts SplitDate(double date);
// The current local date and time, whole seconds.
double Now();

// Formats a date with the runtime's date pattern letters: yyyy yy m mm mmm mmmm d dd ddd dddd
// h hh n nn s ss (m/mm right after h/hh or right before s/ss means minutes), AM/PM am/pm A/P a/p
// (12-hour clock), "/" and ":" as the US separators, "\x" and "text" as literals.
std::string FormatDate(double date, std::string_view pattern);
// The general date of the US locale: "3/5/2024 2:05:09 PM"; the date alone when the time is 0,
// the time alone when the day part is 0 ("12:00:00 AM" for the value 0).
std::string GeneralDate(double date);

}  // namespace qm
