#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/Variant.h"

namespace qm::ado {

// A recordset filter (and Find criterion) in ADO's filter syntax, parsed once against the fields of
// the recordset, so that its text never reaches SQLite: comparisons `field op value` with = <> < >
// <= >= and LIKE, "field = NULL" / "field <> NULL", AND, OR and parentheses. Field names are bare or
// in [brackets]. Values: 'text' ('' for a quote), numbers, TRUE and FALSE (-1 and 0, as Yes/No fields
// hold them), and #value# read as the field's type (a
// date for a date field, a number for a numeric one, the text itself for a text field). LIKE takes a
// text and only on a text field; "*" and "%" are its wildcards, every other character matches itself.
class ParsedFilter {
 public:
  struct FieldInfo {
    std::string name;
    DataType type = adEmpty;
  };

  ParsedFilter() = default;
  // Raises 3001 (the provider's "Arguments are of the wrong type ..." error) when the text does not
  // parse, names a field the recordset does not have or compares a field with a value of the wrong
  // type. An empty or blank text is the empty filter.
  static ParsedFilter Parse(std::string_view criteria, const std::vector<FieldInfo>& fields);

  bool Empty() const { return nodes_.empty(); }

  // The condition for SQLite, every value a "?" parameter appended to `binds`; `column(i)` gives
  // the SQL expression of field i. Empty for the empty filter. LIKE runs through the engine's "like"
  // function with the pattern in the runtime's Like syntax.
  std::string Sql(std::vector<Variant>& binds, const std::vector<std::string>& columns) const;
  // The condition as Jet SQL text: texts through the quoting helper, numbers as numbers, dates as
  // #m/d/yyyy h:nn:ss#, "= NULL" as "IS NULL", LIKE patterns with "*" as the wildcard.
  std::string JetSql() const;

  struct Node {
    enum class Kind { And, Or, Compare, IsNull, NotNull, Like } kind = Kind::Compare;
    std::vector<size_t> kids;  // And, Or
    size_t field = 0;
    std::string op;  // Compare: = <> < > <= >=
    Variant value;   // Compare: the value in the field's type; Like: the pattern
  };

 private:
  std::string Render(size_t node, bool jet, std::vector<Variant>* binds, const std::vector<std::string>* columns,
                     bool parenthesise) const;
  std::vector<Node> nodes_;  // the root is the last one
  std::vector<FieldInfo> fields_;
};

bool IsTextDataType(DataType t);

// A recordset sort: "field [ASC|DESC], ..." with bare or [bracketed] names; raises 3001 like a
// filter. An empty text is no sort.
struct SortKey {
  size_t field = 0;
  bool desc = false;
};
std::vector<SortKey> ParseSort(std::string_view sort, const std::vector<ParsedFilter::FieldInfo>& fields);

}  // namespace qm::ado
