/*
 * Turns the tokens of one Jet statement into a Plan: either SQLite text, or the names and
 * declarations the engine needs to carry out a step itself. The Parser constructor tokenizes the
 * text, turns right joins round and finds where the statement ends; Run then picks a method by the
 * first word. That method walks the tokens with an index, which small readers such as Name and
 * NameList move behind what they read. Clauses and expressions go to ExprTranslator::Range as
 * half-open token ranges, so this code decides the structure of a statement and leaves the
 * expression text to the translator.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/JetSqlInternal.h"
#include "platform/ado/JetTokens.h"
#include "platform/runtime/Text.h"

namespace qm::ado::jet::detail {

using namespace lex;

namespace {

// SQLite runs "a RIGHT JOIN (b ...) ON c" by scanning the right side once for every row of a, with
// no index; written "(b ...) LEFT JOIN a ON c" it looks a up through a's indexes. The rows are the
// same. Only SELECT statements whose left side is a single table first in its group are turned, and
// none with a "*" in its column list (the columns would come in another order); the SELECT of an
// INSERT INTO .. SELECT is turned the same way.
std::vector<Token> RightJoinsTurned(std::vector<Token> t) {
  // The target of the INSERT is copied unchanged, and the recursion gets a token list that starts
  // with SELECT, as the code below requires. An INSERT with VALUES has no SELECT and comes back as
  // it was.
  if (!t.empty() && IsWord(t[0], "INSERT")) {
    auto select = std::find_if(t.begin(), t.end(), [](const Token& k) { return IsWord(k, "SELECT"); });
    if (select == t.end()) return t;
    std::vector<Token> out(t.begin(), select);
    std::vector<Token> turned = RightJoinsTurned(std::vector<Token>(select, t.end()));
    out.insert(out.end(), turned.begin(), turned.end());
    return out;
  }
  if (t.empty() || !IsWord(t[0], "SELECT")) return t;
  // A star counts as a column star only behind SELECT, DISTINCT, a comma, a dot or a bang, so
  // COUNT(*) does not stop the turning. The scan covers subqueries too: a column star in one of
  // them leaves the whole statement as it is.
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
    // The walk back may collect more than one table reference, so tableRef has to end exactly at
    // RIGHT. In SELECT x FROM a RIGHT JOIN b AS k ON c, r is 4, ls is 3 and token 2 is FROM. A
    // left side that is itself an ungrouped join fails the test on the token before it.
    if (ls == 0 || tableRef(ls) != r || !(t[ls - 1].type == T::LParen || IsWord(t[ls - 1], "FROM"))) continue;
    // Right side: a group in parentheses or one table reference.
    size_t rs = join + 1, re = rs;
    // re ends one past the parenthesis that closes the group, so [rs, re) holds both parentheses.
    // If none closes it, the join is left alone.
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
    // The new order is: the text before the left table, the right side, LEFT JOIN, the left table,
    // then everything from ON. In the example rs is 6 and re is 9, which gives SELECT x FROM b AS
    // k LEFT JOIN a ON c. RIGHT, OUTER and JOIN lie between the copied ranges and drop out.
    std::vector<Token> out(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(ls));
    out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(rs), t.begin() + static_cast<std::ptrdiff_t>(re));
    out.push_back({T::Word, "LEFT"});
    out.push_back({T::Word, "JOIN"});
    out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(ls), t.begin() + static_cast<std::ptrdiff_t>(r));
    out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(re), t.end());
    t = std::move(out);
    // The moved right side now starts at ls, so the scan resumes there and also turns right joins
    // nested in it. Each turn removes one RIGHT, so the loop ends.
    r = ls;
  }
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Statements

Parser::Parser(std::string_view sql, const Options& o)
    : tok(RightJoinsTurned(Tokenize(sql, static_cast<bool>(o.resolveTable)))), opt(o), ex(tok, o) {
  // ex refers to the member tok, which is declared before it and therefore built first. All
  // indexes count the tokens after the joins were turned.
  end = tok.size() - 1;
  size_t firstSemi = end;
  for (size_t i = 0; i < end; ++i)
    if (tok[i].type == T::Semi) {
      firstSemi = i;
      break;
    }
  // Only more semicolons may follow the first one: "SELECT 1;;" passes, a second statement raises.
  // end then moves to the first semicolon, which keeps it out of every range.
  for (size_t i = firstSemi; i < end; ++i)
    if (tok[i].type != T::Semi) Raise(kErrSyntax, "Characters found after end of SQL statement.");
  end = firstSemi;
}

// An index at or past end gives the End token, even where tok[end] is a semicolon. Callers can so
// look one or two tokens ahead without a bounds check of their own.
const Token& Parser::At(size_t i) const { return i < end ? tok[i] : tok.back(); }

std::string Parser::Name(size_t& i) {
  if (!IsName(At(i))) SyntaxError("name expected at '" + At(i).text + "'");
  return tok[i++].text;
}

void Parser::Expect(size_t& i, const char* w) {
  if (!IsWord(At(i), w)) SyntaxError(std::string(w) + " expected");
  ++i;
}

// Words inside parentheses are passed over, so the FROM of a subquery is not taken for the
// statement's own. A missing word gives end, which callers test for or use as the end of a range,
// as Update does without a WHERE.
size_t Parser::FindTop(size_t b, const char* w) const {
  int depth = 0;
  for (size_t i = b; i < end; ++i) {
    if (tok[i].type == T::LParen) ++depth;
    else if (tok[i].type == T::RParen) --depth;
    else if (depth == 0 && IsWord(tok[i], w)) return i;
  }
  return end;
}

// Reads "(a, b DESC)" and leaves i behind the closing parenthesis. Empty parentheses raise, so
// callers may use the first name without a check. The sort direction is read but not returned.
std::vector<std::string> Parser::NameList(size_t& i) {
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

Plan Parser::Run() {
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

Plan Parser::Select() {
  Plan p;
  p.kind = Plan::Kind::Query;
  size_t into = FindTop(1, "INTO");
  size_t from = FindTop(1, "FROM");
  std::string limit;
  // TOP n right behind SELECT [DISTINCT]
  size_t topAt = end;
  // Only tokens 1 and 2 are tried, which covers SELECT TOP n and SELECT DISTINCT TOP n. Without a
  // number behind it, TOP stays in the text as an ordinary word.
  for (size_t i = 1; i < std::min<size_t>(end, 3); ++i)
    if (IsWord(tok[i], "TOP") && At(i + 1).type == T::Number) {
      topAt = i;
      limit = tok[i + 1].text;
      break;
    }
  // Rebuilds the statement without TOP n and without [skipB, skipE), and puts the limit last,
  // behind any ORDER BY, where SQLite expects it. For SELECT DISTINCT TOP 5 a INTO t FROM b it
  // keeps tokens 0-1, 4 and 7-8 and adds LIMIT 5. Without TOP, topAt is end and the first range
  // runs up to skipB.
  auto body = [&](size_t skipB, size_t skipE) {
    std::string s = ex.Range(0, std::min(skipB, topAt));
    if (topAt < skipB) s += " " + ex.Range(topAt + 2, skipB);
    if (skipE < end) s += " " + ex.Range(skipE, end);
    if (!limit.empty()) s += " LIMIT " + limit;
    return s;
  };
  // INTO counts only in front of FROM. from is end when there is no FROM, so SELECT 1 INTO t also
  // takes this path.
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

Plan Parser::Insert() {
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
  // A parenthesis here opens either the column list or a bracketed SELECT; the token behind it
  // decides.
  if (At(i).type == T::LParen && !IsWord(At(i + 1), "SELECT")) {
    auto names = NameList(i);
    for (size_t k = 0; k < names.size(); ++k) cols += (k ? ", " : "") + QuoteIdent(names[k]);
    cols = " (" + cols + ")";
  }
  // With VALUES or a column list SQLite can run the INSERT as it stands. A bare INSERT INTO t
  // SELECT becomes InsertSelect instead, because SQLite would fill the columns by position and not
  // by name.
  if (IsWord(At(i), "VALUES") || !cols.empty()) {
    p.kind = Plan::Kind::Exec;
    p.sql = "INSERT INTO " + target + cols + " " + ex.Range(i, end);
    return p;
  }
  p.kind = Plan::Kind::InsertSelect;
  p.sql = ex.Range(i, end);
  return p;
}

// Accepts exactly one token (c) or three (t.c, t!c). For a bare column qual is left untouched, so
// the caller has to pass it in empty.
void Parser::Target(size_t b, size_t e, std::string& qual, std::string& col) {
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

Plan Parser::Update() {
  Plan p;
  p.kind = Plan::Kind::Exec;
  p.isUpdateOrDelete = true;
  size_t set = FindTop(1, "SET");
  if (set == end) SyntaxError("SET expected");
  size_t where = FindTop(set, "WHERE");
  bool join = false;
  // JOIN counts at any depth, unlike the FindTop searches, because Jet groups nested joins in
  // parentheses.
  for (size_t i = 1; i < set; ++i)
    if (IsWord(tok[i], "JOIN")) join = true;
  struct Assign {
    std::string qual, col, rhs;
  };
  std::vector<Assign> as;
  for (auto [b, e] : ex.SplitCommas(set + 1, where)) {
    // The first "=" ends the target and later ones belong to the value: c = a = b assigns the
    // result of comparing a with b.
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
    // SQLite allows no table qualifier on a SET column, so only the column name is written.
    // isWholeColumn needs a table name, so it is asked only when a single name stands between
    // UPDATE and SET.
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
  // Finds the real table behind the qualifier of the first assignment. Names next to a dot or bang
  // are parts of column names and are skipped, as are aliases behind AS. For UPDATE b AS x INNER
  // JOIN a ON x.id = a.id SET x.n = a.n, qual is x, token b carries the alias x, and table becomes
  // b. Without a qualifier the first table is the target.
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
  // The rowid is read through the alias, since the join knows the table by that name only, while
  // the outer UPDATE uses the real name. In the example the subquery selects "x".rowid and a.n as
  // __qm_v0, and the UPDATE sets "n" of "b" from __qm_v0. The numbers follow the order of the
  // assignments in both places.
  std::string sub = "SELECT " + QuoteIdent(qual) + ".rowid AS \"__qm_rid\"";
  for (size_t k = 0; k < as.size(); ++k) sub += ", " + as[k].rhs + " AS \"__qm_v" + std::to_string(k) + "\"";
  // In the target's row order, so that its pages are written one after the other and not in the
  // order of whatever index the join reads.
  sub += " FROM " + ex.Range(1, set) + whereSql + " ORDER BY \"__qm_rid\"";
  p.sql = "UPDATE " + QuoteIdent(table) + " SET ";
  for (size_t k = 0; k < as.size(); ++k)
    p.sql += (k ? ", " : "") + QuoteIdent(as[k].col) + " = \"__qm_j\".\"__qm_v" + std::to_string(k) + "\"";
  p.sql += " FROM (" + sub + ") AS \"__qm_j\" WHERE " + QuoteIdent(table) + ".rowid = \"__qm_j\".\"__qm_rid\"";
  if (opt.countUnused) {
    // A row is left alone only when every value it would get is stored in it already: the same
    // storage class and the same bytes (no collation, no affinity may call them equal).
    p.sql += " AND NOT (";
    // typeof is compared because SQLite calls 1 and 1.0 equal, and COLLATE BINARY is needed
    // because a NOCASE column calls Ab and ab equal. IS treats two NULLs as equal; with "=" the
    // condition could become NULL, NOT would keep it NULL, and a row that has to change would be
    // skipped.
    for (size_t k = 0; k < as.size(); ++k) {
      const std::string have = QuoteIdent(table) + "." + QuoteIdent(as[k].col);
      const std::string get = "\"__qm_j\".\"__qm_v" + std::to_string(k) + "\"";
      p.sql += (k ? " AND " : "") + std::string("typeof(") + have + ") = typeof(" + get + ") AND " + have + " IS " +
               get + " COLLATE BINARY";
    }
    p.sql += ")";
  }
  return p;
}

Plan Parser::Delete() {
  Plan p;
  p.kind = Plan::Kind::Exec;
  p.isUpdateOrDelete = true;
  size_t from = FindTop(1, "FROM");
  if (from == end) SyntaxError("FROM expected");
  // Starting at FROM drops what Jet allows before it, as in DELETE * FROM t; SQLite accepts
  // nothing between DELETE and FROM.
  p.sql = "DELETE " + ex.Range(from, end);
  return p;
}

std::string Parser::TypeName(size_t& i, const std::string& missing) {
  if (At(i).type != T::Word) SyntaxError(missing);
  std::string type = tok[i++].text;
  if (At(i).type == T::LParen) {
    // The size is put together without spaces, so DECIMAL ( 10, 2 ) reaches ColumnDeclaration as
    // DECIMAL(10,2).
    size_t close = ex.Match(i, end);
    type += "(";
    for (size_t k = i + 1; k < close; ++k) type += tok[k].text;
    type += ")";
    i = close + 1;
  }
  return type;
}

// Reads one field definition and stops at the comma or parenthesis behind it, or at the end of the
// statement in ALTER TABLE. Indexes cannot stand in the column text, so UNIQUE adds a statement to
// follow, and a primary key goes out through pkCols and pkName for the caller to build.
Parser::ColDef Parser::ColumnDef(size_t& i, const std::string& table, std::vector<std::string>& follow,
                                 std::vector<std::string>& pkCols, std::string& pkName) {
  ColDef d;
  std::string name = Name(i);
  std::string type = TypeName(i, "type expected for column " + name);
  std::string decl = ColumnDeclaration(type, d.counter);
  d.sql = QuoteIdent(name) + " " + (d.counter ? "INTEGER PRIMARY KEY AUTOINCREMENT" : decl);
  std::string cname;
  while (i < end && At(i).type != T::Comma && At(i).type != T::RParen) {
    if (IsWord(At(i), "NOT") && IsWord(At(i + 1), "NULL")) {
      // Some declarations already contain NOT NULL, as for Yes/No columns; the words are then read
      // but not written twice.
      if (!d.counter && decl.find("NOT NULL") == std::string::npos) d.sql += " NOT NULL";
      i += 2;
    } else if (IsWord(At(i), "NULL")) ++i;
    else if (IsWord(At(i), "DEFAULT")) {
      ++i;
      // A default is a group in parentheses, a sign with the token behind it, or a single token,
      // so DEFAULT -1 takes two. i has to stand behind the value before Range gets [b, i).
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
      // The key becomes a unique index and not a PRIMARY KEY clause. Unique indexes in SQLite
      // admit NULL, hence the added NOT NULL. An AutoNumber column is the table's key already and
      // needs neither.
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

Plan Parser::Create() {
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
      // Each entry has to leave i on a comma or exactly on close; leftover tokens would otherwise
      // be read as the next definition.
      if (At(i).type == T::Comma) ++i;
      else if (i != close) SyntaxError("unexpected '" + At(i).text + "' in CREATE TABLE");
    }
    if (!pkCols.empty()) {
      // This waits until the whole list is read, because a table constraint names columns defined
      // elsewhere in it. Each definition starts with the quoted name and a space, so key column a
      // finds "a" but not "ab".
      for (auto& d : defs)
        for (auto& c : pkCols)
          if (d.rfind(QuoteIdent(c) + " ", 0) == 0 && d.find("NOT NULL") == std::string::npos &&
              d.find("PRIMARY KEY") == std::string::npos)
            d += " NOT NULL";
      // The key's index goes in front of the unique indexes collected while reading, so it is
      // created first.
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

// The Jet name goes through IndexName because SQLite index names have to be unique in the whole
// database, while two Jet tables may both have an index called PrimaryKey.
std::string Parser::IndexSql(const std::string& table, const std::string& name, const std::vector<std::string>& cols,
                             bool unique, bool primary) {
  std::string s = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                  QuoteIdent(IndexName(table, name, primary)) + " ON " + QuoteIdent(table) + " (";
  for (size_t k = 0; k < cols.size(); ++k) s += (k ? ", " : "") + QuoteIdent(cols[k]);
  return s + ")";
}

std::optional<std::string> Parser::PasswordArg(size_t& i) {
  if (IsWord(At(i), "NULL")) {
    ++i;
    return std::nullopt;
  }
  if (At(i).type != T::Ident && At(i).type != T::Word) SyntaxError("password expected");
  return tok[i++].text;
}

Plan Parser::Alter() {
  size_t i = 1;
  if (IsWord(At(i), "DATABASE")) {
    ++i;
    if (!IsWord(At(i), "PASSWORD")) SyntaxError("PASSWORD expected after ALTER DATABASE");
    ++i;
    Plan p;
    p.kind = Plan::Kind::SetPassword;
    // The new password stands first in the statement, so these two calls must keep their order.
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
      // PRIMARY KEY takes two tokens, UNIQUE one. An unnamed constraint gets the same name as in
      // Create: PrimaryKey, or the first column for UNIQUE.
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
    // SQLite cannot add a primary key column with ADD COLUMN, so the engine gets only the table
    // and the column name and no SQL.
    if (d.counter) {
      p.kind = Plan::Kind::AddCounter;
      // ColumnDef starts its text with the quoted name. In "ID" INTEGER the closing quote and
      // space are found at 3, and substr(1, 2) gives ID.
      size_t q = d.sql.find("\" ");
      p.column = d.sql.substr(1, q - 1);
      return p;
    }
    p.kind = Plan::Kind::Exec;
    p.sql = "ALTER TABLE " + QuoteIdent(p.table) + " ADD COLUMN " + d.sql;
    p.follow = follow;
    // The index needs the new column to exist, so it goes into follow, which runs after sql.
    if (!pk.empty()) p.follow.push_back(IndexSql(p.table, pkName, pk, true, true));
    return p;
  }
  if (IsWord(At(i), "ALTER")) {
    ++i;
    if (IsWord(At(i), "COLUMN")) ++i;
    // SQLite has no statement that changes a column's type, so the plan carries the new
    // declaration for the engine to apply.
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

Plan Parser::Drop() {
  size_t i = 1;
  Plan p;
  if (IsWord(At(i), "TABLE")) {
    ++i;
    p.kind = Plan::Kind::Exec;
    p.table = Name(i);
    p.sql = "DROP TABLE " + QuoteIdent(p.table);
  } else if (IsWord(At(i), "INDEX")) {
    ++i;
    // No SQL is written here: the Jet name alone does not tell whether the SQLite index begins
    // with "ix:" or "pk:".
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

}  // namespace qm::ado::jet::detail
