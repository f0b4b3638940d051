#pragma once
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// The Like operator: the whole text must match the pattern. "*" any run of characters (also none),
// "?" any one character, "#" one digit 0-9, "[list]" one character of the list, "[!list]" one
// character not in it; a list holds characters and ascending ranges "a-z"; "-" first or last in a
// list is itself; "[[]", "[*]", "[?]", "[#]" match those characters; "[]" matches nothing (the empty
// run). Characters are compared case-sensitively. A "[" without "]" or a descending range raises
// error 93 "Invalid pattern string". Texts are UTF-8 and are compared character by character.
bool Like(std::string_view text, std::string_view pattern);

// The same with letters compared without regard to case (ASCII and the Windows-1252 letters).
bool LikeNoCase(std::string_view text, std::string_view pattern);

// A pattern read once for matching many texts (Like and LikeNoCase read theirs at every call).
// An invalid pattern raises error 93 here.
class LikePattern {
 public:
  LikePattern(std::string_view pattern, bool noCase);
  bool Matches(std::string_view text) const;

  struct Token {
    enum Kind { kStar, kAny, kDigit, kChar, kList };
    explicit Token(Kind k, char32_t c = 0) : kind(k), ch(c) {}
    Kind kind;
    char32_t ch;
    bool negate = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };

 private:
  std::vector<Token> tokens_;
  bool noCase_;
};

}  // namespace qm
