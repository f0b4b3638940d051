#pragma once
#include <optional>
#include <string>
#include <string_view>

// The user's number format: the regional settings of the current user (HKEY_CURRENT_USER
// "Control Panel\International", "sDecimal" and "sThousand"), read at every call. Texts the user
// types and sees are in this format; the option files may hold its decimal comma, which every
// reader turns into "." before converting.
namespace qm {

inline constexpr const char* kInternationalKey = "Control Panel\\International";

// The decimal separator ("." when the setting is missing or blank) and the grouping separator
// ("," when missing; it may be a blank).
std::string GetDecimalSeparator();
std::string GetThousandSeparator();

// The number as the runtime writes it (CStr: up to 15 significant digits, no trailing zeros, no
// grouping) with the user's decimal separator.
std::string LocaleNumberText(double value);
// The number with exactly `decimals` places (Format's "0.000" for 3), the user's decimal separator,
// no grouping.
std::string LocaleFixedText(double value, int decimals);

// A whole text (blanks at both ends aside) read as one number in the user's format: an optional
// sign, digits with at most one decimal separator, an optional exponent (E, optional sign, digits).
// Grouping separators are refused, and so is a text that the readers of the option files (","
// read as ".") would read as another number. Empty when it is not such a number.
std::optional<double> ParseLocaleNumber(std::string_view text);

}  // namespace qm
