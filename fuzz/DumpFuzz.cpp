// The dump reader on any bytes: rows that do not fit and broken dumps are reported, never more.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/ris/Dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  qm::ris::DumpReader reader(in);
  qm::ris::DumpReader::Item item;
  try {
    while (reader.Next(item)) {
      if (item.kind != qm::ris::DumpReader::Item::Table) continue;
      qm::ris::Row row;
      std::string raw;
      for (int rows = 0;; ++rows) {
        try {
          if (!reader.NextRow(row, raw)) break;
          if (row.size() != item.columns.size()) __builtin_trap();
        } catch (const qm::ris::BadRow&) {}
      }
    }
  } catch (const qm::ris::BadDump&) {}
  return 0;
}
