/*
 * Splits a statement of the dialect into tokens: Tokenize walks the text once from left to right,
 * and the first character of each piece picks the branch that reads it. Words are kept as written
 * and not marked as keywords; IsKeyword, IsWord and IsName settle that afterwards from the token's
 * type and text. Date literals become numbers on the way, and text that cannot be read ends the
 * run through SyntaxError. The only state kept between calls is the keyword table.
 */
#include "platform/ado/JetTokens.h"

#include <cctype>
#include <cstdio>
#include <unordered_map>

#include "platform/ado/Ado.h"
#include "platform/ado/Variant.h"
#include "platform/runtime/Text.h"

namespace qm::ado::jet::lex {
namespace {

// Bytes from 0x80 up count as letters, so a name with characters outside ASCII stays one word
// whatever the locale says about them.
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
bool IsWordChar(char c) { return IsWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$'; }

// The date goes into the SQL as its day number. 17 significant digits bring the same double back
// when the text is read again, and a whole number gets ".0" so that it stays a real: 45000 becomes
// 45000.0, while 45000.5 is left alone.
std::string DateLiteral(std::string_view body) {
  double ole = 0;
  if (!ParseDateText(body, ole)) SyntaxError("bad date literal #" + std::string(body) + "#");
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", ole);
  std::string s = buf;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

// In the text driver a table after FROM/JOIN may be written as a bare path.
bool TakesBarePath(const std::vector<Token>& out) {
  if (out.empty() || out.back().type != T::Word) return false;
  std::string u = Upper(out.back().text);
  return u == "FROM" || u == "JOIN";
}

// Built once, on first use. Only the presence of a word counts, not the 1 stored with it, and
// look-ups must be in upper case.
const std::unordered_map<std::string, int>& Keywords() {
  static const std::unordered_map<std::string, int> k = [] {
    std::unordered_map<std::string, int> m;
    for (const char* w :
         {"SELECT", "FROM",     "WHERE",       "AND",     "OR",    "NOT",   "AS",     "ON",         "JOIN",
          "INNER",  "LEFT",     "RIGHT",       "OUTER",   "FULL",  "CROSS", "GROUP",  "BY",         "ORDER",
          "HAVING", "IS",       "IN",          "BETWEEN", "LIKE",  "SET",   "VALUES", "INTO",       "UNION",
          "ALL",    "DISTINCT", "DISTINCTROW", "EXISTS",  "ASC",   "DESC",  "INSERT", "UPDATE",     "DELETE",
          "CREATE", "ALTER",    "DROP",        "TABLE",   "INDEX", "ADD",   "COLUMN", "CONSTRAINT", "PRIMARY",
          "KEY",    "UNIQUE",   "NULL",        "TRUE",    "FALSE", "MOD",   "XOR",    "CASE",       "WHEN",
          "THEN",   "ELSE",     "END",         "ESCAPE",  "ANY",   "SOME",  "TOP"})
      m.emplace(w, 1);
    return m;
  }();
  return k;
}

}  // namespace

std::string Upper(std::string_view s) {
  std::string u(s);
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Does not return, which Tokenize relies on: after a failed search for a closing ] or # it would
// otherwise compute with npos.
[[noreturn]] void SyntaxError(std::string_view what) {
  Raise(kErrSyntax, "Syntax error in SQL statement: " + std::string(what));
}

std::vector<Token> Tokenize(std::string_view s, bool barePaths) {
  std::vector<Token> out;
  out.reserve(s.size() / 3 + 4);
  size_t i = 0, n = s.size();
  int params = 0;
  while (i < n) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (barePaths && TakesBarePath(out) && c != '(' && c != '[') {
      size_t j = i;
      while (j < n && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != ',' && s[j] != ')' && s[j] != ';') ++j;
      std::string_view w = s.substr(i, j - i);
      // One of these characters marks a path: after FROM, data\orders.csv becomes a single Ident,
      // while Orders has none of them and falls through to be read as an ordinary word.
      if (w.find_first_of("\\/:.#") != std::string_view::npos) {
        out.push_back({T::Ident, std::string(w)});
        i = j;
        continue;
      }
    }
    if (IsWordStart(c)) {
      size_t j = i + 1;
      while (j < n && IsWordChar(s[j])) ++j;
      out.push_back({T::Word, std::string(s.substr(i, j - i))});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      size_t j = i;
      while (j < n && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      // The e belongs to the number only when a digit, or a sign with something after it, follows.
      // So 2e5 and 1.5e-3 are one token each, while 2em gives the number 2 and the word em.
      if (j < n && (s[j] == 'e' || s[j] == 'E') && j + 1 < n &&
          (std::isdigit(static_cast<unsigned char>(s[j + 1])) || ((s[j + 1] == '+' || s[j + 1] == '-') && j + 2 < n))) {
        j += 2;
        while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      }
      out.push_back({T::Number, std::string(s.substr(i, j - i))});
      i = j;
    } else if (c == '[') {
      size_t j = s.find(']', i + 1);
      if (j == std::string_view::npos) SyntaxError("missing ]");
      out.push_back({T::Ident, std::string(s.substr(i + 1, j - i - 1))});
      i = j + 1;
    } else if (c == '\'' || c == '"') {
      std::string v;
      size_t j = i + 1;
      for (;;) {
        if (j >= n) SyntaxError("unterminated text literal");
        if (s[j] == c) {
          // A doubled quote stands for one quote inside the literal: 'it''s' yields it's. The
          // other kind of quote needs no doubling.
          if (j + 1 < n && s[j + 1] == c) {
            v += c;
            j += 2;
            continue;
          }
          break;
        }
        v += s[j++];
      }
      out.push_back({T::String, std::move(v)});
      i = j + 1;
    } else if (c == '#') {
      size_t j = s.find('#', i + 1);
      if (j == std::string_view::npos) SyntaxError("unterminated date literal");
      out.push_back({T::Date, DateLiteral(s.substr(i + 1, j - i - 1))});
      i = j + 1;
    } else if (c == '(') {
      out.push_back({T::LParen, "("});
      ++i;
    } else if (c == ')') {
      out.push_back({T::RParen, ")"});
      ++i;
    } else if (c == ',') {
      out.push_back({T::Comma, ","});
      ++i;
    } else if (c == '.') {
      out.push_back({T::Dot, "."});
      ++i;
    } else if (c == '!') {
      out.push_back({T::Bang, "!"});
      ++i;
    } else if (c == ';') {
      out.push_back({T::Semi, ";"});
      ++i;
    } else if (c == '?') {
      // Numbered, so that a translation that repeats or moves an operand keeps each marker's value.
      out.push_back({T::Param, "?" + std::to_string(++params)});
      ++i;
    } else if (c == '<' || c == '>') {
      // Takes <=, >= and <> as one operator; any other pair, such as ><, gives two tokens.
      if (i + 1 < n && (s[i + 1] == '=' || (c == '<' && s[i + 1] == '>'))) {
        out.push_back({T::Op, std::string(s.substr(i, 2))});
        i += 2;
      } else {
        out.push_back({T::Op, std::string(1, c)});
        ++i;
      }
    } else if (std::string_view("=+-*/\\^&").find(c) != std::string_view::npos) {
      out.push_back({T::Op, std::string(1, c)});
      ++i;
    } else {
      SyntaxError(std::string("unexpected character '") + c + "'");
    }
  }
  out.push_back({T::End, ""});
  return out;
}

bool IsKeyword(const Token& t) { return t.type == T::Word && Keywords().count(Upper(t.text)) != 0; }
// Compares in place, without building an upper-case copy. A bracketed name is an Ident and so
// never matches, which lets [Select] serve as a name.
bool IsWord(const Token& t, const char* w) {
  if (t.type != T::Word || t.text.size() != std::char_traits<char>::length(w)) return false;
  for (size_t i = 0; i < t.text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.text[i])) != w[i]) return false;
  return true;
}
bool IsName(const Token& t) { return t.type == T::Ident || (t.type == T::Word && !IsKeyword(t)); }

}  // namespace qm::ado::jet::lex
