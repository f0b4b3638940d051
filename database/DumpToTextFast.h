#pragma once
// The fast conversion of variable-layout dump rows into the delimited rows of a text table. Its
// result is the one the dump's row splitter (platform/ris/DumpRows.h) gives, with every field
// written as the text driver reads it back; the tests hold the two against each other.
#include <cstddef>
#include <functional>
#include <string_view>

namespace qm::risread {

// Variable rows to delimited rows, carrying the quote state and blank runs from block to block.
// Fields are separated by the character with code 1; a NULL is an empty field, the empty text "",
// a text of one double quote " alone, double quotes are doubled, and a text with a line break is
// enclosed in double quotes (up to 64 KiB of output), so that its row stays one record. Line
// breaks outside quotes are copied as they are.
class VariableConverter {
 public:
  using Write = std::function<void(const char*, size_t)>;
  // Converts `in` piece by piece into a small buffer that stays in the cache, handing each full
  // buffer to `write`. The output of a value still open at the end of a piece stays in the buffer
  // (up to a piece's length), so that it can still be enclosed.
  void Convert(std::string_view in, const Write& write);
  // The end of the table's rows: a value left open there is written as it stands.
  void Finish(const Write& write);

 private:
  static constexpr size_t kPiece = 1 << 16;
  enum State { Outside, Inside, QuoteSeen } state_ = Outside;

  // The end of a value whose output began at buf_ + start: the text reader takes "" alone for
  // the empty text, " alone for one quote, and a value with line breaks enclosed in quotes.
  char* Close(char* o, size_t start, size_t length, bool& oneDoubleQuote, bool enclose);

  size_t blanks_ = 0;
  size_t length_ = 0;            // characters of the open value so far
  size_t valueStart_ = 0;        // where its output begins in buf_
  size_t carried_ = 0;           // output kept in buf_ from the last piece
  bool oneDoubleQuote_ = false;  // the value so far is one double quote, not yet written
  bool lineBreak_ = false;       // the value holds a line break
  bool kept_ = false;            // all of the value's output is still in buf_
  char buf_[kPiece * 3 + 256];
};

}  // namespace qm::risread
