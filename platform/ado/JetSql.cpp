#include "platform/ado/JetSql.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>

#include "platform/ado/Ado.h"
#include "platform/ado/JetFunctionTable.h"
#include "platform/ado/JetTokens.h"
#include "platform/ado/Variant.h"
#include "platform/runtime/Text.h"

namespace qm::ado::jet {
namespace {

using namespace lex;

// SQLite runs "a RIGHT JOIN (b ...) ON c" by scanning the right side once for every row of a, with
// no index; written "(b ...) LEFT JOIN a ON c" it looks a up through a's indexes. The rows are the
// same. Only SELECT statements whose left side is a single table first in its group are turned, and
// none with a "*" in its column list (the columns would come in another order).
std::vector<Token> RightJoinsTurned(std::vector<Token> t) {
  if (t.empty() || !IsWord(t[0], "SELECT")) return t;
  for (size_t i = 1; i < t.size(); ++i)
    if (t[i].type == T::Op && t[i].text == "*" &&
        (IsWord(t[i - 1], "SELECT") || IsWord(t[i - 1], "DISTINCT") || t[i - 1].type == T::Comma ||
         t[i - 1].type == T::Dot || t[i - 1].type == T::Bang))
      return t;
  // The end of a table reference "name [AS alias]" that starts at b, or b when there is none.
  auto tableRef = [&](size_t b) {
    if (b >= t.size() || !IsName(t[b])) return b;
    if (b + 2 < t.size() && IsWord(t[b + 1], "AS") && IsName(t[b + 2])) return b + 3;
    return b + 1;
  };
  for (size_t r = 1; r + 1 < t.size(); ++r) {
    if (!IsWord(t[r], "RIGHT")) continue;
    size_t join = r + 1;
    if (IsWord(t[join], "OUTER")) ++join;
    if (join >= t.size() || !IsWord(t[join], "JOIN")) continue;
    // Left side: one table reference right after "(" or FROM.
    size_t ls = r;
    while (ls > 0 && (IsName(t[ls - 1]) || IsWord(t[ls - 1], "AS"))) --ls;
    if (ls == 0 || tableRef(ls) != r || !(t[ls - 1].type == T::LParen || IsWord(t[ls - 1], "FROM"))) continue;
    // Right side: a group in parentheses or one table reference.
    size_t rs = join + 1, re = rs;
    if (rs < t.size() && t[rs].type == T::LParen) {
      int depth = 0;
      for (re = rs; re < t.size(); ++re) {
        if (t[re].type == T::LParen) ++depth;
        if (t[re].type == T::RParen && --depth == 0) break;
      }
      if (re >= t.size()) continue;
      ++re;
    } else {
      re = tableRef(rs);
      if (re == rs) continue;
    }
    if (re >= t.size() || !IsWord(t[re], "ON")) continue;
    // The condition runs to the end of the enclosing group or the next clause of this level.
    size_t ce = re + 1;
    for (int depth = 0; ce < t.size(); ++ce) {
      const Token& k = t[ce];
      if (k.type == T::LParen) ++depth;
      if (k.type == T::RParen && depth-- == 0) break;
      if (depth == 0 &&
          (k.type == T::End || k.type == T::Semi || IsWord(k, "WHERE") || IsWord(k, "GROUP") || IsWord(k, "ORDER") ||
           IsWord(k, "HAVING") || IsWord(k, "UNION") || IsWord(k, "LEFT") || IsWord(k, "RIGHT") || IsWord(k, "INNER") ||
           IsWord(k, "JOIN") || IsWord(k, "FULL") || IsWord(k, "CROSS")))
        break;
    }
    std::vector<Token> out(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(ls));
    out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(rs), t.begin() + static_cast<std::ptrdiff_t>(re));
    out.push_back({T::Word, "LEFT"});
    out.push_back({T::Word, "JOIN"});
    out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(ls), t.begin() + static_cast<std::ptrdiff_t>(r));
    out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(re), t.end());
    t = std::move(out);
    r = ls;
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// Expressions

struct Item {
  enum Kind : uint8_t { Operand, Op, Other } kind;
  std::string text;
};

class ExprTranslator {
 public:
  ExprTranslator(const std::vector<Token>& t, const Options& o) : tok_(t), opt_(o) {}

  // Translates tokens [b, e).
  std::string Range(size_t b, size_t e) {
    std::vector<Item> items;
    size_t i = b;
    while (i < e) i = NextItem(i, e, items);
    return Emit(items);
  }

  size_t Match(size_t open, size_t e) const {
    int depth = 0;
    for (size_t i = open; i < e; ++i) {
      if (tok_[i].type == T::LParen) ++depth;
      else if (tok_[i].type == T::RParen && --depth == 0) return i;
    }
    SyntaxError("missing )");
  }

  // Splits [b, e) at top-level commas.
  std::vector<std::pair<size_t, size_t>> SplitCommas(size_t b, size_t e) const {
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
    if (start < e || !parts.empty()) parts.emplace_back(start, e);
    return parts;
  }

  // A qualified name at i ("[t].[c]", "t!c", "t.*"); returns the index behind it.
  size_t NamePath(size_t i, size_t e, std::string& out, bool tableRef) {
    std::string first = tok_[i].text;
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
      if (!IsName(nx) && nx.type != T::Word) SyntaxError("bad name after '" + tok_[i].text + "'");
      out += "." + QuoteIdent(nx.text);
      i += 2;
    }
    return i;
  }

 private:
  size_t NextItem(size_t i, size_t e, std::vector<Item>& items) {
    const Token& t = tok_[i];
    switch (t.type) {
      case T::Word: {
        std::string u = Upper(t.text);
        const bool call = i + 1 < e && tok_[i + 1].type == T::LParen;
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
      case T::Date: items.push_back({Item::Operand, t.text}); return i + 1;
      case T::LParen: {
        size_t close = Match(i, e);
        items.push_back({Item::Operand, "(" + Range(i + 1, close) + ")"});
        return close + 1;
      }
      case T::Op: {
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

  size_t Function(size_t i, size_t e, std::vector<Item>& items) {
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
      if (a.empty() || a.size() % 2) need(2, 0);
      r = "(CASE";
      for (size_t k = 0; k < a.size(); k += 2) r += " WHEN " + a[k] + " THEN " + a[k + 1];
      r += " ELSE NULL END)";
    } else if (const JetFunction* f = FindJetFunction(name)) {
      need(f->minArgs, f->maxArgs);
      r = TranslateJetFunction(*f, a);
    } else {
      r = tok_[i].text + "(";
      for (size_t k = 0; k < a.size(); ++k) r += (k ? ", " : "") + a[k];
      r += ")";
    }
    items.push_back({Item::Operand, std::move(r)});
    return close + 1;
  }

  // Operator precedence of the dialect (higher binds tighter).
  static int Prec(const std::string& op) {
    if (op == "^") return 7;
    if (op == "*" || op == "/") return 5;
    if (op == "\\") return 4;
    if (op == "MOD") return 3;
    if (op == "+" || op == "-") return 2;
    if (op == "&") return 1;
    return 0;
  }

  // Parses items[p..] as an arithmetic/concatenation expression with minimum precedence minP.
  std::string Parse(const std::vector<Item>& it, size_t& p, size_t end, int minP) {
    std::string lhs;
    if (it[p].kind == Item::Op && (it[p].text == "-" || it[p].text == "+")) {
      std::string op = it[p++].text;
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
      std::string rhs = Parse(it, p, end, pr + 1);
      if (op == "^") lhs = "power(" + lhs + ", " + rhs + ")";
      else if (op == "/") lhs = "(CAST(" + lhs + " AS REAL) / " + rhs + ")";
      else if (op == "\\") lhs = "qm_intdiv(" + lhs + ", " + rhs + ")";
      else if (op == "MOD") lhs = "qm_mod(" + lhs + ", " + rhs + ")";
      else lhs = "(" + lhs + " " + op + " " + rhs + ")";
    }
    return lhs;
  }

  std::string Emit(std::vector<Item>& it) {
    std::string out;
    auto add = [&](const std::string& s) {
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

  const std::vector<Token>& tok_;
  const Options& opt_;
};

// ---------------------------------------------------------------------------------------------
// Statements

struct Parser {
  std::vector<Token> tok;
  const Options& opt;
  ExprTranslator ex;
  size_t end;  // index of the End token (trailing ";" removed)

  Parser(std::string_view sql, const Options& o)
      : tok(RightJoinsTurned(Tokenize(sql, static_cast<bool>(o.resolveTable)))), opt(o), ex(tok, o) {
    end = tok.size() - 1;
    size_t firstSemi = end;
    for (size_t i = 0; i < end; ++i)
      if (tok[i].type == T::Semi) {
        firstSemi = i;
        break;
      }
    for (size_t i = firstSemi; i < end; ++i)
      if (tok[i].type != T::Semi) Raise(kErrSyntax, "Characters found after end of SQL statement.");
    end = firstSemi;
  }

  const Token& At(size_t i) const { return i < end ? tok[i] : tok.back(); }
  std::string Name(size_t& i) {
    if (!IsName(At(i))) SyntaxError("name expected at '" + At(i).text + "'");
    return tok[i++].text;
  }
  void Expect(size_t& i, const char* w) {
    if (!IsWord(At(i), w)) SyntaxError(std::string(w) + " expected");
    ++i;
  }
  size_t FindTop(size_t b, const char* w) const {
    int depth = 0;
    for (size_t i = b; i < end; ++i) {
      if (tok[i].type == T::LParen) ++depth;
      else if (tok[i].type == T::RParen) --depth;
      else if (depth == 0 && IsWord(tok[i], w)) return i;
    }
    return end;
  }
  std::vector<std::string> NameList(size_t& i) {
    if (At(i).type != T::LParen) SyntaxError("( expected");
    ++i;
    std::vector<std::string> names;
    for (;;) {
      names.push_back(Name(i));
      if (IsWord(At(i), "ASC") || IsWord(At(i), "DESC")) ++i;
      if (At(i).type == T::Comma) {
        ++i;
        continue;
      }
      if (At(i).type != T::RParen) SyntaxError(") expected");
      ++i;
      return names;
    }
  }

  Plan Run() {
    if (end == 0) SyntaxError("empty statement");
    const Token& f = tok[0];
    if (IsWord(f, "SELECT")) return Select();
    if (IsWord(f, "INSERT")) return Insert();
    if (IsWord(f, "UPDATE")) return Update();
    if (IsWord(f, "DELETE")) return Delete();
    if (IsWord(f, "CREATE")) return Create();
    if (IsWord(f, "ALTER")) return Alter();
    if (IsWord(f, "DROP")) return Drop();
    if (f.type == T::LParen) {
      Plan p;
      p.kind = Plan::Kind::Query;
      p.sql = ex.Range(0, end);
      return p;
    }
    Raise(kErrSyntax, "Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
  }

  // "SELECT ... [INTO t [IN 'f']] FROM ..." and "SELECT TOP n".
  Plan Select() {
    Plan p;
    p.kind = Plan::Kind::Query;
    size_t into = FindTop(1, "INTO");
    size_t from = FindTop(1, "FROM");
    std::string limit;
    // TOP n right behind SELECT [DISTINCT]
    size_t topAt = end;
    for (size_t i = 1; i < std::min<size_t>(end, 3); ++i)
      if (IsWord(tok[i], "TOP") && At(i + 1).type == T::Number) {
        topAt = i;
        limit = tok[i + 1].text;
        break;
      }
    auto body = [&](size_t skipB, size_t skipE) {
      std::string s = ex.Range(0, std::min(skipB, topAt));
      if (topAt < skipB) s += " " + ex.Range(topAt + 2, skipB);
      if (skipE < end) s += " " + ex.Range(skipE, end);
      if (!limit.empty()) s += " LIMIT " + limit;
      return s;
    };
    if (into < from && into < end) {
      size_t i = into + 1;
      p.kind = Plan::Kind::SelectInto;
      p.table = Name(i);
      if (IsWord(At(i), "IN")) {
        ++i;
        if (At(i).type != T::String) SyntaxError("file name expected after IN");
        p.externalFile = tok[i++].text;
      }
      p.sql = body(into, i);
      return p;
    }
    p.sql = body(end, end);
    return p;
  }

  Plan Insert() {
    size_t i = 1;
    Expect(i, "INTO");
    Plan p;
    p.table = Name(i);
    if (IsWord(At(i), "IN")) {
      ++i;
      if (At(i).type != T::String) SyntaxError("file name expected after IN");
      p.externalFile = tok[i++].text;
    }
    std::string target = (p.externalFile.empty() ? "" : std::string(kExternalSchema) + ".") + QuoteIdent(p.table);
    std::string cols;
    if (At(i).type == T::LParen && !IsWord(At(i + 1), "SELECT")) {
      auto names = NameList(i);
      for (size_t k = 0; k < names.size(); ++k) cols += (k ? ", " : "") + QuoteIdent(names[k]);
      cols = " (" + cols + ")";
    }
    if (IsWord(At(i), "VALUES") || !cols.empty()) {
      p.kind = Plan::Kind::Exec;
      p.sql = "INSERT INTO " + target + cols + " " + ex.Range(i, end);
      return p;
    }
    p.kind = Plan::Kind::InsertSelect;
    p.sql = ex.Range(i, end);
    return p;
  }

  // Qualifier and column of an assignment target "[t].[c]" / "c".
  void Target(size_t b, size_t e, std::string& qual, std::string& col) {
    if (e - b == 1 && IsName(tok[b])) {
      col = tok[b].text;
      return;
    }
    if (e - b == 3 && IsName(tok[b]) && (tok[b + 1].type == T::Dot || tok[b + 1].type == T::Bang) &&
        (IsName(tok[b + 2]) || tok[b + 2].type == T::Word)) {
      qual = tok[b].text;
      col = tok[b + 2].text;
      return;
    }
    SyntaxError("bad assignment target");
  }

  Plan Update() {
    Plan p;
    p.kind = Plan::Kind::Exec;
    p.isUpdateOrDelete = true;
    size_t set = FindTop(1, "SET");
    if (set == end) SyntaxError("SET expected");
    size_t where = FindTop(set, "WHERE");
    bool join = false;
    for (size_t i = 1; i < set; ++i)
      if (IsWord(tok[i], "JOIN")) join = true;
    struct Assign {
      std::string qual, col, rhs;
    };
    std::vector<Assign> as;
    for (auto [b, e] : ex.SplitCommas(set + 1, where)) {
      size_t eq = b;
      while (eq < e && !(tok[eq].type == T::Op && tok[eq].text == "=")) ++eq;
      if (eq == e) SyntaxError("= expected in SET");
      Assign a;
      Target(b, eq, a.qual, a.col);
      a.rhs = ex.Range(eq + 1, e);
      as.push_back(std::move(a));
    }
    std::string whereSql = where < end ? " " + ex.Range(where, end) : "";
    if (!join) {
      p.sql = "UPDATE " + ex.Range(1, set) + " SET ";
      bool oneTable = set == 2 && IsName(tok[1]);
      for (size_t k = 0; k < as.size(); ++k) {
        bool whole = oneTable && opt.isWholeColumn && opt.isWholeColumn(tok[1].text, as[k].col);
        p.sql += (k ? ", " : "") + QuoteIdent(as[k].col) + " = " + (whole ? "qm_whole(" + as[k].rhs + ")" : as[k].rhs);
      }
      p.sql += whereSql;
      return p;
    }
    // Jet's joined UPDATE: the joined rows are computed first, then the target rows are set by rowid.
    std::string qual = as[0].qual;
    std::string table;
    for (size_t i = 1; i < set; ++i) {
      if (!IsName(tok[i])) continue;
      if (i > 1 && (tok[i - 1].type == T::Dot || tok[i - 1].type == T::Bang)) continue;
      if (At(i + 1).type == T::Dot || At(i + 1).type == T::Bang) continue;
      bool isAlias = i > 1 && IsWord(tok[i - 1], "AS");
      if (isAlias) continue;
      std::string alias = IsWord(At(i + 1), "AS") && IsName(At(i + 2)) ? tok[i + 2].text : tok[i].text;
      if (qual.empty()) {
        qual = alias;
        table = tok[i].text;
        break;
      }
      if (EqualsNoCase(alias, qual)) {
        table = tok[i].text;
        break;
      }
    }
    if (table.empty()) SyntaxError("table of SET target not found");
    std::string sub = "SELECT " + QuoteIdent(qual) + ".rowid AS \"__qm_rid\"";
    for (size_t k = 0; k < as.size(); ++k) sub += ", " + as[k].rhs + " AS \"__qm_v" + std::to_string(k) + "\"";
    sub += " FROM " + ex.Range(1, set) + whereSql;
    p.sql = "UPDATE " + QuoteIdent(table) + " SET ";
    for (size_t k = 0; k < as.size(); ++k)
      p.sql += (k ? ", " : "") + QuoteIdent(as[k].col) + " = \"__qm_j\".\"__qm_v" + std::to_string(k) + "\"";
    p.sql += " FROM (" + sub + ") AS \"__qm_j\" WHERE " + QuoteIdent(table) + ".rowid = \"__qm_j\".\"__qm_rid\"";
    return p;
  }

  Plan Delete() {
    Plan p;
    p.kind = Plan::Kind::Exec;
    p.isUpdateOrDelete = true;
    size_t from = FindTop(1, "FROM");
    if (from == end) SyntaxError("FROM expected");
    p.sql = "DELETE " + ex.Range(from, end);
    return p;
  }

  // Column definition: name type [(n)] [NOT NULL] [DEFAULT v] [CONSTRAINT x] [PRIMARY KEY|UNIQUE]
  struct ColDef {
    std::string sql;
    bool counter = false;
  };

  // A column type with its size or scale, as in TEXT(50) or DECIMAL(10,2).
  std::string TypeName(size_t& i, const std::string& missing) {
    if (At(i).type != T::Word) SyntaxError(missing);
    std::string type = tok[i++].text;
    if (At(i).type == T::LParen) {
      size_t close = ex.Match(i, end);
      type += "(";
      for (size_t k = i + 1; k < close; ++k) type += tok[k].text;
      type += ")";
      i = close + 1;
    }
    return type;
  }

  ColDef ColumnDef(size_t& i, const std::string& table, std::vector<std::string>& follow,
                   std::vector<std::string>& pkCols, std::string& pkName) {
    ColDef d;
    std::string name = Name(i);
    std::string type = TypeName(i, "type expected for column " + name);
    std::string decl = ColumnDeclaration(type, d.counter);
    d.sql = QuoteIdent(name) + " " + (d.counter ? "INTEGER PRIMARY KEY AUTOINCREMENT" : decl);
    std::string cname;
    while (i < end && At(i).type != T::Comma && At(i).type != T::RParen) {
      if (IsWord(At(i), "NOT") && IsWord(At(i + 1), "NULL")) {
        if (!d.counter && decl.find("NOT NULL") == std::string::npos) d.sql += " NOT NULL";
        i += 2;
      } else if (IsWord(At(i), "NULL")) ++i;
      else if (IsWord(At(i), "DEFAULT")) {
        ++i;
        size_t b = i;
        if (At(i).type == T::LParen) i = ex.Match(i, end) + 1;
        else if (At(i).type == T::Op && (At(i).text == "-" || At(i).text == "+")) i += 2;
        else ++i;
        if (decl.find("DEFAULT") == std::string::npos) d.sql += " DEFAULT " + ex.Range(b, i);
      } else if (IsWord(At(i), "CONSTRAINT")) {
        ++i;
        cname = Name(i);
      } else if (IsWord(At(i), "PRIMARY") && IsWord(At(i + 1), "KEY")) {
        i += 2;
        if (!d.counter) {
          pkCols = {name};
          pkName = cname.empty() ? "PrimaryKey" : cname;
          d.sql += " NOT NULL";
        }
      } else if (IsWord(At(i), "UNIQUE")) {
        ++i;
        follow.push_back("CREATE UNIQUE INDEX " + QuoteIdent(IndexName(table, cname.empty() ? name : cname, false)) +
                         " ON " + QuoteIdent(table) + " (" + QuoteIdent(name) + ")");
      } else SyntaxError("unexpected '" + At(i).text + "' in field definition");
    }
    return d;
  }

  Plan Create() {
    size_t i = 1;
    Plan p;
    p.kind = Plan::Kind::Exec;
    if (IsWord(At(i), "TABLE")) {
      ++i;
      p.table = Name(i);
      if (At(i).type != T::LParen) SyntaxError("( expected");
      size_t close = ex.Match(i, end);
      ++i;
      std::vector<std::string> defs;
      std::vector<std::string> pkCols;
      std::string pkName;
      bool counter = false;
      while (i < close) {
        std::string cname;
        if (IsWord(At(i), "CONSTRAINT")) {
          ++i;
          cname = Name(i);
        }
        if (IsWord(At(i), "PRIMARY") && IsWord(At(i + 1), "KEY")) {
          i += 2;
          pkCols = NameList(i);
          pkName = cname.empty() ? "PrimaryKey" : cname;
        } else if (IsWord(At(i), "UNIQUE")) {
          ++i;
          auto cols = NameList(i);
          p.follow.push_back(IndexSql(p.table, cname.empty() ? cols[0] : cname, cols, true, false));
        } else if (!cname.empty()) {
          SyntaxError("constraint expected");
        } else {
          ColDef d = ColumnDef(i, p.table, p.follow, pkCols, pkName);
          counter |= d.counter;
          defs.push_back(d.sql);
        }
        if (At(i).type == T::Comma) ++i;
        else if (i != close) SyntaxError("unexpected '" + At(i).text + "' in CREATE TABLE");
      }
      if (!pkCols.empty()) {
        for (auto& d : defs)
          for (auto& c : pkCols)
            if (d.rfind(QuoteIdent(c) + " ", 0) == 0 && d.find("NOT NULL") == std::string::npos &&
                d.find("PRIMARY KEY") == std::string::npos)
              d += " NOT NULL";
        p.follow.insert(p.follow.begin(), IndexSql(p.table, pkName, pkCols, true, true));
      }
      (void)counter;
      p.sql = "CREATE TABLE " + QuoteIdent(p.table) + " (";
      for (size_t k = 0; k < defs.size(); ++k) p.sql += (k ? ", " : "") + defs[k];
      p.sql += ")";
      if (close + 1 != end) SyntaxError("unexpected text after CREATE TABLE");
      return p;
    }
    bool unique = false;
    if (IsWord(At(i), "UNIQUE")) {
      unique = true;
      ++i;
    }
    if (!IsWord(At(i), "INDEX")) SyntaxError("TABLE or INDEX expected after CREATE");
    ++i;
    p.kind = Plan::Kind::AddIndex;
    p.indexName = Name(i);
    Expect(i, "ON");
    p.table = Name(i);
    p.columns = NameList(i);
    p.unique = unique;
    if (IsWord(At(i), "WITH")) {
      ++i;
      while (i < end) {
        if (IsWord(At(i), "PRIMARY")) {
          p.primary = p.unique = true;
          ++i;
        } else if (IsWord(At(i), "DISALLOW") || IsWord(At(i), "IGNORE")) {
          i += 2;
        } else SyntaxError("unexpected '" + At(i).text + "' in CREATE INDEX");
      }
    }
    if (i != end) SyntaxError("unexpected text after CREATE INDEX");
    return p;
  }

  static std::string IndexSql(const std::string& table, const std::string& name, const std::vector<std::string>& cols,
                              bool unique, bool primary) {
    std::string s = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                    QuoteIdent(IndexName(table, name, primary)) + " ON " + QuoteIdent(table) + " (";
    for (size_t k = 0; k < cols.size(); ++k) s += (k ? ", " : "") + QuoteIdent(cols[k]);
    return s + ")";
  }

  // ALTER DATABASE PASSWORD new old, each a name in brackets or NULL.
  std::optional<std::string> PasswordArg(size_t& i) {
    if (IsWord(At(i), "NULL")) {
      ++i;
      return std::nullopt;
    }
    if (At(i).type != T::Ident && At(i).type != T::Word) SyntaxError("password expected");
    return tok[i++].text;
  }

  Plan Alter() {
    size_t i = 1;
    if (IsWord(At(i), "DATABASE")) {
      ++i;
      if (!IsWord(At(i), "PASSWORD")) SyntaxError("PASSWORD expected after ALTER DATABASE");
      ++i;
      Plan p;
      p.kind = Plan::Kind::SetPassword;
      p.newPassword = PasswordArg(i);
      p.oldPassword = PasswordArg(i);
      if (i != end) SyntaxError("unexpected text after ALTER DATABASE PASSWORD");
      return p;
    }
    Expect(i, "TABLE");
    Plan p;
    p.table = Name(i);
    if (IsWord(At(i), "ADD")) {
      ++i;
      std::string cname;
      if (IsWord(At(i), "CONSTRAINT")) {
        ++i;
        cname = Name(i);
      }
      if (IsWord(At(i), "PRIMARY") || IsWord(At(i), "UNIQUE")) {
        bool primary = IsWord(At(i), "PRIMARY");
        i += primary ? 2 : 1;
        p.kind = Plan::Kind::AddIndex;
        p.columns = NameList(i);
        p.primary = primary;
        p.unique = true;
        p.indexName = !cname.empty() ? cname : primary ? "PrimaryKey" : p.columns[0];
        if (i != end) SyntaxError("unexpected text after constraint");
        return p;
      }
      if (IsWord(At(i), "COLUMN")) ++i;
      std::vector<std::string> pk;
      std::string pkName;
      std::vector<std::string> follow;
      ColDef d = ColumnDef(i, p.table, follow, pk, pkName);
      if (i != end) SyntaxError("unexpected text after column definition");
      if (d.counter) {
        p.kind = Plan::Kind::AddCounter;
        size_t q = d.sql.find("\" ");
        p.column = d.sql.substr(1, q - 1);
        return p;
      }
      p.kind = Plan::Kind::Exec;
      p.sql = "ALTER TABLE " + QuoteIdent(p.table) + " ADD COLUMN " + d.sql;
      p.follow = follow;
      if (!pk.empty()) p.follow.push_back(IndexSql(p.table, pkName, pk, true, true));
      return p;
    }
    if (IsWord(At(i), "ALTER")) {
      ++i;
      if (IsWord(At(i), "COLUMN")) ++i;
      p.kind = Plan::Kind::AlterColumn;
      p.column = Name(i);
      std::string type = TypeName(i, "type expected");
      bool counter = false;
      p.columnDecl = ColumnDeclaration(type, counter);
      if (counter) SyntaxError("a column cannot be changed into an AutoNumber column");
      if (i != end) SyntaxError("unexpected text after ALTER COLUMN");
      return p;
    }
    if (IsWord(At(i), "DROP")) {
      ++i;
      if (IsWord(At(i), "CONSTRAINT")) {
        ++i;
        p.kind = Plan::Kind::DropIndex;
        p.indexName = Name(i);
        return p;
      }
      if (IsWord(At(i), "COLUMN")) ++i;
      p.kind = Plan::Kind::DropColumn;
      p.column = Name(i);
      if (i != end) SyntaxError("unexpected text after DROP COLUMN");
      return p;
    }
    SyntaxError("ADD, ALTER or DROP expected in ALTER TABLE");
  }

  Plan Drop() {
    size_t i = 1;
    Plan p;
    if (IsWord(At(i), "TABLE")) {
      ++i;
      p.kind = Plan::Kind::Exec;
      p.table = Name(i);
      p.sql = "DROP TABLE " + QuoteIdent(p.table);
    } else if (IsWord(At(i), "INDEX")) {
      ++i;
      p.kind = Plan::Kind::DropIndex;
      p.indexName = Name(i);
      Expect(i, "ON");
      p.table = Name(i);
    } else {
      SyntaxError("TABLE or INDEX expected after DROP");
    }
    if (i != end) SyntaxError("unexpected text after DROP");
    return p;
  }
};

}  // namespace

std::string QuoteIdent(std::string_view name) {
  std::string s = "\"";
  for (char c : name) {
    if (c == '"') s += '"';
    s += c;
  }
  return s + "\"";
}

std::string QuoteText(std::string_view text) {
  std::string s = "'";
  for (char c : text) {
    if (c == '\'') s += '\'';
    s += c;
  }
  return s + "'";
}

std::string IndexName(std::string_view table, std::string_view index, bool primary) {
  return std::string(primary ? "pk:" : "ix:") + std::string(table) + "." + std::string(index);
}

bool SplitIndexName(std::string_view s, std::string_view table, std::string& index, bool& primary) {
  if (s.size() < 4 || (s.substr(0, 3) != "pk:" && s.substr(0, 3) != "ix:")) return false;
  primary = s[0] == 'p';
  std::string_view rest = s.substr(3);
  if (rest.size() <= table.size() || rest[table.size()] != '.' || !EqualsNoCase(rest.substr(0, table.size()), table))
    return false;
  index = std::string(rest.substr(table.size() + 1));
  return true;
}

std::string ColumnDeclaration(std::string_view jetType, bool& isCounter) {
  isCounter = false;
  std::string t = Upper(jetType);
  std::string base = t.substr(0, t.find('('));
  std::string args = base.size() < t.size() ? t.substr(base.size()) : "";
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
    if (!args.empty()) n = std::atoi(args.c_str() + 1);
    if (n < 1 || n > 255) Raise(kErrSyntax, "Size of field '" + std::string(jetType) + "' is too long.");
    return "VARCHAR(" + std::to_string(n) + ") COLLATE NOCASE";
  }
  if (c == "LONGTEXT") return "LONGTEXT COLLATE NOCASE";
  if (c == "BIT") return "BIT NOT NULL DEFAULT 0";
  if (c == "VARBINARY") return "VARBINARY" + (args.empty() ? std::string("(255)") : args);
  if (c == "DECIMAL") return "DECIMAL" + (args.empty() ? std::string("(18,0)") : args);
  return c;
}

Plan Translate(std::string_view sql, const Options& options) {
  Parser parser(sql, options);
  return parser.Run();
}

}  // namespace qm::ado::jet
