#pragma once
// The one way a variable-layout row of a dump splits into its values.
#include <string>
#include <string_view>
#include <vector>

namespace qm::ris {

// A value as split: NULL (nothing stood between its separators) or its text (the dump's bytes,
// quotes removed, two single quotes inside one).
struct DumpField {
  bool null = true;
  std::string text;
  bool operator==(const DumpField&) const = default;
};

// Splits a variable-layout record into fields. Outside single quotes a run of m blanks is
// (m + 1) / 2 separators: one or two blanks separate two values and every further pair adds a NULL
// (the writer puts one blank behind every value and writes a NULL as one blank). Inside single
// quotes blanks and line breaks belong to the value and two quotes stand for one; the quotes
// themselves are not part of it. A row written by the writer ends in a separator, so its last
// field is an empty NULL.
class VariableRowSplitter {
 public:
  // Starts a new record.
  void Reset();
  // `record` is the record so far: the same text each call, grown by the line break and the next
  // line while a quote is still open at its end (Feed then returns false and wants more). Work
  // already done is not repeated. True when the record is complete; Fields() then holds it.
  bool Feed(std::string_view record);
  const std::vector<DumpField>& Fields() const { return fields_; }

 private:
  std::vector<DumpField> fields_;
  DumpField current_;
  size_t pos_ = 0;
  bool inQuote_ = false;
};

// The fields of one complete record (a record whose quote is still open at its end reads as if
// closed there).
std::vector<DumpField> SplitVariableRow(std::string_view record);

}  // namespace qm::ris
