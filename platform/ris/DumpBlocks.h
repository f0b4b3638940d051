#pragma once
// Block-wise reading of large dumps: blocks of at most a given size, each cut right behind its last
// line break, the next block starting behind that break; a block without any break is taken whole
// and the next one continues the same line. Bytes are kept as they are (one byte, one character).
#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ris/Dump.h"

namespace qm::ris {

// Blocks are never smaller than this, so a heading or marker line fits in one.
inline constexpr size_t kMinDumpBlockSize = 64;

class DumpBlockReader {
 public:
  // Opens the file at `hostPath`; raises the file system's error when it cannot. A block holds at
  // most `blockSize` bytes (at least kMinDumpBlockSize) and no more than the file needs.
  explicit DumpBlockReader(const std::string& hostPath, size_t blockSize = gDumpBlockSize);
  // The next block, valid until the next call; false when no bytes are left. Raises the file
  // system's error when a read fails.
  bool Next(std::string_view& block);
  // The block begins a line: the block before it (if any) ended in a line break.
  bool StartsLine() const { return startsLine_; }
  // The line break that cut the last block: "\r\n", "\n", or "" when it had none.
  std::string_view Break() const { return break_; }

 private:
  std::ifstream in_;
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  bool startsLine_ = true, nextStartsLine_ = true;
  std::string_view break_;
};

// The record boundaries of a table's rows, read piece by piece (the bytes behind its column line,
// each piece going on where the one before ended), and with them the end of the rows: the first
// line that is the end-of-table marker (IsEndOfTableLine) and begins a record. In the variable
// layout a line that begins inside a quoted text goes on with the record before it; in the fixed
// layout every line begins one (the reader never joins the marker to a row). A line counts only
// when one piece holds it whole, as every line shorter than a block of DumpBlockReader is.
class RecordBoundaries {
 public:
  explicit RecordBoundaries(Layout layout) : variable_(layout == Layout::Variable) {}
  // Where the line of the end-of-table marker begins in `piece`; npos when the rows go on past it.
  size_t FindEndOfTable(std::string_view piece);

 private:
  bool variable_;
  bool inQuote_ = false;   // variable layout: the bytes so far end inside a quoted text
  bool lineStart_ = true;  // the bytes so far end with a line break
};

}  // namespace qm::ris
