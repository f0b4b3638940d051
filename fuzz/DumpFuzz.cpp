// The dump reader on any bytes: rows that do not fit and broken dumps are reported, never more. The
// end of a table's rows is found at the same place whether the bytes come whole or line by line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/ris/Dump.h"
#include "platform/ris/DumpBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (qm::ris::Layout layout : {qm::ris::Layout::Variable, qm::ris::Layout::Fixed}) {
    qm::ris::RecordBoundaries whole(layout), lines(layout);
    const size_t end = whole.FindEndOfTable(bytes);
    size_t found = std::string_view::npos;
    for (size_t at = 0; at < size && found == std::string_view::npos;) {
      const size_t lf = bytes.find('\n', at);
      const size_t next = lf == std::string_view::npos ? size : lf + 1;
      if (size_t in = lines.FindEndOfTable(bytes.substr(at, next - at)); in != std::string_view::npos) found = at + in;
      at = next;
    }
    if (found != end) __builtin_trap();
  }
  std::istringstream in{std::string(bytes)};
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
