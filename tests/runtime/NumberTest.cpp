/*
 * Checks the conversions between text and numbers: lenient and strict parsing, rounding to
 * integers, and printing doubles and singles. Most tests walk a table of inputs and results, while
 * inputs that have to fail go through ExpectError, which compares the raised error number. In
 * these tests 6 is raised for values out of range and 13 for text that is no number.
 */
#include "platform/runtime/Number.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/Error.h"

namespace qm {
namespace {

// Calls fn and wants an Error with this number. A normal return is recorded as a failure, and an
// exception of another type is not caught here.
void ExpectError(int number, auto fn, const char* what) {
  try {
    fn();
    ADD_FAILURE() << what << ": nothing raised";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), number) << what;
  }
}

TEST(Number, Val) {
  // Val reads as far as it can and ignores the rest, so "12abc" gives 12 and "abc" gives 0. Blanks
  // are skipped even between digits: "1 2 3" is 123. Hex and octal values that fit 16 bits are
  // signed, so &HFFFF is -1, while &H10000 needs more bits and stays 65536.
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"  12.5e1x", 125}, {"", 0},        {"abc", 0},         {"12abc", 12},      {"1 2 3", 123}, {" \t\n42", 42},
      {"-3.5", -3.5},     {"+7", 7},      {"- 4", -4},        {".5", 0.5},        {"1.", 1},      {"1.2.3", 1.2},
      {"1,5", 1},         {"2D3", 2000},  {"1e", 1},          {"1e+", 1},         {"1E-2", 0.01}, {"&HFF", 255},
      {"&hff", 255},      {"&HFFFF", -1}, {"&H10000", 65536}, {"&HFFFFFFFF", -1}, {"&O17", 15},   {"&O177777", -1},
      {"&HG", 0},         {"&", 0},       {"1e-400", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.want) << "'" << c.text << "'";
  // Too large a number raises, whereas the too small "1e-400" in the table quietly becomes 0.
  ExpectError(
      6, [] { Val("1e400"); }, "Val 1e400");
  // This value needs 33 bits, one more than &HFFFFFFFF, which still reads as -1.
  ExpectError(
      6, [] { Val("&H100000000"); }, "Val &H100000000");
}

TEST(Number, IsNumericAndCDbl) {
  // Unlike Val, the whole text has to be a number here, so "12abc" and the unfinished "1E" are
  // refused. Commas between digits are dropped, but a leading one is not accepted.
  struct Case {
    const char* text;
    bool numeric;
    double value;
  } cases[] = {
      {"12", true, 12},      {"  -12.5  ", true, -12.5},
      {"1,000", true, 1000}, {"1,000.25", true, 1000.25},
      {"1.5E3", true, 1500}, {"&H1F", true, 31},
      {"- 3", true, -3},     {".5", true, 0.5},
      {"5.", true, 5},       {"", false, 0},
      {"   ", false, 0},     {"abc", false, 0},
      {"12abc", false, 0},   {"1.2.3", false, 0},
      {",5", false, 0},      {"1E", false, 0},
      {"&H", false, 0},      {"&Z1", false, 0},
      {".", false, 0},       {"-", false, 0},
      {"1e999", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNumeric(c.text), c.numeric) << "'" << c.text << "'";
    // The value column of refused rows is only a filler and is not compared.
    if (c.numeric) {
      EXPECT_DOUBLE_EQ(CDbl(c.text), c.value) << "'" << c.text << "'";
    }
  }
  ExpectError(
      13, [] { CDbl("abc"); }, "CDbl abc");
}

TEST(Number, BankersRounding) {
  // Exact halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.5001 is no tie and
  // gives 3. The range is checked after rounding, so -2147483648.5 still fits.
  struct Case {
    double in;
    int32_t want;
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {0.5, 0},
      {1.5, 2},
      {2.4999, 2},
      {2.5001, 3},
      {-0.4, 0},
      {0, 0},
      {2147483647.4, 2147483647},
      {-2147483648.5, -2147483648},
  };
  for (const auto& c : cases) EXPECT_EQ(CLng(c.in), c.want) << c.in;
  EXPECT_EQ(CInt(32767.4), 32767);
  EXPECT_EQ(CInt(-32768.5), -32768);
  EXPECT_EQ(CInt(std::string_view("  12.5 ")), 12);
  EXPECT_EQ(CLng(std::string_view("1,234.5")), 1234);
  // The tie goes to the even 2147483648, one above the largest 32-bit value.
  ExpectError(
      6, [] { CLng(2147483647.5); }, "CLng 2147483647.5");
  ExpectError(
      6, [] { CLng(-2147483649.0); }, "CLng -2147483649");
  // Rounds to 32768, just past the 16-bit range, while 32767.4 above still fits.
  ExpectError(
      6, [] { CInt(32767.5); }, "CInt 32767.5");
  ExpectError(
      6, [] { CInt(-32769.0); }, "CInt -32769");
  ExpectError(
      6, [] { CLng(std::nan("")); }, "CLng NaN");
  ExpectError(
      13, [] { CLng(std::string_view("x")); }, "CLng x");
  EXPECT_DOUBLE_EQ(RoundHalfEven(-1.5), -2);
}

TEST(Number, CStr) {
  // Doubles print with at most 15 significant digits, which hides the binary remainder of 0.1 +
  // 0.2. 1.0 / 30 would need 16 places after the point for its 15 digits, so it takes the exponent
  // form.
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0.1 + 0.2, "0.3"},
      {1e16, "1E+16"},
      {1e15, "1E+15"},
      {123456789012345.0, "123456789012345"},
      {1.5, "1.5"},
      {-0.5, "-0.5"},
      {0, "0"},
      {-0.0, "0"},
      {100, "100"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {5.6789E-5, "0.000056789"},
      {-1.25E-7, "-0.000000125"},
      // Plain while at most 15 places after the point are needed.
      {1E-11, "0.00000000001"},
      {1.2345E-11, "0.000000000012345"},
      {1.23456E-11, "1.23456E-11"},
      {1E-15, "0.000000000000001"},
      {1E-16, "1E-16"},
      {1.23456789012345E-11, "1.23456789012345E-11"},
      {1.0 / 30, "3.33333333333333E-02"},
      {1.0 / 1024, "0.0009765625"},
      {999999999999999.5, "1E+15"},  // rounds up into the next power of ten
      {0.125, "0.125"},
      {123456789012344.5, "123456789012345"},  // an exact tie: away from zero, not to even
      {-123456789012344.5, "-123456789012345"},
      {1.0000000000000025, "1"},  // not a tie in binary: rounds down
      {1.5e100, "1.5E+100"},
      {1.5e-300, "1.5E-300"},
      {-2.5e20, "-2.5E+20"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
  };
  for (const auto& c : cases) EXPECT_EQ(CStr(c.in), c.want) << c.in;
  EXPECT_EQ(CStrSingle(0.1f), "0.1");
  EXPECT_EQ(CStrSingle(1.0f / 3), "0.3333333");
  // Eight digits do not fit the seven a single prints, so the value is rounded and takes an
  // exponent.
  EXPECT_EQ(CStrSingle(12345678.0f), "1.234568E+07");
  EXPECT_EQ(CStrSingle(1234567.0f), "1234567");
  // An exact tie at the seventh digit rounds away from zero; a value just off the tie rounds to nearest.
  // Plain digits only while seven places after the point hold them.
  struct SingleCase {
    // The stored single counts, not the literal: 654321.45f is held as 654321.4375 and so prints
    // as 654321.4.
    float in;
    const char* want;
  } singles[] = {
      {654322.25f, "654322.3"},      {-654322.25f, "-654322.3"},  {654322.75f, "654322.8"},
      {654321.45f, "654321.4"},      {0.00005f, "0.00005"},       {0.0001234f, "0.0001234"},
      {5.6789E-5f, "5.6789E-05"},    {1E-12f, "1E-12"},           {9999999.5f, "1E+07"},
      {1.0f / 1024, "9.765625E-04"}, {1.0f / 30, "3.333334E-02"}, {0.01401764f, "1.401764E-02"},
      {0.7055475f, "0.7055475"},
  };
  for (const auto& c : singles) EXPECT_EQ(CStrSingle(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace qm
