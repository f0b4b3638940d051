/*
 * Maps Jet function names to SQLite expression templates and fills a template with a call's
 * arguments. A caller looks a name up with FindJetFunction, checks the argument count against the
 * entry's limits, and passes entry and arguments to TranslateJetFunction, which leaves that check
 * to the caller.
 */
#include "platform/ado/JetFunctionTable.h"

#include <array>

namespace qm::ado::jet {
namespace {

// The array size must grow with each new entry. An {n} outside brackets and without a default must
// lie within minArgs, since the outermost result of Expand is not checked. Argument numbers are a
// single digit.
constexpr std::array<JetFunction, 26> kFunctions = {{
    {"IIF", 3, 3, "(CASE WHEN {1} THEN {2} ELSE {3} END)"},
    {"ISNULL", 1, 1, "(CASE WHEN {1} IS NULL THEN -1 ELSE 0 END)"},
    {"UCASE", 1, 1, "qm_ucase({1})"},
    {"LCASE", 1, 1, "qm_lcase({1})"},
    {"LEN", 1, 1, "length({1})"},
    {"MID", 2, 3, "substr({1}, {2}[, {3}])"},
    {"LEFT", 2, 2, "substr({1}, 1, {2})"},
    {"RIGHT", 2, 2, "qm_right({1}, {2})"},
    {"TRIM", 1, 1, "trim({1}, ' ')"},
    {"LTRIM", 1, 1, "ltrim({1}, ' ')"},
    {"RTRIM", 1, 1, "rtrim({1}, ' ')"},
    {"NZ", 1, 2, "coalesce({1}, {2|''})"},
    {"FORMAT", 1, 2, "qm_format({1}, {2|''})"},
    {"CSTR", 1, 1, "qm_text({1})"},
    {"CDBL", 1, 1, "CAST({1} AS REAL)"},
    {"CSNG", 1, 1, "CAST({1} AS REAL)"},
    {"CLNG", 1, 1, "qm_clng({1})"},
    {"CINT", 1, 1, "qm_clng({1})"},
    {"INT", 1, 1, "qm_int({1})"},
    {"FIX", 1, 1, "qm_fix({1})"},
    {"VAL", 1, 1, "qm_val({1})"},
    {"SGN", 1, 1, "sign({1})"},
    {"SQR", 1, 1, "sqrt({1})"},
    {"NOW", 0, 0, "qm_now()"},
    {"DATE", 0, 0, "qm_date()"},
    {"TIME", 0, 0, "qm_time()"},
}};

// Expands `t` up to its end or an unmatched "]"; false when an argument it names is missing.
bool Expand(std::string_view t, size_t& i, const std::vector<std::string>& args, std::string& out) {
  bool complete = true;
  while (i < t.size() && t[i] != ']') {
    const char c = t[i++];
    if (c == '[') {
      // The bracketed part is built separately and dropped if incomplete. MID with the arguments x
      // and 2 has no {3}, so ", {3}" vanishes and "substr(x, 2)" remains.
      std::string part;
      if (Expand(t, i, args, part)) out += part;
      ++i;  // the "]"
    } else if (c == '{') {
      const size_t close = t.find('}', i);
      const std::string_view ref = t.substr(i, close - i);
      const size_t n = static_cast<size_t>(ref[0] - '0');
      // Arguments are appended as they are and not scanned again, so brackets or braces inside
      // them have no effect. NZ with one argument takes the default and gives "coalesce(x, '')".
      if (n <= args.size()) out += args[n - 1];
      else if (ref.size() > 2 && ref[1] == '|') out += ref.substr(2);
      else complete = false;
      i = close + 1;
    } else {
      out += c;
    }
  }
  return complete;
}

}  // namespace

const JetFunction* FindJetFunction(std::string_view upperName) {
  for (const JetFunction& f : kFunctions)
    if (f.name == upperName) return &f;
  return nullptr;
}

std::string TranslateJetFunction(const JetFunction& f, const std::vector<std::string>& args) {
  std::string out;
  size_t i = 0;
  Expand(f.translation, i, args, out);
  return out;
}

}  // namespace qm::ado::jet
