#include "platform/runtime/Number.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

[[noreturn]] void Overflow() { throw Error(6, std::string(kAppTitle), "Overflow"); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no digit in this base, such as "8" in octal, which is how the
// callers find the end of the digits or a bad one.
int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && v < base ? v : -1;
}

// "&H"/"&O" digits as a signed 16-bit value when they fit in 16 bits, else a signed 32-bit value;
// empty when there are more than 32 bits.
std::optional<double> AmpersandValue(std::string_view digits, int base) {
  // The digits must already be checked, since a -1 from DigitValue would be added in like a value.
  // Testing after each digit keeps v within 32 bits, so the next multiplication cannot wrap the
  // 64-bit variable.
  uint64_t v = 0;
  for (char c : digits) {
    v = v * base + DigitValue(c, base);
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  // The value decides the width, not the number of digits: "&H8000" is 32768, fits in 16 bits and
  // becomes -32768, while "&H18000" stays 98304.
  if (v <= 0xFFFF) return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(v)));
  return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
}

// Reads a plain decimal number ("-12.5E3"); the text must already be free of blanks and separators.
std::optional<double> ToDouble(const std::string& s) {
  // from_chars takes no leading "+", which is why the callers copy only a minus sign into the
  // string.
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as 0; overflow has no value.
    const auto e = s.find('E');
    if (e != std::string::npos && s.find('-', e) != std::string::npos) return 0.0;
    return std::nullopt;
  }
  // Characters left after the number also mean that there is no value.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

double Val(std::string_view text) {
  // Drop blanks, tabs and line feeds first: they are skipped wherever they stand.
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  size_t i = 0;
  if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    const int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    size_t j = 2;
    while (j < s.size() && DigitValue(s[j], base) >= 0) ++j;
    // A prefix without a valid digit counts as no number.
    if (j == 2) return 0;
    const auto v = AmpersandValue(std::string_view(s).substr(2, j - 2), base);
    if (!v) Overflow();
    return *v;
  }
  std::string num;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') num += '-';
    ++i;
  }
  bool digits = false;
  while (i < s.size() && IsDigit(s[i])) num += s[i++], digits = true;
  if (i < s.size() && s[i] == '.') {
    num += '.';
    ++i;
    while (i < s.size() && IsDigit(s[i])) num += s[i++], digits = true;
  }
  // The flag covers both sides of the point, so ".5" is a number, while "-" or "." alone gives 0.
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    // j looks ahead, and the exponent is joined only when at least one digit follows: "12E+" reads
    // as 12, and "3Days" as 3.
    size_t j = i + 1;
    std::string exp = "E";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) exp += s[j++];
      num += exp;
    }
  }
  if (num.back() == '.') num.pop_back();
  const auto v = ToDouble(num);
  if (!v) Overflow();
  return *v;
}

std::optional<double> ParseNumber(std::string_view text) {
  const std::string_view t = TrimSpaces(text);
  if (t.empty()) return std::nullopt;
  if (t.size() >= 2 && t[0] == '&') {
    const char k = t[1];
    const int base = (k == 'H' || k == 'h') ? 16 : (k == 'O' || k == 'o') ? 8 : 0;
    if (base == 0 || t.size() == 2) return std::nullopt;
    // Unlike in Val, one bad character after the prefix makes the whole text non-numeric.
    for (char c : t.substr(2))
      if (DigitValue(c, base) < 0) return std::nullopt;
    return AmpersandValue(t.substr(2), base);
  }
  std::string num;
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') {
    if (t[i] == '-') num += '-';
    // Blanks may follow the sign: "- 5" reads as -5.
    ++i;
    while (i < t.size() && t[i] == ' ') ++i;
  }
  bool digits = false;
  // Thousands separators may stand between the digits of the whole part.
  while (i < t.size() && (IsDigit(t[i]) || (t[i] == ',' && digits))) {
    // Commas are dropped without a check of the grouping, but one before the first digit ends the
    // loop, so ",5" is not a number.
    if (t[i] != ',') num += t[i], digits = true;
    ++i;
  }
  if (i < t.size() && t[i] == '.') {
    num += '.';
    ++i;
    while (i < t.size() && IsDigit(t[i])) num += t[i++], digits = true;
  }
  if (!digits) return std::nullopt;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    num += 'E';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) num += t[i++];
    // An exponent without digits fails the whole text here: "12E" is not numeric, though Val reads
    // 12 from it.
    if (i >= t.size() || !IsDigit(t[i])) return std::nullopt;
    while (i < t.size() && IsDigit(t[i])) num += t[i++];
  }
  if (i != t.size()) return std::nullopt;
  if (num.back() == '.') num.pop_back();
  return ToDouble(num);
}

bool IsNumeric(std::string_view text) { return ParseNumber(text).has_value(); }

double CDbl(std::string_view text) {
  const auto v = ParseNumber(text);
  if (!v) throw Error(13, std::string(kAppTitle), "Type mismatch");
  return *v;
}

double RoundHalfEven(double value) {
  // Infinities and NaN pass through unchanged, and the range tests of CLng and CInt then refuse
  // them.
  if (!std::isfinite(value)) return value;
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff < 0.5) return floor;
  if (diff > 0.5) return floor + 1;
  // Exactly halfway, the even neighbour wins: 2.5 gives 2 and 3.5 gives 4. For -2.5 the floor is
  // -3, fmod gives -1, and the result is -2.
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

int32_t CLng(double value) {
  const double r = RoundHalfEven(value);
  // The negated test also catches NaN, for which both comparisons are false. It must come before
  // the cast, because converting a double outside the integer's range is undefined.
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())) Overflow();
  return static_cast<int32_t>(r);
}

int16_t CInt(double value) {
  const double r = RoundHalfEven(value);
  // The rounded value is tested, not the given one: 32767.4 becomes 32767 and fits, while 32767.5
  // becomes 32768 and overflows.
  if (!(r >= std::numeric_limits<int16_t>::min() && r <= std::numeric_limits<int16_t>::max())) Overflow();
  return static_cast<int16_t>(r);
}

int32_t CLng(std::string_view text) { return CLng(CDbl(text)); }
int16_t CInt(std::string_view text) { return CInt(CDbl(text)); }

namespace {

// The runtime's number text with the given significant digits: rounded from the exact binary value,
// an exact tie away from zero; plain digits below 10^precision as long as they need at most
// `precision` places after the point, else "d.dddE+XX". Independent of the process locale, which
// the GUI library changes.
std::string GeneralNumber(double value, int precision) {
  if (value == 0) return "0";  // also -0
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  // The significant digits and decimal exponent of the value written with `count` digits.
  char buf[800];
  // The precision of to_chars counts the places after the point, hence count - 1. With a single
  // digit there is no point in the text, and nothing is appended after the first digit.
  const auto scientific = [&](int count, std::string& digits, int& exponent) {
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, count - 1);
    const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    const size_t ePos = text.find('e');
    digits.assign(1, text[0]);
    if (ePos > 1) digits.append(text.substr(2, ePos - 2));
    exponent = std::stoi(std::string(text.substr(ePos + 1)));
  };
  // An exact tie: the digits beyond `precision` are one half exactly. A double's exact decimal
  // expansion has at most 767 significant digits; a short look first, the whole only when needed.
  const auto isTie = [&](int count) {
    std::string all;
    int e = 0;
    scientific(count, all, e);
    const std::string_view rest = std::string_view(all).substr(static_cast<size_t>(precision));
    return rest.front() == '5' && rest.find_first_not_of('0', 1) == std::string_view::npos;
  };
  std::string digits;
  int exponent = 0;
  // The second test runs only if the first finds a tie. Ties are then rounded by hand, since
  // to_chars need not round a half away from zero: the single 4194304.5 has the digits 41943045
  // and must give 4194305.
  if (isTie(precision + 25) && isTie(780)) {
    // One digit more than wanted is exact here, because only zeros follow the 5; dropping the 5
    // leaves the digits to be raised.
    scientific(precision + 1, digits, exponent);
    digits.pop_back();
    int i = precision - 1;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++digits[static_cast<size_t>(i)];
    } else {
      // All digits were nines: 999999999999999.5 at 15 digits becomes a 1 with zeros and exponent
      // 15, which is written "1E+15".
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  } else {
    scientific(precision, digits, exponent);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // For a value below 1 this counts the places plain notation would need: 5.6789E-05 needs 4 zeros
  // and 5 digits, so 9. One thirtieth needs 1 zero and 15 digits, so 16, and at precision 15 takes
  // the exponent form.
  const int places = exponent < 0 ? -exponent - 1 + static_cast<int>(digits.size()) : 0;
  if (exponent >= precision || places > precision) {
    out += digits[0];
    if (digits.size() > 1) out.append(".").append(digits, 1);
    const int e = std::abs(exponent);
    out.append(exponent < 0 ? "E-" : "E+");
    // The exponent has at least two digits; one of three digits is written in full.
    if (e < 10) out += '0';
    out.append(std::to_string(e));
  } else if (exponent < 0) {
    out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  } else {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      // Zeros dropped from the end come back in the whole part: 1500 has the digits "15" and
      // exponent 3, so two zeros are added.
      out.append(digits).append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole).append(".").append(digits, whole);
    }
  }
  return out;
}

}  // namespace

std::string CStr(double value) { return GeneralNumber(value, 15); }

// Widening a float to double is exact, so the ties are judged on the single's own value.
std::string CStrSingle(float value) { return GeneralNumber(value, 7); }

std::string FormatDecimals(double v, int decimals) {
  v = std::fabs(v);
  if (!std::isfinite(v)) return std::to_string(v);
  char buf[64];
  *std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific, 14).ptr = '\0';  // d.dddddddddddddde+XX
  std::string digits;
  for (const char* p = buf; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
  // digits are d1 d2 ... d15, value = 0.d1d2... * 10^(exp10 + 1)
  int intDigits = exp10 + 1;
  // With 2 decimals, 1234.5678 has 4 whole digits and keeps 6; the seventh digit, 7, rounds
  // "123456" up to "123457", and the result is "1234.57".
  int keep = intDigits + decimals;  // digits that stay
  // The first dropped place lies before the first digit, so the value rounds to zero: 0.0004 with
  // 2 decimals has keep -1 and gives "0.00".
  if (keep < 0) {
    digits = "0";
    intDigits = 1;
  } else if (keep < static_cast<int>(digits.size())) {
    bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      int i = keep - 1;
      for (; i >= 0 && digits[static_cast<size_t>(i)] == '9'; --i) digits[static_cast<size_t>(i)] = '0';
      if (i >= 0) ++digits[static_cast<size_t>(i)];
      else {
        // The carry ran past the first digit, so the whole part grows by one: 9.99 with 1 decimal
        // gives "10.0". This also serves keep 0, where no digit is left: 0.006 with 2 decimals
        // gives "0.01".
        digits.insert(digits.begin(), '1');
        ++intDigits;
      }
    }
  }
  // Place the point.
  while (static_cast<int>(digits.size()) < intDigits + decimals) digits += '0';
  std::string intPart, frac;
  if (intDigits <= 0) {
    intPart = "0";
    // Restores the zeros between the point and the first digit: 0.05 has intDigits -1 and needs
    // one.
    frac = std::string(static_cast<size_t>(-intDigits), '0') + digits;
  } else {
    intPart = digits.substr(0, static_cast<size_t>(intDigits));
    frac = digits.substr(static_cast<size_t>(intDigits));
  }
  frac.resize(static_cast<size_t>(decimals), '0');
  size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  return decimals > 0 ? intPart + "." + frac : intPart;
}

}  // namespace qm
