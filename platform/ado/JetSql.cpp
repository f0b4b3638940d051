/*
 * Rewrites Jet SQL expressions as SQLite text and supplies the quoting, index naming and column
 * type rules that go with them. An expression passes through two stages: NextItem turns tokens
 * into operands, operators and other words, and Emit finds the runs joined by arithmetic operators
 * and has Parse regroup them by Jet's precedence. Parentheses and function arguments go back
 * through Range, so nested parts are already finished text when the outer level sees them.
 * Translate is the entry for a whole statement: it runs the parser and then counts the parameters.
 */
#include "platform/ado/JetSql.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>

#include "platform/ado/Ado.h"
#include "platform/ado/JetFunctionTable.h"
#include "platform/ado/JetSqlInternal.h"
#include "platform/ado/JetTokens.h"
#include "platform/ado/Variant.h"
#include "platform/runtime/Text.h"

namespace qm::ado::jet {

using namespace lex;

namespace detail {

// ---------------------------------------------------------------------------------------------
// Expressions

std::string ExprTranslator::Range(size_t b, size_t e) {
  std::vector<Item> items;
  size_t i = b;
  while (i < e) i = NextItem(i, e, items);
  return Emit(items);
}

// open must be the index of a "(", which brings depth to 1; the ")" that brings it back to 0 is
// the partner. Strings are tokens of their own, so a parenthesis inside one does not count.
size_t ExprTranslator::Match(size_t open, size_t e) const {
  int depth = 0;
  for (size_t i = open; i < e; ++i) {
    if (tok_[i].type == T::LParen) ++depth;
    else if (tok_[i].type == T::RParen && --depth == 0) return i;
  }
  SyntaxError("missing )");
}

// Splits only at commas outside nested parentheses: a, F(b, c), d gives three ranges.
std::vector<std::pair<size_t, size_t>> ExprTranslator::SplitCommas(size_t b, size_t e) const {
  std::vector<std::pair<size_t, size_t>> parts;
  int depth = 0;
  size_t start = b;
  for (size_t i = b; i < e; ++i) {
    if (tok_[i].type == T::LParen) ++depth;
    else if (tok_[i].type == T::RParen) --depth;
    else if (tok_[i].type == T::Comma && depth == 0) {
      parts.emplace_back(start, i);
      start = i + 1;
    }
  }
  // An empty range gives no parts, so NOW() has zero arguments. After a trailing comma the empty
  // last part is kept, so it still counts as an argument.
  if (start < e || !parts.empty()) parts.emplace_back(start, e);
  return parts;
}

// Writes a dotted name with each part quoted and returns the index after it. "!" separates parts
// just as "." does, so T!Name becomes "T"."Name".
size_t ExprTranslator::NamePath(size_t i, size_t e, std::string& out, bool tableRef) {
  std::string first = tok_[i].text;
  // Only an unqualified name is offered to resolveTable; an empty answer means the name stands for
  // itself.
  if (tableRef && opt_.resolveTable && (i + 1 >= e || (tok_[i + 1].type != T::Dot && tok_[i + 1].type != T::Bang))) {
    std::string r = opt_.resolveTable(first);
    if (!r.empty()) {
      out = QuoteIdent(r);
      return i + 1;
    }
  }
  out = QuoteIdent(first);
  ++i;
  while (i + 1 < e && (tok_[i].type == T::Dot || tok_[i].type == T::Bang)) {
    const Token& nx = tok_[i + 1];
    if (nx.type == T::Op && nx.text == "*") {
      out += ".*";
      i += 2;
      break;
    }
    // Any word may follow a separator, even a keyword, because its position already makes it a
    // name.
    if (!IsName(nx) && nx.type != T::Word) SyntaxError("bad name after '" + tok_[i].text + "'");
    out += "." + QuoteIdent(nx.text);
    i += 2;
  }
  return i;
}

size_t ExprTranslator::NextItem(size_t i, size_t e, std::vector<Item>& items) {
  const Token& t = tok_[i];
  switch (t.type) {
    case T::Word: {
      std::string u = Upper(t.text);
      const bool call = i + 1 < e && tok_[i + 1].type == T::LParen;
      // LEFT and RIGHT are also join words. The following "(" marks the function, and this must be
      // settled before the keyword test.
      if (call && (u == "LEFT" || u == "RIGHT")) return Function(i, e, items);
      if (IsKeyword(t)) {
        if (u == "NULL") items.push_back({Item::Operand, "NULL"});
        else if (u == "TRUE") items.push_back({Item::Operand, "-1"});
        else if (u == "FALSE") items.push_back({Item::Operand, "0"});
        else if (u == "MOD") items.push_back({Item::Op, "MOD"});
        else if (u == "DISTINCTROW") items.push_back({Item::Other, "DISTINCT"});
        else items.push_back({Item::Other, u});
        return i + 1;
      }
      if (i + 1 < e && tok_[i + 1].type == T::LParen) return Function(i, e, items);
      [[fallthrough]];
    }
    case T::Ident: {
      bool tableRef = false;
      // i indexes the whole token list, so FROM or JOIN is seen even when it lies just before the
      // range being translated.
      if (i > 0 && tok_[i - 1].type == T::Word) {
        std::string p = Upper(tok_[i - 1].text);
        tableRef = p == "FROM" || p == "JOIN";
      }
      std::string s;
      size_t j = NamePath(i, e, s, tableRef);
      items.push_back({Item::Operand, std::move(s)});
      return j;
    }
    case T::String: items.push_back({Item::Operand, QuoteText(t.text)}); return i + 1;
    case T::Number:
    case T::Date:
    case T::Param: items.push_back({Item::Operand, t.text}); return i + 1;
    case T::LParen: {
      size_t close = Match(i, e);
      // The parenthesised part becomes one finished operand, which keeps the author's grouping
      // whatever operators stand around it.
      items.push_back({Item::Operand, "(" + Range(i + 1, close) + ")"});
      return close + 1;
    }
    case T::Op: {
      // Only these arithmetic operators form runs. Comparisons are marked Other, so in a + 1 = b *
      // 2 each side of the "=" is regrouped by itself.
      static const std::string arith = "+-*/\\^&";
      items.push_back(
          {t.text.size() == 1 && arith.find(t.text[0]) != std::string::npos ? Item::Op : Item::Other, t.text});
      return i + 1;
    }
    case T::Comma: items.push_back({Item::Other, ","}); return i + 1;
    case T::RParen: SyntaxError("unexpected )");
    default: SyntaxError("unexpected '" + t.text + "'");
  }
}

// i is the name and i + 1 its "(". The arguments are translated first, so the templates of the
// function table receive finished SQLite text. The call comes back as one operand.
size_t ExprTranslator::Function(size_t i, size_t e, std::vector<Item>& items) {
  std::string name = Upper(tok_[i].text);
  size_t close = Match(i + 1, e);
  std::vector<std::string> a;
  for (auto [b, en] : SplitCommas(i + 2, close)) a.push_back(Range(b, en));
  auto need = [&](size_t lo, size_t hi) {
    if (a.size() < lo || a.size() > hi)
      Raise(kErrSyntax, "Wrong number of arguments used with function '" + tok_[i].text + "' in query expression.");
  };
  std::string r;
  if (name == "SWITCH") {
    // SWITCH takes pairs of condition and value. No count satisfies a minimum of 2 and a maximum
    // of 0, so this call always raises the error.
    if (a.empty() || a.size() % 2) need(2, 0);
    r = "(CASE";
    for (size_t k = 0; k < a.size(); k += 2) r += " WHEN " + a[k] + " THEN " + a[k + 1];
    r += " ELSE NULL END)";
  } else if (const JetFunction* f = FindJetFunction(name)) {
    need(f->minArgs, f->maxArgs);
    r = TranslateJetFunction(*f, a);
  } else {
    // A name that is not in the table is passed on in its own spelling, with only its arguments
    // translated.
    r = tok_[i].text + "(";
    for (size_t k = 0; k < a.size(); ++k) r += (k ? ", " : "") + a[k];
    r += ")";
  }
  items.push_back({Item::Operand, std::move(r)});
  return close + 1;
}

// Higher numbers bind tighter. Level 6 is left free for the unary sign, which Parse places between
// "^" and "*".
int ExprTranslator::Prec(const std::string& op) {
  if (op == "^") return 7;
  if (op == "*" || op == "/") return 5;
  if (op == "\\") return 4;
  if (op == "MOD") return 3;
  if (op == "+" || op == "-") return 2;
  if (op == "&") return 1;
  return 0;
}

// Precedence climbing over the items from p to end: reads one operand, then takes operators as
// long as they bind at least as tightly as minP. For 1 + 2 * 3 the right side of "+" is read with
// minimum 3, takes the "*" with it, and the result is "(1 + (2 * 3))". The range must end in an
// operand, which Emit ensures.
std::string ExprTranslator::Parse(const std::vector<Item>& it, size_t& p, size_t end, int minP) {
  std::string lhs;
  if (it[p].kind == Item::Op && (it[p].text == "-" || it[p].text == "+")) {
    std::string op = it[p++].text;
    // Minimum 6 lets the sign cover a power but not a product: -2 ^ 2 becomes "(-power(2, 2))",
    // while -a * b becomes "((-a) * b)".
    std::string v = Parse(it, p, end, 6);
    lhs = op == "-" ? "(-" + v + ")" : v;
  } else {
    lhs = it[p++].text;
  }
  while (p < end && it[p].kind == Item::Op) {
    std::string op = it[p].text;
    int pr = Prec(op);
    if (pr < minP) break;
    ++p;
    if (op == "&") {
      // A chain of "&" is gathered into one call, so a & b & c gives "qm_cat(a, b, c)" and not
      // nested calls that copy the text each time.
      std::vector<std::string> parts{lhs, Parse(it, p, end, pr + 1)};
      while (p < end && it[p].kind == Item::Op && it[p].text == "&") {
        ++p;
        parts.push_back(Parse(it, p, end, pr + 1));
      }
      lhs = "qm_cat(";
      for (size_t k = 0; k < parts.size(); ++k) lhs += (k ? ", " : "") + parts[k];
      lhs += ")";
      continue;
    }
    // The right side is read one level higher, which makes equal operators group to the left: 8 -
    // 3 - 2 becomes "((8 - 3) - 2)". The cast for "/" is needed because SQLite divides two
    // integers as integers, so 1 / 2 would be 0.
    std::string rhs = Parse(it, p, end, pr + 1);
    if (op == "^") lhs = "power(" + lhs + ", " + rhs + ")";
    else if (op == "/") lhs = "(CAST(" + lhs + " AS REAL) / " + rhs + ")";
    else if (op == "\\") lhs = "qm_intdiv(" + lhs + ", " + rhs + ")";
    else if (op == "MOD") lhs = "qm_mod(" + lhs + ", " + rhs + ")";
    else lhs = "(" + lhs + " " + op + " " + rhs + ")";
  }
  return lhs;
}

std::string ExprTranslator::Emit(std::vector<Item>& it) {
  std::string out;
  auto add = [&](const std::string& s) {
    // A comma gets no blank before it; other pieces are separated by one.
    if (!out.empty() && s != ",") out += ' ';
    out += s;
  };
  size_t i = 0;
  while (i < it.size()) {
    // A run: [unary] operand (op [unary] operand)*
    size_t j = i;
    bool ok = false;
    size_t runEnd = i;
    int ops = 0;
    for (;;) {
      size_t k = j;
      while (k < it.size() && it[k].kind == Item::Op && (it[k].text == "-" || it[k].text == "+")) ++k;
      if (k < it.size() && it[k].kind == Item::Operand) {
        ops += static_cast<int>(k - j);
        j = k + 1;
        runEnd = j;
        ok = true;
        if (j < it.size() && it[j].kind == Item::Op) {
          // The run goes on only if an operand follows the operator, after any signs. Otherwise it
          // ends at the last operand and the operator passes through as a plain word.
          size_t k2 = j + 1;
          while (k2 < it.size() && it[k2].kind == Item::Op && (it[k2].text == "-" || it[k2].text == "+")) ++k2;
          if (k2 < it.size() && it[k2].kind == Item::Operand) {
            ++ops;
            ++j;
            continue;
          }
        }
      }
      break;
    }
    if (!ok) {  // "*" of SELECT *, COUNT(*) and other words pass as they stand
      add(it[i].text);
      ++i;
      continue;
    }
    // A lone operand needs no regrouping. ops counts signs as well as operators between operands,
    // so "-a" still goes through Parse.
    if (ops == 0) {
      add(it[i].text);
    } else {
      size_t p = i;
      add(Parse(it, p, runEnd, 0));
    }
    i = runEnd;
  }
  return out;
}

}  // namespace detail

std::string QuoteIdent(std::string_view name) {
  std::string s = "\"";
  for (char c : name) {
    // An embedded quote is doubled, so a name with any characters stays one identifier.
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

std::string QuoteText(std::string_view text) {
  std::string s = "'";
  for (char c : text) {
    // O'Brien becomes 'O''Brien', the same escape in SQLite and Jet.
    if (c == '\'') s += '\'';
    s += c;
  }
  return s + "'";
}

// SQLite index names share one namespace per database, while Jet's are per table, so the table
// name is made part of the name. SplitIndexName takes it apart again and relies on the
// three-character prefixes.
std::string IndexName(std::string_view table, std::string_view index, bool primary) {
  return std::string(primary ? "pk:" : "ix:") + std::string(table) + "." + std::string(index);
}

bool SplitIndexName(std::string_view s, std::string_view table, std::string& index, bool& primary) {
  if (s.size() < 4 || (s.substr(0, 3) != "pk:" && s.substr(0, 3) != "ix:")) return false;
  primary = s[0] == 'p';
  std::string_view rest = s.substr(3);
  // The split goes by the length of the given table name, not by the first dot, so dots inside
  // either name do no harm. "ix:Orders.ByDate" with the table "orders" gives "ByDate". The length
  // test comes first because it guards the index into rest.
  if (rest.size() <= table.size() || rest[table.size()] != '.' || !EqualsNoCase(rest.substr(0, table.size()), table))
    return false;
  index = std::string(rest.substr(table.size() + 1));
  return true;
}

// Returns the SQLite declaration for a Jet type. A counter type sets isCounter and returns an
// empty text; an unknown type raises a syntax error.
std::string ColumnDeclaration(std::string_view jetType, bool& isCounter) {
  isCounter = false;
  std::string t = Upper(jetType);
  // "Text(50)" is split into the base "TEXT" and the arguments "(50)". Without parentheses find
  // returns npos and the whole text is the base.
  std::string base = t.substr(0, t.find('('));
  std::string args = base.size() < t.size() ? t.substr(base.size()) : "";
  // An empty target marks a counter type. INTEGER maps to INT because SQLite makes a column an
  // alias of the row id only when it is declared exactly INTEGER PRIMARY KEY.
  static const std::unordered_map<std::string, std::string> map = {{"TEXT", "VARCHAR"},
                                                                   {"VARCHAR", "VARCHAR"},
                                                                   {"CHAR", "VARCHAR"},
                                                                   {"CHARACTER", "VARCHAR"},
                                                                   {"NVARCHAR", "VARCHAR"},
                                                                   {"NCHAR", "VARCHAR"},
                                                                   {"STRING", "VARCHAR"},
                                                                   {"ALPHANUMERIC", "VARCHAR"},
                                                                   {"MEMO", "LONGTEXT"},
                                                                   {"LONGTEXT", "LONGTEXT"},
                                                                   {"LONGCHAR", "LONGTEXT"},
                                                                   {"NOTE", "LONGTEXT"},
                                                                   {"NTEXT", "LONGTEXT"},
                                                                   {"LONG", "INT"},
                                                                   {"INT", "INT"},
                                                                   {"INTEGER", "INT"},
                                                                   {"INTEGER4", "INT"},
                                                                   {"SHORT", "SMALLINT"},
                                                                   {"SMALLINT", "SMALLINT"},
                                                                   {"INTEGER2", "SMALLINT"},
                                                                   {"BYTE", "TINYINT"},
                                                                   {"TINYINT", "TINYINT"},
                                                                   {"INTEGER1", "TINYINT"},
                                                                   {"DOUBLE", "DOUBLE"},
                                                                   {"FLOAT", "DOUBLE"},
                                                                   {"FLOAT8", "DOUBLE"},
                                                                   {"NUMBER", "DOUBLE"},
                                                                   {"IEEEDOUBLE", "DOUBLE"},
                                                                   {"SINGLE", "REAL"},
                                                                   {"REAL", "REAL"},
                                                                   {"FLOAT4", "REAL"},
                                                                   {"IEEESINGLE", "REAL"},
                                                                   {"YESNO", "BIT"},
                                                                   {"BIT", "BIT"},
                                                                   {"LOGICAL", "BIT"},
                                                                   {"LOGICAL1", "BIT"},
                                                                   {"BOOLEAN", "BIT"},
                                                                   {"DATETIME", "DATETIME"},
                                                                   {"DATE", "DATETIME"},
                                                                   {"TIME", "DATETIME"},
                                                                   {"TIMESTAMP", "DATETIME"},
                                                                   {"CURRENCY", "CURRENCY"},
                                                                   {"MONEY", "CURRENCY"},
                                                                   {"DECIMAL", "DECIMAL"},
                                                                   {"NUMERIC", "DECIMAL"},
                                                                   {"DEC", "DECIMAL"},
                                                                   {"GUID", "GUID"},
                                                                   {"UNIQUEIDENTIFIER", "GUID"},
                                                                   {"BINARY", "VARBINARY"},
                                                                   {"VARBINARY", "VARBINARY"},
                                                                   {"LONGBINARY", "LONGBINARY"},
                                                                   {"OLEOBJECT", "LONGBINARY"},
                                                                   {"GENERAL", "LONGBINARY"},
                                                                   {"IMAGE", "LONGBINARY"},
                                                                   {"COUNTER", ""},
                                                                   {"AUTOINCREMENT", ""},
                                                                   {"IDENTITY", ""}};
  auto it = map.find(base);
  if (it == map.end())
    Raise(kErrSyntax, "Syntax error in field definition: unknown type '" + std::string(jetType) + "'.");
  if (it->second.empty()) {
    isCounter = true;
    return "";
  }
  const std::string& c = it->second;
  if (c == "VARCHAR") {
    int n = 255;
    // The + 1 steps over the "(", and atoi stops at the ")". Text that is not a number gives 0,
    // which the range test refuses. Without a size the length is 255.
    if (!args.empty()) n = std::atoi(args.c_str() + 1);
    if (n < 1 || n > 255) Raise(kErrSyntax, "Size of field '" + std::string(jetType) + "' is too long.");
    // NOCASE makes comparisons and indexes on the column ignore the case of ASCII letters, in
    // keeping with Jet's case-blind text comparison.
    return "VARCHAR(" + std::to_string(n) + ") COLLATE NOCASE";
  }
  if (c == "LONGTEXT") return "LONGTEXT COLLATE NOCASE";
  // A Yes/No column has no NULL state, so a row inserted without a value gets 0, which is No.
  if (c == "BIT") return "BIT NOT NULL DEFAULT 0";
  if (c == "VARBINARY") return "VARBINARY" + (args.empty() ? std::string("(255)") : args);
  if (c == "DECIMAL") return "DECIMAL" + (args.empty() ? std::string("(18,0)") : args);
  return c;
}

Plan Translate(std::string_view sql, const Options& options) {
  detail::Parser parser(sql, options);
  Plan plan = parser.Run();
  // Counting parameter tokens instead of searching the finished text keeps a "?" inside a string
  // literal out of the total. The parser must therefore still exist after Run.
  for (const lex::Token& t : parser.tok) plan.parameters += t.type == lex::T::Param ? 1 : 0;
  return plan;
}

}  // namespace qm::ado::jet
