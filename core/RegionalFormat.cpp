/*
 * Converts numbers to text and back with the user's decimal separator. The runtime's functions
 * work with a point, so output is formatted first and its point replaced afterwards, while input
 * is rebuilt with a point before it is parsed. The separators are fetched from the registry on
 * each call, so a changed setting counts from the next call on.
 */
#include "core/RegionalFormat.h"

#include <cctype>
#include <cmath>
#include <variant>

#include "core/RegistryModule.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

std::string Setting(const char* name, const char* fallback) {
  RegValue v = GetRegValue(HKEY_CURRENT_USER, kInternationalKey, name, "", true);
  // A setting stored as a number or as bytes holds no text here and gives the fallback, just like
  // an empty one.
  const std::string* text = std::get_if<std::string>(&v);
  if (!text || text->empty()) return fallback;
  return *text;
}

std::string WithSeparator(std::string text, const std::string& separator) {
  if (separator == ".") return text;
  size_t dot = text.find('.');
  if (dot != std::string::npos) text.replace(dot, 1, separator);
  return text;
}

}  // namespace

std::string GetDecimalSeparator() {
  std::string s = Setting("sDecimal", ".");
  return TrimSpaces(s).empty() ? "." : s;
}

std::string GetThousandSeparator() { return Setting("sThousand", ","); }

std::string LocaleNumberText(double value) { return WithSeparator(CStr(value), GetDecimalSeparator()); }

std::string LocaleFixedText(double value, int decimals) {
  std::string text = WithSeparator(FormatDecimals(value, decimals), GetDecimalSeparator());
  // The minus is added only if a digit other than 0 is left after rounding: -0.004 with two places
  // gives "0.00", not "-0.00".
  if (value < 0 && FormatDecimals(value, decimals).find_first_not_of("0.") != std::string::npos)
    text.insert(text.begin(), '-');
  return text;
}

std::optional<double> ParseLocaleNumber(std::string_view input) {
  const std::string text(TrimSpaces(input));
  const std::string decimal = GetDecimalSeparator();
  std::string dotted;  // the text in the runtime's own format
  size_t i = 0;
  auto digit = [&](size_t at) { return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) dotted += text[i++];
  size_t digits = 0;
  while (digit(i)) dotted += text[i++], ++digits;
  if (text.compare(i, decimal.size(), decimal) == 0) {
    dotted += '.';
    i += decimal.size();
    while (digit(i)) dotted += text[i++], ++digits;
  }
  // Digits on both sides of the separator count together, so "5" or ",5" gets past this test, but
  // a lone sign or separator does not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    dotted += 'E';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) dotted += text[i++];
    if (!digit(i)) return std::nullopt;
    while (digit(i)) dotted += text[i++];
  }
  // Anything left over refuses the text. With "," as separator, "1.234,5" stops at the point after
  // the 1.
  if (i != text.size()) return std::nullopt;
  std::optional<double> value = ParseNumber(dotted);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // What the option readers will make of the stored text.
  std::string stored = text;
  for (char& c : stored)
    if (c == ',') c = '.';
  // With "," as separator, "1,5" reads back as 1.5 and is accepted. With "'" as separator, "1'5"
  // would not read back as 1.5 and is refused.
  std::optional<double> readBack = ParseNumber(stored);
  if (!readBack || *readBack != *value) return std::nullopt;
  return value;
}

}  // namespace qm
