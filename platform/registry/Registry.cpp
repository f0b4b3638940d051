/*
 * Keeps a registry as one text file per computer; no store stays in memory between calls. A query
 * goes through Locate, which checks root and computer and splits the key path; Load and Parse then
 * build a whole Store, in which Find and FindValue look up the key and value. A change runs as a
 * callback inside Modify, which holds the lock from before the load until after the save, so that
 * two writers cannot lose each other's changes. Serialise and Parse are two halves of one format:
 * a change to Quote, Hex or DataText needs its counterpart in ParseQuoted, ParseHexBytes or
 * ParseData.
 */
#include "platform/registry/Registry.h"

#include "platform/fs/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"

namespace qm::registry {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kHeader = "; Quellmark registry store";
constexpr std::string_view kCurrentUserName = "HKEY_CURRENT_USER";
constexpr std::string_view kLocalMachineName = "HKEY_LOCAL_MACHINE";

// A key owns its sub-keys through pointers, so a Key* stays valid while other keys are added. The
// name keeps the spelling of its creation; the map holds the folded one. A Value* is good only
// until `values` grows.
struct Key {
  std::string name;
  std::vector<Value> values;
  std::map<std::string, std::unique_ptr<Key>> subkeys;  // by upper-case name: alphabetical
};

// Both roots exist from the start, so an empty key path is found even in an empty store. Root
// takes whatever is not kCurrentUser for the local machine, which is why Resolve has to check the
// root first.
struct Store {
  Key currentUser{std::string(kCurrentUserName), {}, {}};
  Key localMachine{std::string(kLocalMachineName), {}, {}};
  Key* Root(uint32_t root) { return root == kCurrentUser ? &currentUser : &localMachine; }
};

std::string_view Trim(std::string_view s) { return TrimChars(s, " \t\r"); }

// A computer name that may name a store file.
bool IsComputerName(std::string_view s) {
  // The name becomes a file name in StorePath. The characters allowed below include no path
  // separator, and a leading dot is refused, so it stays one plain name.
  if (s.empty() || s.size() > 63 || s.front() == '.' || s.front() == '-') return false;
  for (char c : s) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The levels of a key path; false for an empty or over-long level or a control character.
bool SplitPath(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  // No levels at all stand for the root itself: Find and Create then return the key they were
  // given.
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t p = path.find('\\', start);
    std::string_view part = path.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start);
    // An empty part comes from a leading, doubled or trailing backslash: "Software\" ends with a
    // part of no characters and is refused.
    if (part.empty() || part.size() > 255) return false;
    // Key names are written unescaped in the "[path]" line, so a line break in one would damage
    // the store for the next Parse.
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20) return false;
    parts.emplace_back(part);
    if (p == std::string_view::npos) return true;
    start = p + 1;
  }
}

// Stops with nullptr at the first missing level and creates nothing. The result points into the
// caller's Store and ends with it.
Key* Find(Key* key, const std::vector<std::string>& parts) {
  for (const auto& part : parts) {
    auto it = key->subkeys.find(UCase(part));
    if (it == key->subkeys.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

// Existing levels keep their spelling. `created` is set when at least one level was new and is
// otherwise left alone, so the caller must start it at false.
Key* Create(Key* key, const std::vector<std::string>& parts, bool* created = nullptr) {
  for (const auto& part : parts) {
    // The map lookup inserts an empty pointer for an unknown name; that null is what marks the
    // level as new.
    auto& slot = key->subkeys[UCase(part)];
    if (!slot) {
      slot = std::make_unique<Key>();
      slot->name = part;
      if (created) *created = true;
    }
    key = slot.get();
  }
  return key;
}

// The empty name finds the default value of the key. The pointer must not be kept across a
// push_back on `values`.
Value* FindValue(Key* key, std::string_view name) {
  for (auto& v : key->values)
    if (EqualsNoCase(v.name, name)) return &v;
  return nullptr;
}

// ---- text form -------------------------------------------------------------------------------

std::string Quote(std::string_view s) {
  // Line breaks must be escaped because Parse splits the store into lines before it looks at
  // quotes. Other control bytes become \x and two digits, such as \x01; bytes from 0x80 up pass
  // unchanged, which keeps UTF-8 readable.
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // Where char is signed, UTF-8 bytes are negative; without the cast they would count as
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string Hex(std::string_view data) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(data[i]));
    if (i) out += ',';
    out += buf;
  }
  return out;
}

// The items of REG_MULTI_SZ data when it has the plain form (non-empty items, final NUL).
bool MultiItems(const std::string& data, std::vector<std::string>& items) {
  items.clear();
  // One lone NUL is the empty list, as MultiSzValue builds it from no items.
  if (data == std::string(1, '\0')) return true;
  if (data.size() < 3 || data.compare(data.size() - 2, 2, std::string(2, '\0')) != 0) return false;
  size_t start = 0;
  // The last NUL closes the list and is not an item: for "a\0b\0\0" the items start at 0 and 2,
  // then start is 4, size - 1, and the loop ends.
  while (start < data.size() - 1) {
    size_t nul = data.find('\0', start);
    // An empty item inside the list has no "multi:" form, since ParseData refuses it; the caller
    // then writes raw bytes.
    if (nul == start) return false;
    items.push_back(data.substr(start, nul - start));
    start = nul + 1;
  }
  return true;
}

// Picks a readable form only where ParseData rebuilds the same bytes from it. Data that does not
// suit its type, such as a REG_SZ without final NUL or a REG_DWORD of three bytes, falls through
// to the raw form, so nothing is lost.
std::string DataText(const Value& v) {
  const std::string& d = v.data;
  bool terminated = !d.empty() && d.back() == '\0';
  std::vector<std::string> items;
  if (v.type == kSz && terminated) return Quote(std::string_view(d).substr(0, d.size() - 1));
  if (v.type == kExpandSz && terminated) return "expand:" + Quote(std::string_view(d).substr(0, d.size() - 1));
  if (v.type == kMultiSz && MultiItems(d, items)) {
    std::string out = "multi:";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + Quote(items[i]);
    return out;
  }
  if (v.type == kDword && d.size() == 4) {
    uint32_t n = 0;
    // The bytes lie lowest first, so the loop starts at the highest: 0c 00 00 00 gives 0x0000000c.
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(d[static_cast<size_t>(i)]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", n);
    return buf;
  }
  if (v.type == kBinary) return "hex:" + Hex(d);
  char buf[24];
  // The type number is hexadecimal too: type 11 is written as "hex(b):".
  std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
  return buf + Hex(d);
}

// A root without values needs no header line, but a sub-key gets one even when empty; otherwise it
// would be gone at the next load.
void WriteKey(const Key& key, const std::string& path, bool isRoot, std::string& out) {
  if (!isRoot || !key.values.empty()) {
    out += "\n[" + path + "]\n";
    for (const auto& v : key.values)
      out += (v.name.empty() ? std::string("@") : Quote(v.name)) + "=" + DataText(v) + "\n";
  }
  for (const auto& [upper, sub] : key.subkeys) WriteKey(*sub, path + "\\" + sub->name, false, out);
}

// The first line starts with ";" and is skipped by Parse. Parse keeps no comments, so lines of
// that kind added by hand disappear at the next save.
std::string Serialise(const Store& s) {
  std::string out(kHeader);
  out += "\n";
  WriteKey(s.currentUser, std::string(kCurrentUserName), true, out);
  WriteKey(s.localMachine, std::string(kLocalMachineName), true, out);
  return out;
}

// Reads a quoted text at s[pos] (which is '"'); advances pos past the closing quote.
bool ParseQuoted(std::string_view s, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= s.size() || s[pos] != '"') return false;
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++pos >= s.size()) return false;
    switch (s[pos]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case 'x': {
        // pos stands on the "x"; both digits must still lie inside the text.
        if (pos + 2 >= s.size()) return false;
        char* end = nullptr;
        std::string hex(s.substr(pos + 1, 2));
        long v = std::strtol(hex.c_str(), &end, 16);
        if (*end) return false;
        out += static_cast<char>(v);
        // This leaves pos on the second digit; the loop's own ++pos steps past it.
        pos += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

bool ParseHexBytes(std::string_view s, std::string& out) {
  out.clear();
  s = Trim(s);
  if (s.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    std::string byte(Trim(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    // One digit is enough for a byte, so "c" is 0x0c. An empty item, as after the last comma of
    // "01,", makes the text invalid.
    if (byte.empty() || byte.size() > 2) return false;
    char* end = nullptr;
    long v = std::strtol(byte.c_str(), &end, 16);
    if (*end) return false;
    out += static_cast<char>(v);
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// Fills type and data and leaves the name as the caller set it. After a false return v may be half
// filled and must be dropped, as Parse does.
bool ParseData(std::string_view s, Value& v) {
  s = Trim(s);
  size_t pos = 0;
  std::string text;
  // Nothing but blanks may follow the closing quote.
  auto quotedToEnd = [&](size_t at) {
    pos = at;
    return ParseQuoted(s, pos, text) && Trim(s.substr(pos)).empty();
  };
  if (!s.empty() && s.front() == '"') {
    if (!quotedToEnd(0)) return false;
    // Puts back the terminator that DataText left out of the quotes.
    v.type = kSz, v.data = text + '\0';
    return true;
  }
  if (s.substr(0, 7) == "expand:") {
    if (!quotedToEnd(7)) return false;
    v.type = kExpandSz, v.data = text + '\0';
    return true;
  }
  if (s.substr(0, 6) == "multi:") {
    std::vector<std::string> items;
    pos = 6;
    // "multi:" with nothing behind it is the empty list. A comma must be followed by another item,
    // because ParseQuoted fails at the end of the text.
    while (pos < s.size()) {
      if (!items.empty()) {
        if (s[pos] != ',') return false;
        ++pos;
      }
      if (!ParseQuoted(s, pos, text) || text.empty()) return false;
      items.push_back(text);
    }
    v = MultiSzValue(v.name, items);
    return true;
  }
  if (s.substr(0, 6) == "dword:") {
    std::string digits(s.substr(6));
    // Eight hexadecimal digits are the most that fit in 32 bits.
    if (digits.empty() || digits.size() > 8) return false;
    char* end = nullptr;
    unsigned long n = std::strtoul(digits.c_str(), &end, 16);
    if (*end) return false;
    v = DwordValue(v.name, static_cast<uint32_t>(n));
    return true;
  }
  if (s.substr(0, 4) == "hex:") {
    v.type = kBinary;
    return ParseHexBytes(s.substr(4), v.data);
  }
  if (s.substr(0, 4) == "hex(") {
    size_t close = s.find("):");
    if (close == std::string_view::npos) return false;
    std::string t(s.substr(4, close - 4));
    char* end = nullptr;
    unsigned long type = std::strtoul(t.c_str(), &end, 16);
    if (t.empty() || *end) return false;
    v.type = static_cast<uint32_t>(type);
    return ParseHexBytes(s.substr(close + 2), v.data);
  }
  return false;
}

// The first line that cannot be understood fails the whole store. Skipping it instead would let
// the next Modify save the store without it.
bool Parse(const std::string& text, Store& store) {
  std::istringstream in(text);
  std::string raw;
  Key* current = nullptr;
  while (std::getline(in, raw)) {
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The last "]" closes the header, so a key name may contain one: "[HKEY_CURRENT_USER\a]b]"
      // names the key "a]b".
      size_t close = line.rfind(']');
      if (close == std::string_view::npos || close == 0) return false;
      std::string_view path = line.substr(1, close - 1);
      size_t sep = path.find('\\');
      std::string_view rootName = path.substr(0, sep);
      Key* root = rootName == kCurrentUserName    ? &store.currentUser
                  : rootName == kLocalMachineName ? &store.localMachine
                                                  : nullptr;
      std::vector<std::string> parts;
      if (!root || !SplitPath(sep == std::string_view::npos ? "" : path.substr(sep + 1), parts)) return false;
      // Parents need no header of their own, and a header that appears twice continues the same
      // key.
      current = Create(root, parts);
      continue;
    }
    if (!current) return false;
    Value v;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (!ParseQuoted(line, pos, v.name)) {
      return false;
    }
    std::string_view rest = Trim(line.substr(pos));
    if (rest.empty() || rest.front() != '=' || !ParseData(rest.substr(1), v)) return false;
    // A repeated name replaces the earlier value in its place, so the order of values stays.
    if (Value* old = FindValue(current, v.name)) *old = std::move(v);
    else current->values.push_back(std::move(v));
  }
  return true;
}

// ---- the store on disk -------------------------------------------------------------------------

Status Load(const fs::path& path, Store& store) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // Only a file known to be absent counts as empty. If it exists but cannot be opened, or its
    // existence cannot be told, the load fails, so that Modify does not put a nearly empty store
    // in its place.
    return fs::exists(path, ec) || ec ? Status::kFailed : Status::kOk;  // a missing store is empty
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str(), store) ? Status::kOk : Status::kFailed;
}

// Runs `change` on the store under the store's write lock and saves the store when it reports a
// change. A store that cannot be read is never overwritten.
Status Modify(const fs::path& path, const std::function<Status(Store&, bool&)>& change) {
  std::error_code ec;
  // The folder must exist before the lock file can be made in it. An error here shows when that
  // file cannot be opened.
  fs::create_directories(path.parent_path(), ec);
  // The lock is on a file of its own because saving renames a new file over the store: a lock on
  // the store itself would stay with the replaced file.
  std::string lockPath = path.string() + ".lock";
  int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return Status::kFailed;
  while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {}
  Store store;
  bool changed = false;
  // Loading must come after locking; a store read earlier could miss what another process has just
  // saved.
  Status st = Load(path, store);
  if (st == Status::kOk) st = change(store, changed);
  // A failed callback, or one that leaves `changed` false, does not touch the file.
  if (st == Status::kOk && changed && !qm::fs::ReplaceFileAtomically(path, Serialise(store), 0600))
    st = Status::kFailed;
  ::close(lock);
  return st;
}

// Checks root and computer and names the store file.
Status Resolve(uint32_t root, std::string_view computer, fs::path& store) {
  // kClassesRoot is refused here as well, since Store has just the two roots.
  if (root != kCurrentUser && root != kLocalMachine) return Status::kInvalid;
  std::string_view name = Trim(computer);
  if (name.empty()) {
    store = StorePath("");
    return Status::kOk;
  }
  if (!IsComputerName(name)) return Status::kUnreachable;
  // This computer given by name needs no entry under Servers, but is still held to kLocalMachine
  // below; both roots are open only when the computer is left blank.
  bool reachable = EqualsNoCase(name, LocalComputerName());
  if (!reachable) {
    // A setting that cannot be read counts as not reachable instead of passing the exception on.
    try {
      reachable = EqualsNoCase(Trim(site::Setting("Servers", std::string(name))), "reachable");
    } catch (...) {
      reachable = false;
    }
  }
  if (!reachable) return Status::kUnreachable;
  if (root != kLocalMachine) return Status::kInvalid;  // a remote registry offers no current user
  store = StorePath(name);
  return Status::kOk;
}

struct Target {
  Status status;
  fs::path store;
  std::vector<std::string> parts;
};

// The computer is judged before the path, so an unreachable computer is reported even when the key
// path is malformed as well.
Target Locate(uint32_t root, std::string_view keyPath, std::string_view computer) {
  Target t;
  t.status = Resolve(root, computer, t.store);
  if (t.status == Status::kOk && !SplitPath(keyPath, t.parts)) t.status = Status::kInvalid;
  return t;
}

// Reads the store and finds the key.
Status Read(uint32_t root, std::string_view keyPath, std::string_view computer, Store& store, Key*& key) {
  // The key found points into the caller's `store`, which must therefore outlive it. On kNotFound
  // the key is null.
  Target t = Locate(root, keyPath, computer);
  if (t.status != Status::kOk) return t.status;
  if (Status st = Load(t.store, store); st != Status::kOk) return st;
  key = Find(store.Root(root), t.parts);
  return key ? Status::kOk : Status::kNotFound;
}

}  // namespace

// Adds the terminator itself. One already in `text` would become part of the value and be written
// as \0.
Value SzValue(std::string name, std::string_view text, uint32_t type) {
  return Value{std::move(name), type, std::string(text) + '\0'};
}

// Lowest byte first whatever the byte order of the host: 12 becomes 0c 00 00 00, the order
// DataText expects.
Value DwordValue(std::string name, uint32_t number) {
  std::string d(4, '\0');
  for (int i = 0; i < 4; ++i) d[static_cast<size_t>(i)] = static_cast<char>((number >> (8 * i)) & 0xFF);
  return Value{std::move(name), kDword, d};
}

Value MultiSzValue(std::string name, const std::vector<std::string>& items) {
  std::string d;
  for (const auto& item : items) d += item + '\0';
  d += '\0';
  return Value{std::move(name), kMultiSz, d};
}

std::string LocalComputerName() {
  std::string name;
  try {
    name = std::string(Trim(site::Setting("Computer", "Name")));
  } catch (...) {}
  // A blank setting counts as missing and lets the next source decide.
  if (name.empty())
    if (const char* env = std::getenv("COMPUTERNAME")) name = std::string(Trim(env));
  if (name.empty()) {
    // Leaving out the last byte of the zeroed buffer keeps the name terminated even when it is
    // cut.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) name = host;
    // Only the host part is used: "pc7.lan" gives "pc7".
    name = name.substr(0, name.find('.'));
  }
  return IsComputerName(name) ? UCase(name) : std::string("LOCALHOST");
}

// Upper case gives "srv1" and "SRV1" the same file where file names are case-sensitive. An unfit
// name falls back to this computer's store; Resolve turns such names away before it comes here.
fs::path StorePath(std::string_view computer) {
  std::string_view name = Trim(computer);
  std::string file = name.empty() || !IsComputerName(name) ? LocalComputerName() : UCase(name);
  return site::Root() / "registry" / (file + ".reg");
}

// Does not open the store, so kOk says nothing about whether it exists or can be read.
Status Connect(uint32_t root, std::string_view computer) {
  fs::path store;
  return Resolve(root, computer, store);
}

Status OpenKey(uint32_t root, std::string_view keyPath, std::string_view computer) {
  Store store;
  Key* key = nullptr;
  return Read(root, keyPath, computer, store, key);
}

Status CreateKey(uint32_t root, std::string_view keyPath, std::string_view computer) {
  Target t = Locate(root, keyPath, computer);
  if (t.status != Status::kOk) return t.status;
  // When all levels exist, `changed` stays false and the file is not rewritten.
  return Modify(t.store, [&](Store& s, bool& changed) {
    Create(s.Root(root), t.parts, &changed);
    return Status::kOk;
  });
}

// `out` is written only on kOk. kNotFound may mean the key or the value.
Status QueryValue(uint32_t root, std::string_view keyPath, std::string_view computer, std::string_view name,
                  Value& out) {
  Store store;
  Key* key = nullptr;
  if (Status st = Read(root, keyPath, computer, store, key); st != Status::kOk) return st;
  const Value* v = FindValue(key, name);
  if (!v) return Status::kNotFound;
  out = *v;
  return Status::kOk;
}

Status SetValue(uint32_t root, std::string_view keyPath, std::string_view computer, const Value& value) {
  Target t = Locate(root, keyPath, computer);
  if (t.status != Status::kOk) return t.status;
  return Modify(t.store, [&](Store& s, bool& changed) {
    Key* key = Find(s.Root(root), t.parts);
    if (!key) return Status::kNotFound;
    Value* old = FindValue(key, value.name);
    // Writing the same type and data again costs no rewrite of the file.
    if (old && old->type == value.type && old->data == value.data) return Status::kOk;
    if (old) {
      old->type = value.type;  // the stored name keeps its spelling
      old->data = value.data;
    } else {
      key->values.push_back(value);
    }
    changed = true;
    return Status::kOk;
  });
}

// The list is cleared first, so it is empty after a failure. Names come in their stored spelling,
// sorted by the upper-case form.
Status EnumSubKeys(uint32_t root, std::string_view keyPath, std::string_view computer,
                   std::vector<std::string>& names) {
  names.clear();
  Store store;
  Key* key = nullptr;
  if (Status st = Read(root, keyPath, computer, store, key); st != Status::kOk) return st;
  for (const auto& [upper, sub] : key->subkeys) names.push_back(sub->name);
  return Status::kOk;
}

Status EnumValues(uint32_t root, std::string_view keyPath, std::string_view computer, std::vector<Value>& values) {
  values.clear();
  Store store;
  Key* key = nullptr;
  if (Status st = Read(root, keyPath, computer, store, key); st != Status::kOk) return st;
  values = key->values;
  return Status::kOk;
}

}  // namespace qm::registry
