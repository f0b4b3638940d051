#pragma once
#include <cstdint>
#include <string>

// PDS time stamps (whole seconds since 1970-01-01 00:00:00 UTC, signed 32-bit) and local date
// values (days since 1899-12-30, the fraction the time of day), in code and inside Jet SQL. The
// offset to UTC is the one in force now, applied to every date whatever its season.
namespace qm {

inline constexpr double kEpochDate = 25569;  // 1970-01-01 00:00:00

// Minutes such that local time = UTC + offset; appends the zone's name (at most 32 characters).
int32_t GetUTCOffset(std::string& zoneName);
// A stamp below 1 gives 0, the empty date.
double TimeStamp2Date(int32_t stamp);
// 0 for a date up to the epoch and for one beyond 32-bit seconds.
int32_t Date2TimeStamp(double value);
// The SQL tail that turns a time-stamp column in front of it into a local date:
// "/ 3600 / 24 + #1/1/1970# + #5:30:00#" for +330 minutes.
std::string GetTimeStamp2DateSqlForm();
// The SQL tail that turns a local date column in front of it into days since the epoch in UTC:
// "- #1/1/1970# - #5:30:00#" for +330 minutes.
std::string GetDate2TimeStampSqlForm();
// The Jet literal "#3/5/2024 2:05:09 PM#".
std::string Date2SqlLiteral(double value);

}  // namespace qm
