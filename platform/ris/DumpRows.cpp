/*
 * Splits a record in one forward pass that pauses inside an open quote and resumes with the longer
 * text; since position, quote state and the half-built field outlive a call, Reset must come
 * between records.
 */
#include "platform/ris/DumpRows.h"

namespace qm::ris {

void VariableRowSplitter::Reset() {
  fields_.clear();
  current_ = {};
  pos_ = 0;
  inQuote_ = false;
}

bool VariableRowSplitter::Feed(std::string_view rec) {
  size_t p = pos_;
  const size_t end = rec.size();
  while (p < end) {
    if (inQuote_) {
      size_t q = rec.find('\'', p);
      if (q == std::string_view::npos) {
        current_.text.append(rec.substr(p));
        p = end;
        break;
      }
      current_.text.append(rec.substr(p, q - p));
      // A quote that ends the text fed closes the value: a continued record goes on with a line break.
      if (q + 1 < end && rec[q + 1] == '\'') {
        current_.text += '\'';
        p = q + 2;
      } else {
        inQuote_ = false;
        p = q + 1;
      }
      continue;
    }
    const char c = rec[p];
    if (c == ' ') {
      size_t m = 0;
      while (p < end && rec[p] == ' ') ++m, ++p;
      // The first separator stores the value just read, the others store NULLs: the three blanks
      // in "a   b" make 2, so the fields are a, NULL and b.
      for (size_t k = (m + 1) / 2; k; --k) {
        fields_.push_back(std::move(current_));
        current_ = {};
      }
      continue;
    }
    // Set before the quotes are read, so '' yields an empty text and not NULL.
    current_.null = false;
    if (c == '\'') {
      inQuote_ = true;
      ++p;
      continue;
    }
    size_t q = rec.find_first_of(" '", p);
    if (q == std::string_view::npos) q = end;
    current_.text.append(rec.substr(p, q - p));
    p = q;
  }
  pos_ = p;
  if (inQuote_) return false;
  fields_.push_back(std::move(current_));
  current_ = {};
  return true;
}

std::vector<DumpField> SplitVariableRow(std::string_view record) {
  VariableRowSplitter s;
  // The second call starts at the old end and sees only the added quote, which closes the value.
  if (!s.Feed(record)) s.Feed(std::string(record) + "'");
  return s.Fields();
}

}  // namespace qm::ris
