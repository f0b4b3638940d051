/*
 * Checks wildcard matching of a whole text against a pattern, once with case respected and once
 * with case ignored. Two tables pair texts with patterns and the expected verdict, and a last test
 * feeds malformed patterns that have to raise an error instead of returning false.
 */
#include "platform/runtime/Like.h"

#include <gtest/gtest.h>

#include "platform/runtime/Error.h"

namespace qm {
namespace {

TEST(Like, Patterns) {
  // A pattern has to cover the whole text, so "RI12_T345" fails on its extra digit. A bracket list
  // stands for exactly one character, even when negated, which is why "" and "ab" both fail
  // "[!a-z]". The empty list in "a[]b" takes up no character, and a hyphen at either end of a list
  // is literal.
  struct Case {
    const char* text;
    const char* pattern;
    bool want;
  } cases[] = {
      {"RI12_T34", "RI##_T##", true},
      {"RI1_T34", "RI##_T##", false},
      {"RIab_T34", "RI##_T##", false},
      {"ri12_t34", "RI##_T##", false},
      {"RI12_T345", "RI##_T##", false},
      {"Menu_File_RecentM1", "Menu_File_RecentM#*", true},
      {"Menu_File_RecentM12_x", "Menu_File_RecentM#*", true},
      {"Menu_File_RecentM", "Menu_File_RecentM#*", false},
      {"Menu_File_RecentMx", "Menu_File_RecentM#*", false},
      {"A", "[!a-z]", true},
      {"a", "[!a-z]", false},
      {"5", "[!a-z]", true},
      {"ab", "[!a-z]", false},
      {"", "[!a-z]", false},
      {"m", "[a-z]", true},
      {"M", "[a-z]", false},
      {"x", "[abc]", false},
      {"-", "[a-]", true},
      {"-", "[-a]", true},
      {"*", "[*]", true},
      {"x", "[*]", false},
      {"[", "[[]", true},
      {"a]", "a]", true},
      {"ab", "a[]b", true},
      {"07.01.00", "07.*", true},
      {"7.01", "07.*", false},
      {"", "*", true},
      {"", "", true},
      {"a", "", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"aXbXc", "*X*X*", true},
      {"aXb", "*X*X*", false},
      {"mississippi", "m*iss*ppi", true},
      {"file_x_report.log", "*_report.log", true},
      {"Hello", "*[A-Za-z]*", true},
      {"123 !", "*[A-Za-z]*", false},
      {"\u00E9t\u00E9", "?t?", true},
      {"\u00E9", "[\u00E0-\u00FF]", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Like(c.text, c.pattern), c.want) << "'" << c.text << "' Like '" << c.pattern << "'";
}

TEST(Like, NoCaseVariant) {
  // Ignoring case also applies inside ranges: "M" falls in [a-z] and is therefore refused by
  // [!a-z].
  struct Case {
    const char* text;
    const char* pattern;
    bool want;
  } cases[] = {
      {"ri12_t34", "RI##_T##", true},
      {"M", "[a-z]", true},
      {"M", "[!a-z]", false},
      {"x_PID42.LOG", "*_pid42.log", true},
      {"\u00C9T\u00C9", "\u00E9t\u00E9", true},
      {"abc", "abd", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LikeNoCase(c.text, c.pattern), c.want) << "'" << c.text << "' Like '" << c.pattern << "'";
}

TEST(Like, InvalidPatternsRaise) {
  for (const char* pattern : {"[abc", "a[", "[z-a]", "[!"}) {
    try {
      Like("a", pattern);
      // Reached only when Like returned normally, which is a failure for these patterns.
      ADD_FAILURE() << pattern;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 93) << pattern;
    }
  }
}

}  // namespace
}  // namespace qm
