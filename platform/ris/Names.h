#pragma once
#include <string>
#include <string_view>
#include <vector>

// Names that go into a RIS command line or statement (schemas, tables, users): a letter or "_",
// then letters, digits and "_", at most kMaxNameLength characters. Anything else is refused
// before it reaches a tool, so a name can never add words or statements.
namespace qm::ris {

inline constexpr size_t kMaxNameLength = 64;

bool IsIdentifier(std::string_view name);

// Raises own error (number 1) with source `source` when the name is not an identifier:
// "%0% name '%1%' is not allowed (letters, digits and '_' only, starting with a letter or '_')".
// `what` is "Schema", "Table", "User" ...
void CheckIdentifier(std::string_view name, std::string_view what, std::string_view source);

// The 79-column error box of the RIS tools: a border of "*", a line "* RIS Error: <code> ... *",
// the message lines (wrapped), a border, and an empty line. Every line ends with `lineEnd`.
std::string ErrorBox(std::string_view code, std::string_view message, std::string_view lineEnd = "\r\n");
inline constexpr size_t kBoxWidth = 79;

// Writes a file only its owner can read or write (0600, also when it existed), for inputs that
// may hold passwords. Raises qm::Error on failure.
void WritePrivateFile(const std::string& hostPath, std::string_view bytes);

}  // namespace qm::ris
