/*
 * Parses a recordset's filter text into a tree of conditions and writes that tree out in two
 * dialects; sort texts become lists of field keys. Parse runs a recursive-descent parser that
 * resolves each field name to an index and converts each literal to suit its field, appending
 * nodes to one flat vector. A node goes in after its operands, so the root is last, and Sql and
 * JetSql both start Render from there. For SQLite the values leave through the bind list; for Jet
 * they are written into the text. Text that does not fit ends in one argument error, raised by
 * Refuse.
 */
#include "platform/ado/Filter.h"

#include <charconv>
#include <cmath>

#include "platform/ado/JetSql.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm::ado {

bool IsTextDataType(DataType t) {
  return t == adVarWChar || t == adLongVarWChar || t == adWChar || t == adVarChar || t == adLongVarChar ||
         t == adChar || t == adBSTR;
}

namespace {

// Yes/No counts as a number because its values are -1 and 0. Typed refuses a type that is neither
// listed here nor text, adDate, adEmpty or adVariant.
bool IsNumberType(DataType t) {
  switch (t) {
    case adSmallInt:
    case adInteger:
    case adSingle:
    case adDouble:
    case adCurrency:
    case adDecimal:
    case adTinyInt:
    case adUnsignedTinyInt:
    case adBigInt:
    case adNumeric:
    case adBoolean: return true;
    default: return false;
  }
}

[[noreturn]] void Refuse() {
  Raise(kErrArguments,
        "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
}

std::string NumberText(double v) {
  // Whole values get no decimal point or exponent, so 3.0 gives "3"; the 1e15 bound keeps the cast
  // to long long in range. Other values get the shortest form that reads back as the same double.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A filter LIKE text in the runtime's Like syntax: "*" and "%" any run, everything else itself.
std::string LikePattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    // The other characters special to Like go into a one-character class so that they match
    // themselves: "5#%" becomes "5[#]*".
    if (c == '*' || c == '%') out += '*';
    else if (c == '?' || c == '#' || c == '[') out += std::string("[") + c + "]";
    else out += c;
  }
  return out;
}

// Precedence comes from the call chain: Or reads its operands through And, and And through Factor,
// so AND binds tighter than OR. The two vectors are held by reference and must outlive the parser.
class Parser {
 public:
  Parser(std::string_view s, const std::vector<ParsedFilter::FieldInfo>& fields, std::vector<ParsedFilter::Node>& nodes)
      : s_(s), fields_(fields), nodes_(nodes) {}

  void Run() {
    Skip();
    if (p_ == s_.size()) return;
    Or();
    Skip();
    // Left-over text, such as the second comparison in "a = 1 b = 2", is refused, not dropped.
    if (p_ != s_.size()) Refuse();
  }

 private:
  enum class Lit { Text, Number, Hash, Null };

  void Skip() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\r' || s_[p_] == '\n')) ++p_;
  }
  bool Keyword(std::string_view kw) {
    Skip();
    if (s_.size() - p_ < kw.size() || !EqualsNoCase(s_.substr(p_, kw.size()), kw)) return false;
    size_t e = p_ + kw.size();
    // The keyword must end at a word boundary, otherwise the word ORDER would be read as OR.
    if (e < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[e])) || s_[e] == '_')) return false;
    p_ = e;
    return true;
  }
  // Returns an index because a later push may reallocate the vector and invalidate pointers into
  // it.
  size_t Push(ParsedFilter::Node n) {
    nodes_.push_back(std::move(n));
    return nodes_.size() - 1;
  }
  // Operands joined by the keyword `kw`, each read by `operand`; one operand stands alone.
  size_t Chain(ParsedFilter::Node::Kind kind, std::string_view kw, size_t (Parser::*operand)()) {
    // One level becomes one node: "a = 1 AND b = 2 AND c = 3" pushes its comparisons as nodes 0, 1
    // and 2, then an And node at index 3 with those three kids.
    size_t first = (this->*operand)();
    if (!Peek(kw)) return first;
    ParsedFilter::Node n;
    n.kind = kind;
    n.kids.push_back(first);
    while (Keyword(kw)) n.kids.push_back((this->*operand)());
    return Push(std::move(n));
  }
  size_t Or() { return Chain(ParsedFilter::Node::Kind::Or, "OR", &Parser::And); }
  size_t And() { return Chain(ParsedFilter::Node::Kind::And, "AND", &Parser::Factor); }
  bool Peek(std::string_view kw) {
    size_t keep = p_;
    bool r = Keyword(kw);
    p_ = keep;
    return r;
  }
  size_t Factor() {
    Skip();
    if (p_ < s_.size() && s_[p_] == '(') {
      ++p_;
      size_t n = Or();
      Skip();
      if (p_ >= s_.size() || s_[p_] != ')') Refuse();
      ++p_;
      return n;
    }
    return Comparison();
  }
  // Returns the field's position in fields_, matched without regard to case. Sql looks up its
  // column list by the same position, so both lists must be in the same order.
  size_t FieldRef() {
    Skip();
    std::string name;
    if (p_ < s_.size() && s_[p_] == '[') {
      size_t e = s_.find(']', p_);
      if (e == std::string_view::npos) Refuse();
      name = std::string(s_.substr(p_ + 1, e - p_ - 1));
      p_ = e + 1;
    } else {
      size_t b = p_;
      while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_' ||
                                static_cast<unsigned char>(s_[p_]) >= 0x80))
        ++p_;
      name = std::string(s_.substr(b, p_ - b));
    }
    if (name.empty()) Refuse();
    for (size_t i = 0; i < fields_.size(); ++i)
      if (EqualsNoCase(fields_[i].name, name)) return i;
    Refuse();
  }
  std::string Operator() {
    Skip();
    if (Keyword("LIKE")) return "LIKE";
    // The two-character operators come first; with "<" ahead of them, "<=" would be cut after its
    // first character.
    static const char* ops[] = {"<>", "<=", ">=", "=", "<", ">"};
    for (const char* op : ops) {
      std::string_view o(op);
      if (s_.substr(p_, o.size()) == o) {
        p_ += o.size();
        return std::string(o);
      }
    }
    Refuse();
  }
  // The literal's text and kind.
  Lit Literal(std::string& text) {
    Skip();
    if (p_ >= s_.size()) Refuse();
    char c = s_[p_];
    if (c == '\'') {
      ++p_;
      for (;;) {
        if (p_ >= s_.size()) Refuse();
        if (s_[p_] == '\'') {
          if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
            text += '\'';
            p_ += 2;
            continue;
          }
          ++p_;
          return Lit::Text;
        }
        text += s_[p_++];
      }
    }
    if (c == '#') {
      size_t e = s_.find('#', p_ + 1);
      if (e == std::string_view::npos) Refuse();
      text = std::string(s_.substr(p_ + 1, e - p_ - 1));
      p_ = e + 1;
      return Lit::Hash;
    }
    if (Keyword("NULL")) return Lit::Null;
    // Jet's Yes/No values.
    if (Keyword("TRUE") || Keyword("FALSE")) {
      // p_ stands just after the word, so the four characters before it are "TRUE" or, for FALSE,
      // "ALSE".
      text = EqualsNoCase(s_.substr(p_ - 4, 4), "TRUE") ? "-1" : "0";
      return Lit::Number;
    }
    size_t b = p_;
    if (p_ < s_.size() && (s_[p_] == '-' || s_[p_] == '+')) ++p_;
    // A sign inside the number is taken only right after an exponent letter, as in "1e-5". The
    // loop just gathers characters; from_chars must then consume them all, so "1.2.3" is refused.
    while (p_ < s_.size() &&
           (std::isdigit(static_cast<unsigned char>(s_[p_])) || s_[p_] == '.' || s_[p_] == 'e' || s_[p_] == 'E' ||
            ((s_[p_] == '-' || s_[p_] == '+') && (s_[p_ - 1] == 'e' || s_[p_ - 1] == 'E'))))
      ++p_;
    text = std::string(s_.substr(b, p_ - b));
    double v = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over.
    auto r = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), text.data() + text.size(), v);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) Refuse();
    return Lit::Number;
  }
  // Quoted and #...# literals come here too when the field is numeric, hence the trimming.
  // from_chars accepts "inf" and "nan", which the isfinite test turns away.
  static double Number(const std::string& text) {
    std::string t = std::string(TrimSpaces(text));
    double v = 0;
    auto r = std::from_chars(t.data() + (!t.empty() && t[0] == '+' ? 1 : 0), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) Refuse();
    return v;
  }
  // The literal as a value of the field's type.
  static Variant Typed(DataType t, Lit kind, const std::string& text) {
    if (IsTextDataType(t)) return Variant(text);
    if (t == adDate) {
      if (kind == Lit::Number) return Variant::Date(Number(text));
      double d = 0;
      if (!ParseDateText(std::string(TrimSpaces(text)), d)) Refuse();
      return Variant::Date(d);
    }
    if (IsNumberType(t)) {
      if (t == adBoolean && (kind == Lit::Text || kind == Lit::Hash)) {
        if (EqualsNoCase(std::string(TrimSpaces(text)), "True")) return Variant(int64_t{-1});
        if (EqualsNoCase(std::string(TrimSpaces(text)), "False")) return Variant(int64_t{0});
      }
      double v = Number(text);
      // Below 9.0e15 (2^53 is about 9.007e15) doubles hold whole numbers exactly, so the cast
      // changes nothing.
      if (v == std::floor(v) && std::fabs(v) < 9.0e15) return Variant(static_cast<int64_t>(v));
      return Variant(v);
    }
    if (t == adEmpty || t == adVariant) {  // expressions: the literal as it is written
      if (kind == Lit::Number) return Variant(Number(text));
      double d = 0;
      if (kind == Lit::Hash && ParseDateText(std::string(TrimSpaces(text)), d)) return Variant::Date(d);
      return Variant(text);
    }
    Refuse();  // binary and other fields take no comparisons
  }
  size_t Comparison() {
    ParsedFilter::Node n;
    n.field = FieldRef();
    n.op = Operator();
    std::string text;
    Lit kind = Literal(text);
    DataType t = fields_[n.field].type;
    if (kind == Lit::Null) {
      // In SQL "= NULL" is never true, so = and <> become null tests of their own kind. No other
      // operator has a meaning with NULL.
      if (n.op != "=" && n.op != "<>") Refuse();
      n.kind = n.op == "=" ? ParsedFilter::Node::Kind::IsNull : ParsedFilter::Node::Kind::NotNull;
    } else if (n.op == "LIKE") {
      if (!IsTextDataType(t) || kind != Lit::Text) Refuse();
      n.kind = ParsedFilter::Node::Kind::Like;
      n.value = Variant(LikePattern(text));
    } else {
      n.kind = ParsedFilter::Node::Kind::Compare;
      n.value = Typed(t, kind, text);
    }
    return Push(std::move(n));
  }

  std::string_view s_;
  size_t p_ = 0;
  const std::vector<ParsedFilter::FieldInfo>& fields_;
  std::vector<ParsedFilter::Node>& nodes_;
};

// Decides whether JetSql may write a field name bare. A leading digit, a blank or punctuation
// calls for brackets.
bool IsPlainName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

std::string JetValue(const Variant& v) {
  switch (v.GetKind()) {
    case Variant::Kind::Text: return jet::QuoteText(v.RawText());
    case Variant::Kind::Date: {
      std::string out(1, '#');
      // Jet reads a #...# literal month first whatever the regional settings, so the order here is
      // fixed.
      out.append(FormatDate(v.RawDouble(), "m/d/yyyy h:nn:ss")).push_back('#');
      return out;
    }
    case Variant::Kind::Double: return NumberText(v.RawDouble());
    default: return std::to_string(v.RawLong());
  }
}

}  // namespace

ParsedFilter ParsedFilter::Parse(std::string_view criteria, const std::vector<FieldInfo>& fields) {
  ParsedFilter f;
  // The parser refers to the copy inside f, so the fields must be stored before it is built. Nodes
  // hold only indexes and stay valid when f is copied or moved.
  f.fields_ = fields;
  Parser(criteria, f.fields_, f.nodes_).Run();
  return f;
}

// Writes node i and, by recursion, its kids. With jet false, binds and columns must not be null;
// with jet true neither is used.
std::string ParsedFilter::Render(size_t i, bool jet, std::vector<Variant>* binds,
                                 const std::vector<std::string>* columns, bool parenthesise) const {
  const Node& n = nodes_[i];
  if (n.kind == Node::Kind::And || n.kind == Node::Kind::Or) {
    std::string out;
    const char* sep = n.kind == Node::Kind::And ? " AND " : " OR ";
    for (size_t k = 0; k < n.kids.size(); ++k) {
      const Node& kid = nodes_[n.kids[k]];
      // The tree holds no parentheses, so they are put back here. An Or below another node gets
      // them in both dialects, an And below an Or only for SQLite: "a = 1 OR b = 2 AND c = 3"
      // gives "a = ? OR (b = ? AND c = ?)".
      bool inner = kid.kind == Node::Kind::Or || (n.kind == Node::Kind::Or && kid.kind == Node::Kind::And && !jet);
      if (k) out += sep;
      out += Render(n.kids[k], jet, binds, columns, inner);
    }
    return parenthesise ? "(" + out + ")" : out;
  }
  std::string col;
  if (jet) {
    const std::string& name = fields_[n.field].name;
    col = IsPlainName(name) ? name : "[" + name + "]";
  } else {
    col = (*columns)[n.field];
  }
  switch (n.kind) {
    case Node::Kind::IsNull: return col + " IS NULL";
    case Node::Kind::NotNull: return col + " IS NOT NULL";
    case Node::Kind::Like:
      if (jet) return col + " LIKE " + jet::QuoteText(n.value.RawText());
      // Kids are rendered left to right and each value is pushed as its "?" is written, so the
      // bind order matches the placeholders.
      binds->push_back(n.value);
      return col + " LIKE ?";
    default:
      if (jet) return col + " " + n.op + " " + JetValue(n.value);
      binds->push_back(n.value);
      return col + " " + n.op + " ?";
  }
}

std::string ParsedFilter::Sql(std::vector<Variant>& binds, const std::vector<std::string>& columns) const {
  if (nodes_.empty()) return {};
  return Render(nodes_.size() - 1, false, &binds, &columns, false);
}

std::string ParsedFilter::JetSql() const {
  if (nodes_.empty()) return {};
  return Render(nodes_.size() - 1, true, nullptr, nullptr, false);
}

std::vector<SortKey> ParseSort(std::string_view sort, const std::vector<ParsedFilter::FieldInfo>& fields) {
  std::vector<SortKey> keys;
  std::string_view rest = TrimSpaces(sort);
  if (rest.empty()) return keys;
  // Each pass takes the text up to the next comma. An empty part, as after a trailing comma, is
  // refused.
  for (;;) {
    size_t comma = rest.find(',');
    std::string_view part = TrimSpaces(rest.substr(0, comma));
    bool desc = false;
    size_t blank = part.rfind(' ');
    // A part ending in "]" has no direction, so the blank in "[Last Name]" is not taken for a
    // separator. In a bare part the word after the last blank must be ASC or DESC, so names with
    // blanks need brackets.
    if (blank != std::string_view::npos && part.back() != ']') {
      std::string_view dir = part.substr(blank + 1);
      if (EqualsNoCase(dir, "DESC")) desc = true;
      else if (!EqualsNoCase(dir, "ASC")) Refuse();
      part = TrimSpaces(part.substr(0, blank));
    }
    if (part.size() >= 2 && part.front() == '[' && part.back() == ']') part = part.substr(1, part.size() - 2);
    size_t found = fields.size();
    for (size_t i = 0; i < fields.size(); ++i)
      if (EqualsNoCase(fields[i].name, part)) found = i;
    if (part.empty() || found == fields.size()) Refuse();
    keys.push_back({found, desc});
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return keys;
}

}  // namespace qm::ado
