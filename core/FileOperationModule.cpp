/*
 * Holds the last file error in one record for the whole program and supplies text helpers for
 * paths, temporary names and forbidden characters. A helper that catches a failure stores it with
 * its own name in front of the source; a caller then reads the record or throws it again as an
 * Error. The path functions work on the text alone and never look at the disk.
 */
#include "core/FileOperationModule.h"

#include <algorithm>
#include <mutex>
#include <random>

#include "platform/runtime/Text.h"

namespace qm {
namespace {

// Never destroyed: objects released at exit (the database access object among them) still store
// their last file error here.
FileOpError& Record() {
  static FileOpError& record = *new FileOpError;
  return record;
}

std::string Slashed(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

}  // namespace

std::string FileExistsTimeoutDescription(int64_t milliseconds) {
  return std::string(kMsgFileExistsTimeoutHead) + std::to_string(milliseconds) + std::string(kMsgFileExistsTimeoutTail);
}

void ClearFileOpError() { Record() = FileOpError{}; }

void GetFileOpError(int32_t& number, std::string& source, std::string& description) {
  const FileOpError& r = Record();
  number = r.ErrNumber;
  source = r.ErrSource;
  description = r.ErrDescription;
}

FileOpError GetFileOpError() { return Record(); }

void RaiseFileOpError() {
  const FileOpError& r = Record();
  if (r.ErrNumber != 0) throw Error(r.ErrNumber, r.ErrSource, r.ErrDescription);
}

void SetFileOpError(const FileOpError& error) {
  if (error.ErrNumber == 0) ClearFileOpError();
  else Record() = error;
}

void StoreFileOpError(std::string_view procedure, const Error& e, int line) {
  Record() = FileOpError{e.Number(), ChainSource(procedure, line, e.Source()), e.Description()};
}

void StoreCaughtFileOpError(std::string_view procedure, int line) { StoreFileOpError(procedure, CurrentError(), line); }

std::string GetTempNameA() {
  try {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    uint64_t n;
    {
      // The engine is shared by all callers, so the lock covers the draw; the digits are then made
      // from the local copy.
      std::lock_guard lock(mutex);
      n = engine();
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name = "rad";
    // Ten hex digits use the low 40 bits, lowest digit first: a number ending in 2F gives a name
    // starting with "radF2".
    for (int i = 0; i < 10; ++i, n >>= 4) name += kHex[n & 0xF];
    return name + ".tmp";
  } catch (...) {
    return {};
  }
}

std::string GetTempBaseName() { return GetFileBaseName(GetTempNameA()); }

std::string GetFileFolder(std::string_view path) {
  std::string s = Slashed(path);
  // A drive on its own ("C:" or "C:\", any one character before the colon) is its root.
  if (!s.empty()) {
    size_t pos = 0;
    // Steps over one whole character, so a multi-byte first character still counts as one.
    NextCodePoint(s, pos);
    const std::string_view rest = std::string_view(s).substr(pos);
    if (rest == ":" || rest == ":\\") return AddBackslash(s);
  }
  if (s.find('\\') == std::string::npos) return {};
  // A closing backslash does not count as a separator: "C:\a\b\" and "C:\a\b" both give "C:\a\".
  if (s.back() == '\\') s.pop_back();
  const size_t last = s.rfind('\\');
  if (last == std::string::npos) return {};
  return s.substr(0, last + 1);
}

std::string GetFileName(std::string_view path) {
  const std::string s = Slashed(path);
  const size_t last = s.rfind('\\');
  return last == std::string::npos ? s : s.substr(last + 1);
}

std::string GetFileBaseName(std::string_view path) {
  std::string name = GetFileName(path);
  // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".ini" gives an empty name.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string GetFileExtension(std::string_view path) {
  const std::string name = GetFileName(path);
  const size_t dot = name.rfind('.');
  // A name without a dot and one ending in a dot both give an empty extension.
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string AddBackslash(std::string_view path) {
  // An empty or blank path comes back unchanged: a lone backslash would turn "no folder" into the
  // root. It also keeps back() below off an empty string.
  if (path.find_first_not_of(' ') == std::string_view::npos) return std::string(path);
  std::string s = Slashed(path);
  if (s.back() != '\\') s += '\\';
  return s;
}

std::string AddQuotes(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 2);
  s += '"';
  s += text;
  s += '"';
  return s;
}

bool HasSpecialChars(std::string_view text, std::string& forbidden, bool allowBlank, std::string_view extra) {
  try {
    if (text.empty()) return false;
    std::string set = "\\/:*?\"<>|";
    if (!allowBlank) set += ' ';
    set += extra;
    // Set before the scan, so the caller gets the set whether or not a character is found.
    forbidden = set;
    // Compare whole characters so that a multi-byte extra character matches only itself.
    std::vector<char32_t> chars;
    for (size_t pos = 0; pos < set.size();) chars.push_back(NextCodePoint(set, pos));
    for (size_t pos = 0; pos < text.size();) {
      const char32_t c = NextCodePoint(text, pos);
      if (std::find(chars.begin(), chars.end(), c) != chars.end()) return true;
    }
    return false;
  }
  QM_RETHROW("HasSpecialChars")
}

}  // namespace qm
