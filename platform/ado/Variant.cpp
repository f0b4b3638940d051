#include "platform/ado/Variant.h"

#include "platform/runtime/Date.h"
#include "platform/runtime/Number.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qm::ado {
namespace {

// Stops after maxDigits even if more digits follow; the caller then meets a digit where it expects
// a separator and refuses the text. The callers ask for at most four digits, so the int can't
// overflow.
bool ReadInt(std::string_view s, size_t& i, int& out, int maxDigits) {
  size_t start = i;
  int v = 0;
  while (i < s.size() && i - start < static_cast<size_t>(maxDigits) && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == start) return false;
  out = v;
  return true;
}

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// "h:mm[:ss][ AM|PM]" from position i.
bool ParseTime(std::string_view s, size_t& i, int& h, int& mi, double& sec) {
  if (!ReadInt(s, i, h, 2)) return false;
  if (i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!ReadInt(s, i, mi, 2)) return false;
  sec = 0;
  if (i < s.size() && s[i] == ':') {
    ++i;
    int whole = 0;
    if (!ReadInt(s, i, whole, 2)) return false;
    sec = whole;
    if (i < s.size() && s[i] == '.') {
      size_t st = ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      sec += std::atof(std::string("0.").append(s.substr(st, i - st)).c_str());
    }
  }
  SkipBlanks(s, i);
  if (i + 1 < s.size() + 1 && i < s.size()) {
    char a = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    if ((a == 'A' || a == 'P') && i + 1 < s.size() && std::toupper(static_cast<unsigned char>(s[i + 1])) == 'M') {
      // A 12-hour clock has no hour 0, so "0:30 AM" is refused. 12 AM becomes 0, 12 PM stays 12
      // and 3 PM becomes 15.
      if (h < 1 || h > 12) return false;
      if (a == 'A' && h == 12) h = 0;
      if (a == 'P' && h != 12) h += 12;
      i += 2;
    }
  }
  return h < 24 && mi < 60 && sec < 60;
}

}  // namespace

bool ParseDateText(std::string_view text, double& oleDate) {
  std::string_view s = text;
  size_t i = 0;
  SkipBlanks(s, i);
  int a = 0, b = 0, c = 0;
  size_t save = i;
  int h = 0, mi = 0;
  double sec = 0;
  // Up to four digits are tried here, but ParseTime takes two for the hour, so "123:00" comes this
  // way and is refused.
  if (ReadInt(s, i, a, 4) && i < s.size() && s[i] == ':') {  // a time alone
    i = save;
    if (!ParseTime(s, i, h, mi, sec)) return false;
    SkipBlanks(s, i);
    if (i != s.size()) return false;
    oleDate = (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
    return true;
  }
  i = save;
  int year, month, day;
  if (!ReadInt(s, i, a, 4) || i >= s.size()) return false;
  char sep = s[i];
  if (sep != '/' && sep != '-' && sep != '.') return false;
  ++i;
  if (!ReadInt(s, i, b, 2) || i >= s.size() || s[i] != sep) return false;
  ++i;
  if (!ReadInt(s, i, c, 4)) return false;
  if (a > 31) {  // yyyy-mm-dd
    year = a;
    month = b;
    day = c;
  } else {  // m/d/yyyy as the SQL dialect writes it
    month = a;
    day = b;
    year = c;
    // A two-digit year falls in 1930 to 2029: 29 gives 2029, 30 gives 1930.
    if (year < 100) year += year < 30 ? 2000 : 1900;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  // A day beyond the month's end, such as 2/30, comes back from the round trip in another month
  // and is refused.
  if (year < 100 || year > 9999 || SplitDate(MakeDate(year, month, day)).month != month) return false;
  if (i < s.size() && (s[i] == 'T' || s[i] == ' ')) {
    ++i;
    SkipBlanks(s, i);
    if (i < s.size() && !ParseTime(s, i, h, mi, sec)) return false;
  }
  SkipBlanks(s, i);
  if (i != s.size()) return false;
  oleDate = MakeDate(year, month, day, h, mi, 0);
  // Before 1899-12-30 the day number is negative while the time still counts away from zero:
  // 1899-12-29 06:00 is -1.25. Seconds must therefore be subtracted there.
  oleDate += (oleDate >= 0 ? 1 : -1) * sec / 86400.0;
  return true;
}

std::string Variant::ToText() const {
  switch (kind_) {
    case Kind::Empty:
    case Kind::Null: return {};
    case Kind::Bool: return num_.i ? "True" : "False";
    case Kind::Long: return std::to_string(num_.i);
    case Kind::Double: return CStr(num_.d);
    case Kind::Date: return GeneralDate(num_.d);
    case Kind::Text:
    case Kind::Binary: return text_;
  }
  return {};
}

double Variant::ToDouble() const {
  switch (kind_) {
    case Kind::Bool:
    case Kind::Long: return static_cast<double>(num_.i);
    case Kind::Double:
    case Kind::Date: return num_.d;
    case Kind::Text: return std::strtod(text_.c_str(), nullptr);
    default: return 0;
  }
}

int64_t Variant::ToLong() const {
  if (kind_ == Kind::Long || kind_ == Kind::Bool) return num_.i;
  // 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(ToDouble()));  // round half to even (default mode)
}

bool Variant::ToBool() const { return ToDouble() != 0; }

bool Variant::operator==(const Variant& o) const {
  // Kinds are compared before values, so a Long 1 and a Double 1.0 are not equal.
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Empty:
    case Kind::Null: return true;
    case Kind::Bool:
    case Kind::Long: return num_.i == o.num_.i;
    case Kind::Double:
    case Kind::Date: return num_.d == o.num_.d;
    default: return text_ == o.text_;
  }
}

}  // namespace qm::ado
