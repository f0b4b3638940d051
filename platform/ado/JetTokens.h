#pragma once
// The tokens of the dialect's SQL as the translator reads them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::ado::jet::lex {

enum class T : uint8_t { Word, Ident, String, Number, Date, Op, LParen, RParen, Comma, Dot, Bang, Semi, Param, End };

struct Token {
  T type;
  std::string text;  // Word/Op: as written; Ident: the name; String: the value; Number/Date: SQL text;
                    // Param: "?n", the marker's number in the statement from 1
};

std::string Upper(std::string_view s);
[[noreturn]] void SyntaxError(std::string_view what);

// The statement's tokens, ending in an End token. With barePaths (the text driver) a table after
// FROM/JOIN may be written as a bare path.
std::vector<Token> Tokenize(std::string_view s, bool barePaths);

bool IsKeyword(const Token& t);
// A word token that is `w` (upper case), ignoring case.
bool IsWord(const Token& t, const char* w);
// A bracketed name or a word that is no keyword.
bool IsName(const Token& t);

}  // namespace qm::ado::jet::lex
