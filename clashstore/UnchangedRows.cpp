#include "clashstore/UnchangedRows.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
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

// A row as the import gives it back: NULL and the empty text alike, texts without trailing blanks,
// numbers by value (the shortest text that reads back as the same double).
std::string ImportedForm(const KeyColumns& k, const ris::Row& row) {
  if (!k.valid) return {};
  std::string key;
  for (size_t c = 0; c < k.at.size(); ++c) {
    const size_t i = k.at[c];
    const ris::Value& v = i < row.size() ? row[i] : ris::Value{};
    std::string_view cell;
    char buf[40];
    if (v) {
      cell = *v;
      if (k.numeric[c] && ris::IsNumberText(*v)) {
        auto r = std::to_chars(buf, buf + sizeof buf, std::strtod(v->c_str(), nullptr));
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

struct BackupTable {
  std::vector<ris::Column> columns;
  std::vector<ris::Row> rows;
};

std::ifstream Open(const std::string& dump) {
  std::ifstream in(fs::ToHostPath(dump), std::ios::binary);
  if (!in) throw OwnError("", "RIS dump file: '%0%' not exists", {dump});
  return in;
}

std::vector<ris::Row> ReadRows(ris::DumpReader& reader) {
  std::vector<ris::Row> rows;
  ris::Row row;
  std::string raw;
  while (reader.NextRow(row, raw)) rows.push_back(std::move(row));
  return rows;
}

constexpr size_t kNone = static_cast<size_t>(-1);

}  // namespace

void KeepUnchangedRows(const std::string& loadDump, const std::string& backupDump) {
  try {
    std::map<std::string, BackupTable> backup;
    {
      std::ifstream in = Open(backupDump);
      ris::DumpReader reader(in);
      ris::DumpReader::Item item;
      while (reader.Next(item)) {
        if (item.kind != ris::DumpReader::Item::Table) continue;
        BackupTable& t = backup[LCase(item.name)];
        t.columns = item.columns;
        t.rows = ReadRows(reader);
      }
    }
    std::ostringstream out;
    ris::DumpWriter writer(out);
    std::ifstream in = Open(loadDump);
    ris::DumpReader reader(in);
    ris::DumpReader::Item item;
    while (reader.Next(item)) {
      switch (item.kind) {
        case ris::DumpReader::Item::Schema:
        case ris::DumpReader::Item::Statement: writer.Line(item.line); break;
        case ris::DumpReader::Item::EndSchema: writer.EndSchema(); break;
        case ris::DumpReader::Item::Table: {
          std::vector<ris::Row> rows = ReadRows(reader);
          auto b = backup.find(LCase(item.name));
          if (b != backup.end()) {
            const std::vector<std::string> order = Names(item.columns);
            const KeyColumns backupKey = KeyColumnsOf(b->second.columns, order);
            const KeyColumns loadKey = KeyColumnsOf(item.columns, order);
            // The backup rows of each form, first row first: the first one of a form and, for each
            // row, the next one of the same form.
            const std::vector<ris::Row>& originals = b->second.rows;
            std::unordered_map<std::string, size_t> first;
            std::vector<size_t> next(originals.size(), kNone);
            if (backupKey.valid && loadKey.valid) {
              first.reserve(originals.size());
              for (size_t i = originals.size(); i-- > 0;) {
                auto [it, added] = first.try_emplace(ImportedForm(backupKey, originals[i]), i);
                if (!added) next[i] = std::exchange(it->second, i);
              }
            }
            for (ris::Row& r : rows) {
              if (first.empty()) break;
              auto o = first.find(ImportedForm(loadKey, r));
              if (o == first.end() || o->second == kNone) continue;
              const ris::Row& original = originals[o->second];
              o->second = next[o->second];
              // The original row's values in the load dump's column order.
              for (size_t c = 0; c < order.size(); ++c) {
                size_t from = backupKey.at[c];
                r[c] = from < original.size() ? original[from] : ris::Value{};
              }
            }
          }
          writer.Table(item.name, item.columns, item.layout, [&](const ris::DumpWriter::RowSink& sink) {
            for (const ris::Row& r : rows) sink(r);
          });
          break;
        }
      }
    }
    if (!fs::ReplaceFileAtomically(fs::ToHostPath(loadDump), out.str(), 0600))
      throw OwnError("", "RIS dump file '%0%' cannot be written", {loadDump});
  } catch (const ris::BadRow& e) {
    throw OwnError("KeepUnchangedRows", "RIS dump file cannot be read: %0%", {e.what()});
  } catch (const ris::BadDump& e) {
    throw OwnError("KeepUnchangedRows", "RIS dump file cannot be read: %0%", {e.what()});
  } catch (...) {
    throw CurrentError().Rethrown("KeepUnchangedRows");
  }
}

}  // namespace qm
