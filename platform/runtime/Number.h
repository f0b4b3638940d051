#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Number semantics of the original runtime. The number format is the US one: "." decimal point,
// "," thousands separator.
namespace qm {

// The leading number of a text: blanks, tabs and line feeds anywhere are skipped; an optional sign,
// digits, at most one "." and an optional exponent (E or D, optional sign, digits), or "&H" hex /
// "&O" octal digits (16-bit when they fit, else 32-bit, both signed: "&HFFFF" is -1). Reading stops
// at the first character that cannot continue the number; no number gives 0. A value beyond the
// double range raises error 6 "Overflow".
double Val(std::string_view text);

// The text as a whole (blanks at both ends aside) read as one number: optional sign, digits with
// "," thousands separators, optional "." fraction, optional exponent; or "&H" / "&O" notation.
// Empty when it is not one number (or out of range).
std::optional<double> ParseNumber(std::string_view text);
bool IsNumeric(std::string_view text);
// ParseNumber, raising error 13 "Type mismatch" when the text is not numeric.
double CDbl(std::string_view text);

// Round to the nearest whole number, a value exactly halfway to the even neighbour.
double RoundHalfEven(double value);
// Integer conversions with that rounding; a result outside the type's range (or NaN) raises error
// 6 "Overflow".
int32_t CLng(double value);
int16_t CInt(double value);
int32_t CLng(std::string_view text);
int16_t CInt(std::string_view text);

// The text of a number as the runtime writes it: 15 significant digits for double precision, 7 for
// single, an exact tie at the last digit rounded away from zero, no thousands separators; plain
// digits while they need at most that many places after the point ("0.000056789",
// "0.00000000001"), else the exponent form ("3.33333333333333E-02", "1E-16"), which also writes
// values from 1E15 (1E7 for single) on ("1E+15").
std::string CStr(double value);
std::string CStrSingle(float value);

// |value| with exactly `decimals` places and at least one digit before the point, as Format's
// "0.000" patterns write it: rounded on the value's 15 significant decimal digits, a half away from
// zero (10000.499999999998, which is 10000.5 in 15 digits, gives 10001). No sign, no grouping.
std::string FormatDecimals(double value, int decimals);

}  // namespace qm
