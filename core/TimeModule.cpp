#include "core/TimeModule.h"

#include <cmath>
#include <ctime>

#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"

namespace qm {
namespace {

constexpr double kSecondsPerDay = 86400;

int32_t Offset() {
  std::string ignored;
  return GetUTCOffset(ignored);
}

// "+ #5:30:00#": the sign, then whole hours and minutes of the offset's absolute value.
std::string OffsetLiteral(bool negative, int32_t offset) {
  int32_t a = offset < 0 ? -offset : offset;
  return std::string(negative ? "-" : "+") + " #" + std::to_string(a / 60) + ":" + std::to_string(a % 60) + ":00#";
}

}  // namespace

int32_t GetUTCOffset(std::string& zoneName) {
  ::tzset();  // the zone may have changed since the last call
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || !::localtime_r(&now, &local)) return 0;
  if (local.tm_zone) zoneName += std::string(local.tm_zone).substr(0, 32);
  return static_cast<int32_t>(local.tm_gmtoff / 60);
}

double TimeStamp2Date(int32_t stamp) {
  if (stamp < 1) return 0;
  // 32-bit seconds and any offset stay far inside the date range, so nothing here can fail.
  return kEpochDate + (static_cast<double>(stamp) + Offset() * 60.0) / kSecondsPerDay;
}

int32_t Date2TimeStamp(double value) {
  if (!std::isfinite(value) || value <= kEpochDate) return 0;
  // Whole seconds between the two dates, each taken to the second.
  double d = std::nearbyint(value * kSecondsPerDay) - kEpochDate * kSecondsPerDay;
  if (d <= 0 || d > INT32_MAX) return 0;
  double stamp = d - Offset() * 60.0;
  if (stamp < INT32_MIN || stamp > INT32_MAX) return 0;
  return static_cast<int32_t>(stamp);
}

std::string GetTimeStamp2DateSqlForm() {
  try {
    int32_t offset = Offset();
    return "/ 3600 / 24 + #1/1/1970# " + OffsetLiteral(offset < 0, offset);
  }
  QM_RETHROW("GetTimeStamp2DateSqlForm")
}

std::string GetDate2TimeStampSqlForm() {
  try {
    int32_t offset = Offset();
    return "- #1/1/1970# " + OffsetLiteral(offset >= 0, offset);
  }
  QM_RETHROW("GetDate2TimeStampSqlForm")
}

std::string Date2SqlLiteral(double value) { return "#" + FormatDate(value, "m/d/yyyy h:mm:ss AM/PM") + "#"; }

}  // namespace qm
