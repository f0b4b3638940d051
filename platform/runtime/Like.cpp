/*
 * Matches texts against wildcard patterns in two stages. Parse turns the pattern into a list of
 * tokens and raises the error on a malformed one, so matching itself meets only well-formed
 * tokens. Matches then walks text and tokens side by side, asks MatchOne about each character and
 * goes back to the latest star on a mismatch. Like and LikeNoCase build a pattern for a single
 * call, while a LikePattern kept by the caller is parsed once.
 */
#include "platform/runtime/Like.h"

#include <utility>
#include <vector>

#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

using Token = LikePattern::Token;

[[noreturn]] void InvalidPattern() { throw Error(93, std::string(kAppTitle), "Invalid pattern string"); }

std::vector<char32_t> Decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) out.push_back(NextCodePoint(s, pos));
  return out;
}

std::vector<Token> Parse(std::string_view pattern) {
  const std::vector<char32_t> p = Decode(pattern);
  std::vector<Token> tokens;
  for (size_t i = 0; i < p.size(); ++i) {
    const char32_t c = p[i];
    if (c == '*') {
      // A run of stars collapses into one token: "a**b" gives three tokens, not four.
      if (tokens.empty() || tokens.back().kind != Token::kStar) tokens.emplace_back(Token::kStar);
    } else if (c == '?') {
      tokens.emplace_back(Token::kAny);
    } else if (c == '#') {
      tokens.emplace_back(Token::kDigit);
    } else if (c == '[') {
      size_t j = i + 1;
      Token t(Token::kList);
      if (j < p.size() && p[j] == '!') {
        t.negate = true;
        ++j;
      }
      // The first "]" closes the list, even directly after "[" or "[!", so "]" cannot be a member
      // of a list.
      while (j < p.size() && p[j] != ']') {
        char32_t lo = p[j], hi = p[j];
        // "-" between two characters makes a range; first or last in the list it is itself.
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          hi = p[j + 2];
          if (hi < lo) InvalidPattern();
          j += 3;
        } else {
          ++j;
        }
        t.ranges.emplace_back(lo, hi);
      }
      if (j >= p.size()) InvalidPattern();
      i = j;
      // "[!]" keeps its token: no character is in its empty list, so negated it takes any one
      // character.
      if (t.ranges.empty() && !t.negate) continue;  // "[]": the empty run
      tokens.push_back(std::move(t));
    } else {
      tokens.emplace_back(Token::kChar, c);
    }
  }
  return tokens;
}

bool InRanges(const Token& t, char32_t c) {
  for (const auto& [lo, hi] : t.ranges)
    if (c >= lo && c <= hi) return true;
  return false;
}

bool MatchOne(const Token& t, char32_t c, bool noCase) {
  switch (t.kind) {
    case Token::kAny: return true;
    case Token::kDigit: return c >= '0' && c <= '9';
    case Token::kChar: return c == t.ch || (noCase && UpperChar(c) == UpperChar(t.ch));
    case Token::kList: {
      bool in = InRanges(t, c);
      // Trying both cases of the text's character leaves the ranges as written: against "[a-z]",
      // "Q" fails as itself but "q" is inside. Negation comes after this, so "[!a-z]" refuses "Q"
      // when case is ignored.
      if (!in && noCase) in = InRanges(t, UpperChar(c)) || InRanges(t, LowerChar(c));
      return in != t.negate;
    }
    case Token::kStar: break;
  }
  return false;
}

}  // namespace

LikePattern::LikePattern(std::string_view pattern, bool noCase) : tokens_(Parse(pattern)), noCase_(noCase) {}

bool LikePattern::Matches(std::string_view s) const {
  // Each token but "*" takes exactly one character, so backtracking to the last "*" is enough.
  // Positions are byte offsets; the text is decoded as it is read.
  size_t si = 0, ti = 0;
  // npos means that no star has been passed yet, so a mismatch is final.
  size_t starToken = std::string::npos, starText = 0;
  while (si < s.size()) {
    if (ti < tokens_.size() && tokens_[ti].kind == Token::kStar) {
      if (ti + 1 == tokens_.size()) return true;  // a "*" at the end takes any rest
      starToken = ti++;
      starText = si;
      continue;
    }
    size_t next = si;
    const char32_t c = NextCodePoint(s, next);
    if (ti < tokens_.size() && MatchOne(tokens_[ti], c, noCase_)) {
      ++ti;
      si = next;
    } else if (starToken != std::string::npos) {
      // The star takes one more character and the tokens after it start again. "*ab" on "aab": the
      // first "a" fits, the second fails against "b", so the star takes the first "a" and "ab"
      // fits the rest.
      ti = starToken + 1;
      NextCodePoint(s, starText);
      si = starText;
    } else {
      return false;
    }
  }
  while (ti < tokens_.size() && tokens_[ti].kind == Token::kStar) ++ti;
  // The text is used up; any token left over that is not a star would still need a character.
  return ti == tokens_.size();
}

bool Like(std::string_view text, std::string_view pattern) { return LikePattern(pattern, false).Matches(text); }

bool LikeNoCase(std::string_view text, std::string_view pattern) { return LikePattern(pattern, true).Matches(text); }

}  // namespace qm
