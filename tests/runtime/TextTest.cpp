/*
 * Checks the text helpers: conversion between code page 1252 and UTF-8, case mapping, comparison
 * without regard to case, and trimming. Each group runs a table of literal inputs and results,
 * with bytes that are not valid UTF-8 among them, since the helpers have to cope with those as
 * well.
 */
#include "platform/runtime/Text.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Text, Cp1252RoundTrip) {
  // The five bytes without a character in the code page map to the control codes of the same
  // number, so nothing is lost. The last row gives its length because a plain literal would end at
  // the NUL.
  struct Case {
    std::string cp1252;
    std::string utf8;
  } cases[] = {
      {"abc", "abc"},
      {"\x80", "\u20AC"},
      {"M\xFC"
       "ller",
       "M\u00FCller"},
      {"\x93q\x94", "\u201Cq\u201D"},
      {"\x8A\x9A\x9F\xFF", "\u0160\u0161\u0178\u00FF"},
      {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    // Starts as true so that the check below proves the call resets it.
    bool lossy = true;
    EXPECT_EQ(Utf8ToCp1252(c.utf8, &lossy), c.cp1252);
    EXPECT_FALSE(lossy) << c.utf8;
  }
  // Every byte survives the round trip.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Text, Utf8ToCp1252MarksLoss) {
  // A valid character outside the code page becomes one question mark, however many bytes it has;
  // broken input yields one for each bad byte, as the three of the surrogate show.
  struct Case {
    std::string utf8;
    std::string want;
  } cases[] = {
      {"\u4E2D\u6587", "??"},  {"a\U0001F600b", "a?b"}, {"x\xC3", "x?"},  // truncated sequence
      {"\xC0\xAF", "??"},                                                 // overlong form
      {"\xED\xA0\x80", "???"},                                            // surrogate
  };
  for (const auto& c : cases) {
    bool lossy = false;
    EXPECT_EQ(Utf8ToCp1252(c.utf8, &lossy), c.want) << c.utf8;
    EXPECT_TRUE(lossy) << c.utf8;
  }
  EXPECT_EQ(Utf8ToCp1252("\u00E9"), "\xE9");  // lossy is optional
}

TEST(Text, CaseOfAsciiAnd1252Letters) {
  EXPECT_EQ(UCase("abc-xyz_09 \u00E9\u00FC\u00E0\u0161\u0153\u017E\u00FF\u00DF\u00F7"),
            "ABC-XYZ_09 \u00C9\u00DC\u00C0\u0160\u0152\u017D\u0178\u00DF\u00F7");
  EXPECT_EQ(LCase("ABC \u00C9\u00DC\u0160\u0178\u00D7 \u4E2D"), "abc \u00E9\u00FC\u0161\u00FF\u00D7 \u4E2D");
  // The literals are split because b is a hex digit and would otherwise be read as part of the
  // \xFF escape.
  EXPECT_EQ(UCase("a\xFF"
                  "b"),
            "A\xFF"
            "B");  // invalid bytes stay
  EXPECT_EQ(UCase(""), "");
}

TEST(Text, NoCaseComparisons) {
  // b is the prefix looked for in a, and an empty one fits every text. The last row holds two
  // different invalid bytes, which must not be treated as equal.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
    bool starts;
  } cases[] = {
      {"Menu_File", "MENU_FILE", true, true},
      {"Menu_File_Recent", "menu_file", false, true},
      {"menu", "Menu_File", false, false},
      {"\u00C4rger", "\u00E4RGER", true, true},
      {"", "", true, true},
      {"abc", "", false, true},
      {"\xFE", "\xFD", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(StartsWithNoCase(c.a, c.b), c.starts) << c.a << " / " << c.b;
  }
}

TEST(Text, TrimRemovesBlanksOnly) {
  // Only the space counts as a blank here: " \tx " loses its outer spaces but keeps the tab.
  struct Case {
    const char* in;
    const char* trim;
    const char* ltrim;
    const char* rtrim;
  } cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"}, {"   ", "", "", ""}, {"", "", "", ""}, {"\tx\n", "\tx\n", "\tx\n", "\tx\n"},
      {" \tx ", "\tx", "\tx ", " \tx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpaces(c.in), c.trim) << "'" << c.in << "'";
    EXPECT_EQ(LTrimSpaces(c.in), c.ltrim) << "'" << c.in << "'";
    EXPECT_EQ(RTrimSpaces(c.in), c.rtrim) << "'" << c.in << "'";
  }
  EXPECT_EQ(TrimChars(" \t x y\r\n", " \t\r\n"), "x y");
  EXPECT_EQ(TrimChars("\t\t", "\t"), "");
  EXPECT_EQ(LTrimChars("\t x \t", " \t"), "x \t");
  // Trimming stops at the first character not in the set, so the newline stays.
  EXPECT_EQ(TrimChars("\nx", " \t"), "\nx");
}

}  // namespace
}  // namespace qm
