#pragma once
#include <optional>
#include <string>
#include <string_view>

// A text stored in a column declared char(n), character(n) or varchar(n) must fit its n
// characters (counted in the code page of the dump); SQLite itself does not hold it to that width.
namespace qm::ristool {

// False, with the reason in `why`, when `value` is longer than the width `type` declares.
bool FitsDeclaredWidth(std::string_view type, std::string_view value, std::string& why);
// The same with the width of `type` looked up once (ris::DeclaredCharWidth).
bool FitsDeclaredWidth(std::optional<size_t> width, std::string_view type, std::string_view value, std::string& why);

}  // namespace qm::ristool
