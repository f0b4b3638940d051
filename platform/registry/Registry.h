#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The registry stand-in: one store per computer of the site, <site>/registry/<NAME>.reg, a
// readable text in the manner of a .reg export:
//
//   ; Quellmark registry store
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Product]
//   @="the key's default value"
//   "Path"="C:\\Program Files\\Product"          REG_SZ (escapes \\ \" \n \r \t \0)
//   "Home"=expand:"%USERPROFILE%\\x"             REG_EXPAND_SZ
//   "Shares"=multi:"a","b"                       REG_MULTI_SZ
//   "Count"=dword:0000000c                       REG_DWORD
//   "Blob"=hex:01,ff                             REG_BINARY
//   "Other"=hex(5):00,00,00,0c                   any type as raw bytes
//
// Key and value names compare without regard to case; sub-keys are kept in alphabetical order,
// values in the order they were first written. Every call reads the store as it is on disk; a
// write takes an exclusive lock (<store>.lock), rewrites the whole store into a new file and
// renames it over the old one, so readers see either the old or the new store, never a mix.
//
// This computer is named by site.ini [Computer] Name (else COMPUTERNAME, else the host name).
// Another computer is reachable when site.ini [Servers] lists it as "reachable"; only its
// HKEY_LOCAL_MACHINE can be connected, as on Windows.
namespace qm::registry {

inline constexpr uint32_t kClassesRoot = 0x80000000;
inline constexpr uint32_t kCurrentUser = 0x80000001;
inline constexpr uint32_t kLocalMachine = 0x80000002;

// Value types.
enum : uint32_t {
  kNone = 0,
  kSz = 1,
  kExpandSz = 2,
  kBinary = 3,
  kDword = 4,
  kDwordBigEndian = 5,
  kLink = 6,
  kMultiSz = 7,
  kResourceList = 8,
  kFullResourceDescriptor = 9,
  kResourceRequirementsList = 10,
  kQword = 11,
};

enum class Status {
  kOk,
  kNotFound,     // key or value missing
  kUnreachable,  // the computer cannot be connected
  kInvalid,      // unknown root, root not available remotely, malformed key path or name
  kFailed,       // the store cannot be read (damaged) or written
};

// A value: its name ("" for the key's default value), type and data bytes. Text types hold UTF-8
// with their terminators: REG_SZ "abc" is "abc\0", REG_MULTI_SZ a, b is "a\0b\0\0".
struct Value {
  std::string name;
  uint32_t type = kNone;
  std::string data;
};

// Builders of the data of the usual types.
Value SzValue(std::string name, std::string_view text, uint32_t type = kSz);
Value DwordValue(std::string name, uint32_t number);
Value MultiSzValue(std::string name, const std::vector<std::string>& items);

// The name of this computer, and the store file of a computer ("" or blank = this computer).
std::string LocalComputerName();
std::filesystem::path StorePath(std::string_view computer);

// kOk when the root can be connected on the computer.
Status Connect(uint32_t root, std::string_view computer);

// keyPath is the path below the root with "\" between the levels; "" is the root itself.
Status OpenKey(uint32_t root, std::string_view keyPath, std::string_view computer);
// Creates the key with every missing level; kOk also when it existed.
Status CreateKey(uint32_t root, std::string_view keyPath, std::string_view computer);
Status QueryValue(uint32_t root, std::string_view keyPath, std::string_view computer, std::string_view name,
                  Value& out);
// Writes (adds or replaces) a value of an existing key.
Status SetValue(uint32_t root, std::string_view keyPath, std::string_view computer, const Value& value);
// Direct sub-key names in alphabetical order; values in their order.
Status EnumSubKeys(uint32_t root, std::string_view keyPath, std::string_view computer, std::vector<std::string>& names);
Status EnumValues(uint32_t root, std::string_view keyPath, std::string_view computer, std::vector<Value>& values);

}  // namespace qm::registry
