#include "platform/profile/Profile.h"

#include "platform/fs/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "platform/runtime/Text.h"

namespace qm::profile {
namespace fs = std::filesystem;
namespace {

// Upper case of one Windows-1252 byte (ASCII and the 1252 letters).
unsigned char Fold(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

// The form under which two names are the same name.
std::string FoldedName(std::string_view name) {
  std::string f(name);
  for (char& c : f) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  return f;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view Trim(std::string_view s) { return TrimChars(s, " \t\r"); }

struct Line {
  enum Kind { kOther, kSection, kKey };
  std::string raw;  // the line as on disk, without its line end
  Kind kind = kOther;
  std::string name;   // section or key name
  std::string value;  // key value, trimmed
};

Line Classify(std::string raw, bool first) {
  Line l;
  l.raw = std::move(raw);
  std::string_view t = l.raw;
  if (first && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  t = Trim(t);
  if (t.empty() || t.front() == ';') return l;
  if (t.front() == '[') {
    t.remove_prefix(1);
    size_t close = t.find(']');
    l.kind = Line::kSection;
    l.name = std::string(Trim(t.substr(0, close)));
    return l;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return l;
  l.kind = Line::kKey;
  l.name = std::string(Trim(t.substr(0, eq)));
  l.value = std::string(Trim(t.substr(eq + 1)));
  return l;
}

std::vector<Line> Parse(const std::string& bytes) {
  std::vector<Line> lines;
  size_t pos = 0;
  // Lines end with CR LF, LF or a lone CR, as Windows reads them.
  while (pos < bytes.size()) {
    size_t nl = bytes.find_first_of("\r\n", pos);
    size_t end = nl == std::string::npos ? bytes.size() : nl;
    lines.push_back(Classify(bytes.substr(pos, end - pos), lines.empty()));
    if (nl == std::string::npos) break;
    pos = nl + (bytes[nl] == '\r' && nl + 1 < bytes.size() && bytes[nl + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::string Serialise(const std::vector<Line>& lines) {
  std::string out;
  for (const auto& l : lines) out += l.raw + "\r\n";
  return out;
}

bool ReadBytes(const fs::path& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return true;
}

std::vector<Line> Load(const fs::path& file) {
  std::string bytes;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || !ReadBytes(file, bytes)) return {};
  return Parse(bytes);
}

// Index of the first section named `name`, or lines.size().
size_t FindSection(const std::vector<Line>& lines, std::string_view name) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == Line::kSection && SameName(lines[i].name, name)) return i;
  return lines.size();
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const std::vector<Line>& lines, size_t header) {
  size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != Line::kSection) ++i;
  return i;
}

std::vector<std::string> SectionNames(const std::vector<Line>& lines) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const auto& l : lines)
    if (l.kind == Line::kSection && seen.insert(FoldedName(l.name)).second) names.push_back(l.name);
  return names;
}

// The first key line of each name in the first section of that name, in file order.
std::vector<const Line*> KeyLines(const std::vector<Line>& lines, std::string_view section) {
  std::vector<const Line*> keys;
  size_t s = FindSection(lines, section);
  if (s == lines.size()) return keys;
  std::unordered_set<std::string> seen;
  for (size_t i = s + 1, e = SectionEnd(lines, s); i < e; ++i)
    if (lines[i].kind == Line::kKey && seen.insert(FoldedName(lines[i].name)).second) keys.push_back(&lines[i]);
  return keys;
}

std::vector<std::string> KeyNames(const std::vector<Line>& lines, std::string_view section) {
  std::vector<std::string> names;
  for (const Line* l : KeyLines(lines, section)) names.push_back(l->name);
  return names;
}

const Line* FindKey(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  size_t s = FindSection(lines, section);
  if (s == lines.size()) return nullptr;
  for (size_t i = s + 1, e = SectionEnd(lines, s); i < e; ++i)
    if (lines[i].kind == Line::kKey && SameName(lines[i].name, key)) return &lines[i];
  return nullptr;
}

std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

std::string ListText(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) {
    s += n;
    s += '\0';
  }
  return s;
}

// Line breaks, and NUL, which ends the text for the Windows API.
bool HasLineBreak(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Holds an exclusive lock on a folder for the lifetime of the object.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Sets each key to its value, in order, in the first section of that name (created at the end when
// missing): an existing key line is rewritten unless it holds the value already, a new key goes
// after the last non-blank line of the section. Returns false when nothing changed.
bool SetKeys(std::vector<Line>& lines, const std::string& section,
             const std::vector<std::pair<std::string, std::string>>& values) {
  if (values.empty()) return false;
  bool changed = false;
  size_t s = FindSection(lines, section);
  if (s == lines.size()) {
    lines.push_back(Classify("[" + section + "]", lines.empty()));
    changed = true;
  }
  const size_t e = SectionEnd(lines, s);
  size_t at = e;
  while (at > s + 1 && Trim(lines[at - 1].raw).empty()) --at;
  // The line of each key name: an index into `lines`, or past its end into `added`.
  std::unordered_map<std::string, size_t> known;
  for (size_t i = s + 1; i < e; ++i)
    if (lines[i].kind == Line::kKey) known.emplace(FoldedName(lines[i].name), i);
  std::vector<Line> added;
  for (const auto& [key, value] : values) {
    auto it = known.find(FoldedName(key));
    if (it == known.end()) {
      added.push_back(Classify(key + "=" + value, false));
      known.emplace(FoldedName(added.back().name), lines.size() + added.size() - 1);
      changed = true;
      continue;
    }
    Line& l = it->second < lines.size() ? lines[it->second] : added[it->second - lines.size()];
    if (l.value == value) continue;
    l = Classify(l.name + "=" + value, false);
    changed = true;
  }
  lines.insert(lines.begin() + static_cast<long>(at), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()));
  return changed;
}

// Applies one write to the lines; returns false when nothing changed.
bool Apply(std::vector<Line>& lines, const std::string& section, const std::optional<std::string>& key,
           const std::optional<std::string>& value) {
  if (!key) {  // delete every section of that name
    bool changed = false;
    for (size_t s = FindSection(lines, section); s < lines.size(); s = FindSection(lines, section)) {
      lines.erase(lines.begin() + static_cast<long>(s), lines.begin() + static_cast<long>(SectionEnd(lines, s)));
      changed = true;
    }
    return changed;
  }
  if (!value) {  // delete every occurrence of the key
    bool changed = false;
    bool inSection = false;
    for (size_t i = 0; i < lines.size();) {
      if (lines[i].kind == Line::kSection) inSection = SameName(lines[i].name, section);
      if (inSection && lines[i].kind == Line::kKey && SameName(lines[i].name, *key)) {
        lines.erase(lines.begin() + static_cast<long>(i));
        changed = true;
      } else {
        ++i;
      }
    }
    return changed;
  }
  return SetKeys(lines, section, {{*key, *value}});
}

std::optional<std::string> Encode(OptText t) {
  if (!t) return std::nullopt;
  return Utf8ToCp1252(*t);
}

// Texts that would break the line structure of the file are refused rather than written.
bool Refused(std::string_view section, OptText key, OptText value) {
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos) return true;
  if (key && (HasLineBreak(*key) || key->find('=') != std::string_view::npos)) return true;
  if (key && !Trim(*key).empty() && (Trim(*key).front() == ';' || Trim(*key).front() == '[')) return true;
  return value && HasLineBreak(*value);
}

// Reads the file under the folder lock, lets `edit` change its lines (it returns whether it did)
// and replaces the file with the result. False when the file cannot be read or replaced.
template <class Edit>
bool Rewrite(const fs::path& file, Edit&& edit) {
  try {
    std::error_code ec;
    fs::path target = file;
    if (fs::is_symlink(file, ec)) {
      target = fs::weakly_canonical(file, ec);  // rewrite the file the link points to, keep the link
      if (ec) return false;
    }
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (!fs::is_directory(dir, ec)) return false;
    FolderLock lock(dir);
    if (!lock.Held()) return false;

    struct stat st {};
    mode_t mode = qm::fs::NewFileMode();
    std::string bytes;
    if (::stat(target.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
      if (!ReadBytes(target, bytes)) return false;
      mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
      return false;
    }
    std::vector<Line> lines = Parse(bytes);
    if (!edit(lines)) return true;
    return qm::fs::ReplaceFileAtomically(target, Serialise(lines), mode);
  } catch (...) {
    return false;
  }
}

}  // namespace

size_t GetProfileString(const fs::path& file, OptText section, OptText key, OptText def, size_t capacity,
                        std::string& out) {
  out.clear();
  if (capacity == 0) return 0;
  std::vector<Line> lines = Load(file);
  std::string bytes;
  if (!section || !key) {
    std::string list = !section ? ListText(SectionNames(lines)) : ListText(KeyNames(lines, Utf8ToCp1252(*section)));
    if (list.size() + 1 > capacity) list.resize(capacity < 2 ? 0 : capacity - 2);
    bytes = std::move(list);
  } else {
    const Line* l = FindKey(lines, Utf8ToCp1252(*section), Utf8ToCp1252(*key));
    if (l) {
      bytes = Unquote(l->value);
    } else if (def) {
      bytes = Utf8ToCp1252(*def);
      while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    }
    if (bytes.size() > capacity - 1) bytes.resize(capacity - 1);
  }
  out = Cp1252ToUtf8(bytes);
  return bytes.size();
}

bool WriteProfileString(const fs::path& file, OptText section, OptText key, OptText value) {
  if (!section || Refused(*section, key, value)) return false;
  return Rewrite(
      file, [&](std::vector<Line>& lines) { return Apply(lines, Utf8ToCp1252(*section), Encode(key), Encode(value)); });
}

bool WriteProfileStrings(const fs::path& file, std::string_view section, const std::vector<KeyValue>& values) {
  std::vector<Edit> edits;
  edits.reserve(values.size());
  for (const KeyValue& kv : values) edits.push_back({std::string(section), kv.key, kv.value});
  return !Refused(section, std::nullopt, std::nullopt) && WriteProfileEdits(file, edits);
}

bool WriteProfileEdits(const fs::path& file, const std::vector<Edit>& edits) {
  for (const Edit& e : edits)
    if (Refused(e.section, e.key, e.value)) return false;
  return Rewrite(file, [&](std::vector<Line>& lines) {
    bool changed = false;
    for (size_t i = 0; i < edits.size();) {
      const std::string s = Utf8ToCp1252(edits[i].section);
      if (!edits[i].key || !edits[i].value) {
        changed = Apply(lines, s, Encode(edits[i].key), Encode(edits[i].value)) || changed;
        ++i;
        continue;
      }
      // A run of keys set in one section takes one pass over the section.
      const std::string& run = edits[i].section;
      std::vector<std::pair<std::string, std::string>> encoded;
      for (; i < edits.size() && edits[i].key && edits[i].value && edits[i].section == run; ++i)
        encoded.emplace_back(Utf8ToCp1252(*edits[i].key), Utf8ToCp1252(*edits[i].value));
      changed = SetKeys(lines, s, encoded) || changed;
    }
    return changed;
  });
}

std::optional<std::string> ReadValue(const fs::path& file, std::string_view section, std::string_view key) {
  std::vector<Line> lines = Load(file);
  const Line* l = FindKey(lines, Utf8ToCp1252(section), Utf8ToCp1252(key));
  if (!l) return std::nullopt;
  return Cp1252ToUtf8(Unquote(l->value));
}

SectionValues::SectionValues(std::vector<KeyValue> entries) : entries_(std::move(entries)) {
  index_.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(FoldedName(Utf8ToCp1252(entries_[i].key)), i);
}

const KeyValue* SectionValues::Find(std::string_view key) const {
  auto it = index_.find(FoldedName(Utf8ToCp1252(key)));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

SectionValues ReadSection(const fs::path& file, std::string_view section) {
  return std::move(ReadSections(file, {std::string(section)}).front());
}

std::vector<SectionValues> ReadSections(const fs::path& file, const std::vector<std::string>& sections) {
  const std::vector<Line> lines = Load(file);
  std::vector<SectionValues> all;
  all.reserve(sections.size());
  for (const std::string& section : sections) {
    std::vector<KeyValue> entries;
    for (const Line* l : KeyLines(lines, Utf8ToCp1252(section)))
      entries.push_back({Cp1252ToUtf8(l->name), Cp1252ToUtf8(Unquote(l->value))});
    all.emplace_back(std::move(entries));
  }
  return all;
}

std::vector<std::string> SectionNames(const fs::path& file) {
  std::vector<std::string> names = SectionNames(Load(file));
  for (auto& n : names) n = Cp1252ToUtf8(n);
  return names;
}

std::vector<std::string> KeyNames(const fs::path& file, std::string_view section) {
  std::vector<std::string> names = KeyNames(Load(file), Utf8ToCp1252(section));
  for (auto& n : names) n = Cp1252ToUtf8(n);
  return names;
}

}  // namespace qm::profile
