#include "clashstore/UnchangedRows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/ris/Dump.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

// The columns of `order` among a table's columns: for each name the position of the last column
// of that name (as a look-up by name finds it), and whether that column is numeric. Empty when a
// name is missing: the column sets differ and no row matches.
struct KeyColumns {
  std::vector<size_t> at;
  std::vector<bool> numeric;
  bool valid = false;
};

KeyColumns KeyColumnsOf(const std::vector<ris::Column>& columns, const std::vector<std::string>& order) {
  std::unordered_map<std::string, size_t> last;
  for (size_t i = 0; i < columns.size(); ++i) last[LCase(columns[i].name)] = i;
  KeyColumns k;
  for (const std::string& name : order) {
    auto it = last.find(name);
    if (it == last.end()) return {};
    k.at.push_back(it->second);
    k.numeric.push_back(ris::IsNumericType(columns[it->second].type));
  }
  k.valid = true;
  return k;
}

// The double a number text reads as (strtod's value; from_chars is the faster way to it).
double NumberValue(const std::string& text) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double d = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return d;
  return std::strtod(text.c_str(), nullptr);
}

// A row as the import gives it back: NULL and the empty text alike, texts without trailing blanks,
// numbers by value (the shortest text that reads back as the same double).
// Written into `key`, whose room is used again from row to row.
const std::string& ImportedForm(const KeyColumns& k, const ris::Row& row, std::string& key) {
  key.clear();
  if (!k.valid) return key;
  for (size_t c = 0; c < k.at.size(); ++c) {
    const size_t i = k.at[c];
    static const ris::Value kNull;
    const ris::Value& v = i < row.size() ? row[i] : kNull;
    std::string_view cell;
    char buf[40];
    if (v) {
      cell = *v;
      if (k.numeric[c] && ris::IsNumberText(*v)) {
        auto r = std::to_chars(buf, buf + sizeof buf, NumberValue(*v));
        cell = std::string_view(buf, static_cast<size_t>(r.ptr - buf));
      } else {
        while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
      }
    }
    if (v && !cell.empty()) {
      key += '=';
      key += cell;
    } else {
      key += '-';
    }
    key += '\x1f';
  }
  return key;
}

std::vector<std::string> Names(const std::vector<ris::Column>& columns) {
  std::vector<std::string> n;
  for (const auto& c : columns) n.push_back(LCase(c.name));
  return n;
}

std::ifstream Open(const std::string& dump) {
  std::ifstream in(fs::ToHostPath(dump), std::ios::binary);
  if (!in) throw OwnError("", "RIS dump file: '%0%' not exists", {dump});
  return in;
}

// The rows of one backup table that a table of the load dump may take back: per row the hash of
// its imported form and where it begins, sorted by hash (file order within a hash), so that only
// these 16 bytes a row are held while the load dump streams past.
class BackupRows {
 public:
  struct Entry {
    uint64_t hash;
    uint64_t offset;
  };

  BackupRows(std::vector<Entry> entries, KeyColumns key) : entries_(std::move(entries)), key_(std::move(key)) {
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.hash != b.hash ? a.hash < b.hash : a.offset < b.offset; });
    Reset();
  }
  // Every row is free again (the fixed layout feeds its rows twice).
  void Reset() {
    taken_.assign(entries_.size(), false);
    skip_.assign(entries_.size(), 0);
  }
  // The first free backup row whose imported form is `form`, read through `reader`, then taken:
  // true with it in `original`.
  bool Take(const std::string& form, ris::DumpReader& reader, ris::Row& original) {
    const uint64_t hash = std::hash<std::string>{}(form);
    auto range = std::equal_range(entries_.begin(), entries_.end(), Entry{hash, 0},
                                  [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    const size_t first = static_cast<size_t>(range.first - entries_.begin());
    const size_t end = static_cast<size_t>(range.second - entries_.begin());
    if (first == end) return false;
    std::string raw;
    for (size_t i = first + skip_[first]; i < end; ++i) {
      if (taken_[i]) continue;
      reader.SeekRow(entries_[i].offset);
      if (!reader.NextRow(original, raw) || ImportedForm(key_, original, form_) != form)
        continue;  // another form, same hash
      taken_[i] = true;
      while (first + skip_[first] < end && taken_[first + skip_[first]]) ++skip_[first];
      return true;
    }
    return false;
  }
  const KeyColumns& Key() const { return key_; }

 private:
  std::vector<Entry> entries_;
  KeyColumns key_;
  std::vector<bool> taken_;
  std::vector<uint32_t> skip_;  // at a hash's first entry: how many of its entries in a row are taken
  std::string form_;
};

// The backup dump, read table by table as the load dump asks for them: one reader walks it once and
// indexes the rows of a wanted table, a second one reads single rows again.
class BackupDump {
 public:
  explicit BackupDump(const std::string& path)
      : walkIn_(Open(path)), readIn_(Open(path)), walk_(walkIn_), read_(readIn_) {}

  // The rows of table `name` for a load table with the columns `order`; nullopt when the backup
  // has no such table. The second reader is left in that table.
  std::optional<BackupRows> Rows(const std::string& name, const std::vector<std::string>& order) {
    ris::DumpReader::Item item;
    if (!FindTable(LCase(name), item)) return std::nullopt;
    KeyColumns key = KeyColumnsOf(item.columns, order);
    std::vector<BackupRows::Entry> entries;
    ris::Row row;
    std::string raw, form;
    while (walk_.NextRow(row, raw))
      if (key.valid) entries.push_back({std::hash<std::string>{}(ImportedForm(key, row, form)), walk_.RowOffset()});
    read_.SeekItem(tables_[LCase(name)]);
    read_.Next(item);
    return BackupRows(std::move(entries), std::move(key));
  }
  ris::DumpReader& Reader() { return read_; }
  // Reads the rest of the backup: a backup that cannot be read whole is refused as well.
  void ReadToEnd() {
    ris::DumpReader::Item item;
    while (walk_.Next(item))
      if (item.kind == ris::DumpReader::Item::Table) SkipRows();
  }

 private:
  // Positions the walking reader at the rows of the table; tables passed on the way are remembered.
  bool FindTable(const std::string& lname, ris::DumpReader::Item& item) {
    if (auto known = tables_.find(lname); known != tables_.end()) {
      walk_.SeekItem(known->second);
      return walk_.Next(item);
    }
    while (walk_.Next(item)) {
      if (item.kind != ris::DumpReader::Item::Table) continue;
      const std::string table = LCase(item.name);
      tables_.try_emplace(table, walk_.ItemOffset());
      if (table == lname) return true;
      SkipRows();
    }
    return false;
  }
  // Reads the rows of the table: a row that does not fit is an error here too.
  void SkipRows() {
    ris::Row row;
    std::string raw;
    while (walk_.NextRow(row, raw)) {}
  }

  std::ifstream walkIn_, readIn_;
  ris::DumpReader walk_, read_;
  std::unordered_map<std::string, uint64_t> tables_;  // first item offset of each table seen
};

// A file written beside `target` and put in its place only when complete.
class WorkFile {
 public:
  explicit WorkFile(const sfs::path& target) : target_(target) {
    int fd = -1;
    work_ = fs::CreateWorkFileBeside(target, fd);
    ::close(fd);
    out_.open(work_, std::ios::binary | std::ios::trunc);
  }
  ~WorkFile() {
    if (!work_.empty()) ::unlink(work_.c_str());
  }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  std::ostream& Stream() { return out_; }
  // False when the file could not be written whole.
  bool Commit() {
    out_.close();
    if (!out_) return false;
    fs::UniqueFd fd(::open(work_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0 || ::fsync(fd.fd) != 0) return false;
    try {
      fs::CommitWorkFile(work_, target_, 0600);
    } catch (const Error&) {
      return false;
    }
    work_.clear();
    return true;
  }

 private:
  sfs::path target_, work_;
  std::ofstream out_;
};

// A dump the backup rows cannot be read from.
Error Unreadable(const std::exception& e) { return OwnError("", "RIS dump file cannot be read: %0%", {e.what()}); }

}  // namespace

struct UnchangedRowKeeper::State {
  explicit State(const std::string& backupDump) : backup(backupDump) {}
  BackupDump backup;
  std::vector<std::string> order;
  KeyColumns loadKey;
  std::optional<BackupRows> originals;
  bool match = false;
  ris::Row original;
  std::string form;
};

UnchangedRowKeeper::UnchangedRowKeeper(const std::string& backupDump) {
  try {
    s_ = std::make_unique<State>(backupDump);
  } catch (...) {
    throw CurrentError().Rethrown("KeepUnchangedRows");
  }
}

UnchangedRowKeeper::~UnchangedRowKeeper() = default;

void UnchangedRowKeeper::Table(std::string_view table, const std::vector<ris::Column>& columns) {
  try {
    s_->order = Names(columns);
    s_->loadKey = KeyColumnsOf(columns, s_->order);
    s_->originals = s_->backup.Rows(std::string(table), s_->order);
    Restart();
  } catch (const ris::BadRow& e) {
    throw Unreadable(e);
  } catch (const ris::BadDump& e) {
    throw Unreadable(e);
  }
}

void UnchangedRowKeeper::Restart() {
  if (s_->originals) s_->originals->Reset();
  s_->match = s_->originals && s_->originals->Key().valid && s_->loadKey.valid;
}

void UnchangedRowKeeper::Row(ris::Row& row) {
  try {
    // A row equal to a backup row as the import reads both is written as the backup holds it, its
    // values in the load dump's column order.
    State& s = *s_;
    if (!s.match || !s.originals->Take(ImportedForm(s.loadKey, row, s.form), s.backup.Reader(), s.original)) return;
    for (size_t c = 0; c < s.order.size() && c < row.size(); ++c) {
      const size_t from = s.originals->Key().at[c];
      row[c] = from < s.original.size() ? s.original[from] : ris::Value{};
    }
  } catch (const ris::BadRow& e) {
    throw Unreadable(e);
  } catch (const ris::BadDump& e) {
    throw Unreadable(e);
  }
}

void UnchangedRowKeeper::End() {
  try {
    s_->backup.ReadToEnd();
  } catch (const ris::BadRow& e) {
    throw Unreadable(e);
  } catch (const ris::BadDump& e) {
    throw Unreadable(e);
  }
}

void KeepUnchangedRows(const std::string& loadDump, const std::string& backupDump) {
  try {
    UnchangedRowKeeper keeper(backupDump);
    std::ifstream in = Open(loadDump);
    ris::DumpReader reader(in);
    WorkFile work(fs::ToHostPath(loadDump));
    ris::DumpWriter writer(work.Stream());
    ris::DumpReader::Item item;
    while (reader.Next(item)) {
      switch (item.kind) {
        case ris::DumpReader::Item::Schema:
        case ris::DumpReader::Item::Statement: writer.Line(item.line); break;
        case ris::DumpReader::Item::EndSchema: writer.EndSchema(); break;
        case ris::DumpReader::Item::Table: {
          keeper.Table(item.name, item.columns);
          const uint64_t at = reader.ItemOffset();
          // The rows are read from the load dump again for each feed.
          writer.Table(item.name, item.columns, item.layout, [&](const ris::DumpWriter::RowSink& sink) {
            ris::DumpReader::Item again;
            reader.SeekItem(at);
            reader.Next(again);
            keeper.Restart();
            ris::Row r;
            std::string raw;
            while (reader.NextRow(r, raw)) {
              keeper.Row(r);
              sink(r);
            }
          });
          break;
        }
      }
    }
    in.close();
    keeper.End();
    if (!work.Commit()) throw OwnError("", "RIS dump file '%0%' cannot be written", {loadDump});
  } catch (const ris::BadRow& e) {
    throw OwnError("KeepUnchangedRows", "RIS dump file cannot be read: %0%", {e.what()});
  } catch (const ris::BadDump& e) {
    throw OwnError("KeepUnchangedRows", "RIS dump file cannot be read: %0%", {e.what()});
  } catch (...) {
    throw CurrentError().Rethrown("KeepUnchangedRows");
  }
}

}  // namespace qm
