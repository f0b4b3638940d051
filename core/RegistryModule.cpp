/*
 * Puts a simpler face on the registry layer: its status codes become false, an empty text or an
 * empty vector. Reading picks the result's form from the stored type, and writing first makes sure
 * that the key exists, then stores a 32-bit number or a text. The text form of SetRegValue hands
 * texts that read as numbers to the same helper as the numeric form, so both round and fail alike.
 */
#include "core/RegistryModule.h"

#include <cmath>
#include <optional>

#include "platform/registry/Registry.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

namespace reg = qm::registry;

// The terminator takes one place, so the longest name that is listed has 1999 characters.
constexpr size_t kNameBuffer = 2000;  // characters per enumerated name, terminator included
constexpr size_t kDataBuffer = 2000;  // bytes of data per enumerated value

// The public root constants are signed; the cast gives the registry layer the same bits unsigned.
uint32_t Root(int32_t root) { return static_cast<uint32_t>(root); }

bool IsTextType(uint32_t type) {
  switch (type) {
    case reg::kSz:
    case reg::kExpandSz:
    case reg::kLink:
    case reg::kMultiSz:
    case reg::kResourceList:
    case reg::kFullResourceDescriptor:
    case reg::kResourceRequirementsList: return true;
    default: return false;
  }
}

// Collects enumerated names: the first name fills the initial empty element, an empty name only
// gets an element of its own when the last one is taken.
void AddName(std::vector<std::string>& names, const std::string& name) {
  // The list must not be empty here, because back() needs an element; both callers start it with
  // one empty name.
  if (names.back().empty()) names.back() = name;
  else names.push_back(name);
}

bool WriteDword(int32_t root, std::string_view keyPath, std::string_view valueName, double number,
                std::string_view computer) {
  int32_t n = 0;
  try {
    // CLng raises an error for a number that does not fit, and the catch turns it into a plain
    // false.
    n = CLng(number);
  } catch (...) {
    return false;  // beyond the 32-bit range
  }
  // A negative number keeps its bits: -1 is stored as 0xFFFFFFFF, and GetRegValue reads it back as
  // -1.
  return reg::SetValue(Root(root), keyPath, computer,
                       reg::DwordValue(std::string(valueName), static_cast<uint32_t>(n))) == reg::Status::kOk;
}

}  // namespace

bool IsRegKeyExists(int32_t root, std::string_view keyPath, std::string_view computer) {
  return reg::OpenKey(Root(root), keyPath, computer) == reg::Status::kOk;
}

RegValue GetRegValue(int32_t root, std::string_view keyPath, std::string_view valueName, std::string_view computer,
                     bool firstStringOnly) {
  reg::Value v;
  if (reg::QueryValue(Root(root), keyPath, computer, valueName, v) != reg::Status::kOk) return std::string();
  if (IsTextType(v.type)) {
    std::string text = v.data;
    if (firstStringOnly) {
      // Without a NUL, find returns npos and substr keeps the whole text.
      text = text.substr(0, text.find('\0'));
    } else {
      // Terminators are replaced as well: "a" and "b", each ended by a NUL and followed by a
      // closing one, read as "a;b;;".
      for (char& c : text)
        if (c == '\0') c = ';';
    }
    return std::string(TrimSpaces(text));
  }
  if (v.type == reg::kBinary) {
    std::vector<uint8_t> bytes(v.data.begin(), v.data.end());
    // The array is one byte longer than the stored data, so empty data still gives one element.
    bytes.push_back(0);
    return bytes;
  }
  if (v.type == reg::kDword || v.type == reg::kDwordBigEndian) {
    uint32_t n = 0;
    // The bytes 10 27 00 00 (hex) give 10000. Missing bytes count as 0, and the cast to unsigned
    // char keeps bytes from 80 up from spilling into the higher ones.
    for (size_t i = 0; i < 4 && i < v.data.size(); ++i)
      n |= static_cast<uint32_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
    return static_cast<int32_t>(n);
  }
  return std::string();
}

bool SetRegValue(int32_t root, std::string_view keyPath, std::string_view valueName, std::string_view value,
                 std::string_view computer) {
  if (!CreateRegKey(root, keyPath, computer)) return false;
  // Two or more points mark a text such as "08.05.02", which stays a text. "42" is stored as the
  // number 42 and "1.5" as 2. A number that is too large makes the call fail; it is not stored as
  // text instead.
  if (!Like(value, "*.*.*")) {
    if (std::optional<double> number = ParseNumber(value))
      return WriteDword(root, keyPath, valueName, *number, computer);
  }
  return reg::SetValue(Root(root), keyPath, computer,
                       reg::SzValue(std::string(valueName), std::string(TrimSpaces(value)))) == reg::Status::kOk;
}

bool SetRegValue(int32_t root, std::string_view keyPath, std::string_view valueName, double value,
                 std::string_view computer) {
  if (!CreateRegKey(root, keyPath, computer)) return false;
  return WriteDword(root, keyPath, valueName, value, computer);
}

bool CreateRegKey(int32_t root, std::string_view keyPath, std::string_view computer) {
  // A key that can be opened already is left as it is.
  if (IsRegKeyExists(root, keyPath, computer)) return true;
  return reg::CreateKey(Root(root), keyPath, computer) == reg::Status::kOk;
}

std::vector<std::string> GetRegSubKeys(int32_t root, std::string_view keyPath, std::string_view computer) {
  std::vector<std::string> subkeys;
  if (reg::EnumSubKeys(Root(root), keyPath, computer, subkeys) != reg::Status::kOk) return {};
  // The one empty element tells "no sub-keys" apart from a failure, which returns a vector without
  // elements.
  std::vector<std::string> names{""};
  for (const auto& name : subkeys) {
    // An over-long name ends the listing, so shorter names after it are left out too.
    if (name.size() >= kNameBuffer) break;
    AddName(names, name);
  }
  return names;
}

std::vector<std::string> GetRegValueNames(int32_t root, std::string_view keyPath, std::string_view computer) {
  std::vector<reg::Value> values;
  if (reg::EnumValues(Root(root), keyPath, computer, values) != reg::Status::kOk) return {};
  std::vector<std::string> names{""};
  for (const auto& v : values) {
    // The enumeration reads each value's data too and stops at the first that does not fit.
    if (v.name.size() >= kNameBuffer || v.data.size() > kDataBuffer) break;
    AddName(names, v.name);
  }
  return names;
}

}  // namespace qm
