#include "clashstore/UnchangedRows.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/ris/Dump.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// A row as the import gives it back, by column name: NULL and the empty text alike, texts without
// trailing blanks, numbers by value.
std::string ImportedForm(const std::vector<ris::Column>& columns, const ris::Row& row,
                         const std::vector<std::string>& order) {
  std::map<std::string, std::string> byName;
  for (size_t i = 0; i < columns.size(); ++i) {
    const ris::Value& v = i < row.size() ? row[i] : ris::Value{};
    std::string cell;
    if (v) {
      cell = *v;
      if (ris::IsNumericType(columns[i].type) && ris::IsNumberText(cell)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", std::strtod(cell.c_str(), nullptr));
        cell = buf;
      } else {
        while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      }
    }
    byName[LCase(columns[i].name)] = v && !cell.empty() ? "=" + cell : "-";
  }
  std::string key;
  for (const std::string& name : order) {
    auto it = byName.find(name);
    if (it == byName.end()) return {};  // the column sets differ: no row matches
    key += it->second;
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
        ris::Row row;
        std::string raw;
        while (reader.NextRow(row, raw)) t.rows.push_back(row);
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
          std::vector<ris::Row> rows;
          ris::Row row;
          std::string raw;
          while (reader.NextRow(row, raw)) rows.push_back(row);
          auto b = backup.find(LCase(item.name));
          if (b != backup.end()) {
            const std::vector<std::string> order = Names(item.columns);
            std::map<std::string, std::deque<size_t>> originals;
            for (size_t i = 0; i < b->second.rows.size(); ++i) {
              std::string key = ImportedForm(b->second.columns, b->second.rows[i], order);
              if (!key.empty()) originals[key].push_back(i);
            }
            // The original row's values in the load dump's column order.
            std::map<std::string, size_t> at;
            for (size_t c = 0; c < b->second.columns.size(); ++c) at[LCase(b->second.columns[c].name)] = c;
            for (ris::Row& r : rows) {
              auto o = originals.find(ImportedForm(item.columns, r, order));
              if (o == originals.end() || o->second.empty()) continue;
              const ris::Row& original = b->second.rows[o->second.front()];
              o->second.pop_front();
              for (size_t c = 0; c < order.size(); ++c) {
                size_t from = at[order[c]];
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
