#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Registry access of the system, on this computer ("" or blank) or on another one. No operation
// raises or shows anything; each reports failure through its result.
namespace qm {

// The predefined roots as their 32-bit handle values.
inline constexpr int32_t HKEY_CURRENT_USER = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t HKEY_LOCAL_MACHINE = static_cast<int32_t>(0x80000002u);

// A value read: text (also the empty text of every failure), byte array, or a 32-bit integer.
using RegValue = std::variant<std::string, std::vector<uint8_t>, int32_t>;

// True when the key can be opened for querying values.
bool IsRegKeyExists(int32_t root, std::string_view keyPath, std::string_view computer = "");

// Text types: the stored text with every NUL (terminators too) turned into ";", or with
// firstStringOnly only the text before the first NUL; trimmed of blanks either way.
// REG_BINARY: the bytes followed by one zero byte. REG_DWORD and REG_DWORD_BIG_ENDIAN: the four
// bytes read little-endian. Missing value, other types and failures: "".
RegValue GetRegValue(int32_t root, std::string_view keyPath, std::string_view valueName, std::string_view computer = "",
                     bool firstStringOnly = false);

// Writes a number, or a text that reads as one and holds fewer than two ".", as REG_DWORD (rounded
// half to even; beyond the 32-bit range fails); any other text, trimmed, as REG_SZ. Creates the
// key first when it is missing.
bool SetRegValue(int32_t root, std::string_view keyPath, std::string_view valueName, std::string_view value,
                 std::string_view computer = "");
bool SetRegValue(int32_t root, std::string_view keyPath, std::string_view valueName, double value,
                 std::string_view computer = "");

// True when the key exists afterwards (created with every missing level).
bool CreateRegKey(int32_t root, std::string_view keyPath, std::string_view computer = "");

// Names of the direct sub-keys (alphabetical) or of the values (in their order). Nothing found:
// one empty element; failure (unreachable computer, missing key): an empty vector (upper bound -1).
std::vector<std::string> GetRegSubKeys(int32_t root, std::string_view keyPath, std::string_view computer = "");
std::vector<std::string> GetRegValueNames(int32_t root, std::string_view keyPath, std::string_view computer = "");

}  // namespace qm
