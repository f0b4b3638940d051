/*
 * Checks reading and writing of the text form of design files: a signature line, header lines of
 * key=value, then element lines, drawn shapes and references. Most tests feed text to Parse and
 * compare the fields, or send the result through Format and back to show that nothing is lost.
 * Others go through the disk with Write, Read, IsDesignFile and ReadEach, the last of which hands
 * over one element line at a time instead of collecting them. Parse reports bad input by an empty
 * result and a reason, while Read and ReadEach raise an error.
 */
#include "standins/microstation/dgnfile/DesignFile.h"

#include <gtest/gtest.h>

#include "platform/runtime/Error.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace dgn = qm::dgn;

// An element line holds level, colour, six range numbers and then any number of linkage values, so
// "E 10 3 -100 200 300 400 500 600" has level 10, colour 3 and no linkage.
TEST(DesignFile, ReadsHeaderAndElementsWithEitherLineEndAndKeepsUnknownKeys) {
  for (std::string eol : {"\r\n", "\n"}) {
    // The text also has a blank line before the elements and no line end after the last one; both
    // must be accepted. The literal is broken after \xDF because the following e is a hex digit.
    std::string bytes = "QMDGN 1" + eol + "model_no=PIP0101" + eol + "master=m" + eol + "sub=mm" + eol +
                        "subpermast=1000" + eol + "uorpersub=10" + eol +
                        "future=Gr\xF6\xDF"
                        "e 1" +
                        eol + eol + "E 10 3 -100 200 300 400 500 600" + eol + "E 1 0 1 2 3 4 5 6 -32768 21 7 0" + eol +
                        "E 2 255 0 0 0 1 1 1 0 5 4294967295 0";
    auto f = dgn::Parse(bytes);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ModelNo(), "PIP0101");
    EXPECT_EQ(f->MasterUnits(), "m");
    EXPECT_EQ(f->SubUnits(), "mm");
    EXPECT_EQ(f->SubPerMast(), 1000);
    EXPECT_EQ(f->UorPerSub(), 10);
    // The bytes F6 and DF in the file come back as UTF-8, so callers never handle the file's own
    // encoding.
    EXPECT_EQ(f->Get("future"), "Größe 1");
    ASSERT_EQ(f->elements.size(), 3u);
    EXPECT_EQ(f->elements[0].level, 10);
    EXPECT_EQ(f->elements[0].colour, 3);
    EXPECT_EQ(f->elements[0].range, (std::array<int32_t, 6>{-100, 200, 300, 400, 500, 600}));
    EXPECT_TRUE(f->elements[0].linkage.empty());
    EXPECT_EQ(f->elements[1].linkage, (std::vector<int64_t>{-32768, 21, 7, 0}));
    // 4294967295 does not fit a signed 32-bit number, which is why linkage values are 64 bits wide
    // while the range has 32.
    EXPECT_EQ(f->elements[2].linkage, (std::vector<int64_t>{0, 5, 4294967295LL, 0}));
    // Written back: Windows-1252, CR LF, header in its order, unknown keys kept.
    std::string again = dgn::Format(*f);
    // Formatting what was just formatted must change nothing, or a file would drift with every
    // save.
    EXPECT_EQ(dgn::Format(*dgn::Parse(again)), again);
    EXPECT_NE(again.find("future=Gr\xF6\xDF"
                         "e 1\r\n"),
              std::string::npos);
    // Searching backwards from position 0 can match at the start alone, so this tests a prefix,
    // with CR LF even where the input had LF.
    EXPECT_EQ(again.rfind("QMDGN 1\r\nmodel_no=PIP0101\r\nmaster=m\r\n", 0), 0u);
  }
}

TEST(DesignFile, SeedFileAndUnits) {
  dgn::DesignFile seed;
  seed.SetUnits("ft", "in", 12, 8000);
  EXPECT_EQ(dgn::Format(seed), "QMDGN 1\r\nmaster=ft\r\nsub=in\r\nsubpermast=12\r\nuorpersub=8000\r\n");
  // The second parameter set to false writes LF instead of CR LF; the content is otherwise the
  // same.
  EXPECT_EQ(dgn::Format(seed, false), "QMDGN 1\nmaster=ft\nsub=in\nsubpermast=12\nuorpersub=8000\n");
  auto path = qm::test::MakeScratchDir("dgn") / "seed.dgn";
  dgn::Write(path, seed);
  EXPECT_TRUE(dgn::IsDesignFile(path));
  dgn::DesignFile back = dgn::Read(path);
  EXPECT_TRUE(back.elements.empty());
  EXPECT_EQ(back.SubPerMast(), 12);
  dgn::DesignFile none;
  // A unit value that is missing, or that is not a whole number such as "1.5" below, reads as -1.
  EXPECT_EQ(none.SubPerMast(), -1);
  none.Set("subpermast", "1.5");
  EXPECT_EQ(none.SubPerMast(), -1);
}

TEST(DesignFile, AnythingElseIsNoDesignFile) {
  std::string why;
  // The signature must match in version and letter case. The other entries are an element with too
  // few numbers, a linkage value that is no number, a range value beyond 32 bits, a header line
  // without "=", and a header line after an element.
  for (std::string bad :
       {std::string(""), std::string("QMDGN 2\r\n"), std::string("master=m\r\n"), std::string("qmdgn 1\n"),
        std::string("QMDGN 1\nE 1 2 3\n"), std::string("QMDGN 1\nE 1 2 3 4 5 6 7 8 x\n"),
        std::string("QMDGN 1\nE 1 2 3 4 5 6 7 99999999999\n"), std::string("QMDGN 1\nnoequals\n"),
        std::string("QMDGN 1\nE 1 2 3 4 5 6 7 8\nmaster=m\n")}) {
    EXPECT_FALSE(dgn::Parse(bad, &why)) << bad;
    EXPECT_FALSE(why.empty());
  }
  auto dir = qm::test::MakeScratchDir("dgnbad");
  qm::test::WriteFile(dir / "x.dgn", "binary\0stuff");
  EXPECT_FALSE(dgn::IsDesignFile(dir / "x.dgn"));
  EXPECT_FALSE(dgn::IsDesignFile(dir / "missing.dgn"));
  // IsDesignFile merely answers false, but Read raises an error, and its text tells bad content
  // from a file that cannot be opened.
  qm::Error e = qm::test::Failure([&] { dgn::Read(dir / "x.dgn"); });
  EXPECT_EQ(e.Number(), qm::kErrOwn);
  EXPECT_NE(e.Description().find("is no design file"), std::string::npos);
  e = qm::test::Failure([&] { dgn::Read(dir / "missing.dgn"); });
  EXPECT_NE(e.Description().find("cannot be read"), std::string::npos);
}

TEST(DesignFile, NumbersAtTheirLimits) {
  // Leading zeros and -0 are valid. The value of twenty digits is just 1, so overflow must be
  // judged by value and not by the number of digits.
  auto f = dgn::Parse(
      "QMDGN 1\nE -0 007 -2147483648 2147483647 0 -1 1 2 -9223372036854775808 9223372036854775807 00000000000000000001 "
      "-5\n");
  ASSERT_TRUE(f);
  const dgn::Element& e = f->elements.at(0);
  EXPECT_EQ(e.level, 0);
  EXPECT_EQ(e.colour, 7);
  EXPECT_EQ(e.range, (std::array<int32_t, 6>{INT32_MIN, INT32_MAX, 0, -1, 1, 2}));
  EXPECT_EQ(e.linkage, (std::vector<int64_t>{INT64_MIN, INT64_MAX, 1, -5}));
  // Five range numbers are already in place, so each of these becomes the sixth and has to fit 32
  // bits. A lone or trailing minus, a plus sign and a decimal point are refused too.
  for (const char* range : {"2147483648", "-2147483649", "99999999999999999999", "-", "+1", "1-", "1.0"}) {
    std::string bad = std::string("QMDGN 1\nE 1 2 3 4 5 6 7 ") + range + "\n";
    EXPECT_FALSE(dgn::Parse(bad)) << bad;
  }
  // Here the range is complete, so the value is linkage. 18446744073709551616 is 2 to the power 64
  // and would wrap round to 0 if overflow went unnoticed.
  for (const char* linkage : {"9223372036854775808", "-9223372036854775809", "18446744073709551616", "-"}) {
    std::string bad = std::string("QMDGN 1\nE 1 2 3 4 5 6 7 8 ") + linkage + "\n";
    EXPECT_FALSE(dgn::Parse(bad)) << bad;
  }
}

// A line is canonical when its range and linkage are written just as they would be printed: single
// spaces, no leading zeros, no -0, nothing after the last number. The numbers field keeps the
// original spelling either way.
TEST(DesignFile, ReadEachHandsOverEveryElementLineAndWhetherItsNumbersStandAsWritten) {
  struct Case {
    std::string line;
    bool canonical;
    std::string numbers;
  };
  const std::vector<Case> cases = {
      {"E 10 3 -100 200 300 400 500 600", true, "-100 200 300 400 500 600"},
      {"E 1 0 1 2 3 4 5 6 -32768 21 7 0", true, "1 2 3 4 5 6 -32768 21 7 0"},
      {"E 007 -0  0 0 0 0 0 0", true, "0 0 0 0 0 0"},  // level and colour are not part of the numbers
      {"E 1 2 -2147483648 2147483647 0 -1 1 2 -9223372036854775808 9223372036854775807", true,
       "-2147483648 2147483647 0 -1 1 2 -9223372036854775808 9223372036854775807"},
      {"E 1 2 1  2 3 4 5 6", false, "1  2 3 4 5 6"},
      {"E 1 2 01 2 3 4 5 6", false, "01 2 3 4 5 6"},
      {"E 1 2 -0 2 3 4 5 6", false, "-0 2 3 4 5 6"},
      {"E 1 2 1 2 3 4 5 6 0 3 0012 8", false, "1 2 3 4 5 6 0 3 0012 8"},
      {"E 1 2 1 2 3 4 5 6 ", false, "1 2 3 4 5 6 "},
      {"E 1 2 1 2 3 4 5 6 0 3 12 8  ", false, "1 2 3 4 5 6 0 3 12 8  "},
  };
  auto dir = qm::test::MakeScratchDir("dgneach");
  std::string buffer;  // kept from one file to the next
  for (std::string eol : {"\r\n", "\n"}) {
    std::string bytes = "QMDGN 1" + eol + "model_no=PIP0101" + eol + "subpermast=1000" + eol;
    for (const Case& c : cases) bytes += c.line + eol;
    qm::test::WriteFile(dir / "m.dgn", bytes);
    // The complete reading serves as the reference for each line that ReadEach hands over.
    const dgn::DesignFile whole = dgn::Read(dir / "m.dgn");
    size_t i = 0;
    const dgn::DesignFile head = dgn::ReadEach(
        dir / "m.dgn",
        [&](const dgn::DesignFile& header, const dgn::ElementLine& line) {
          // This stops the callback alone, before it would index past the cases; the count check
          // after the call then fails as well.
          ASSERT_LT(i, cases.size());
          EXPECT_EQ(header.ModelNo(), "PIP0101");
          EXPECT_EQ(header.SubPerMast(), 1000);
          EXPECT_EQ(line.canonical, cases[i].canonical) << cases[i].line;
          EXPECT_EQ(line.numbers, cases[i].numbers) << cases[i].line;
          EXPECT_EQ(line.element.range, whole.elements[i].range) << cases[i].line;
          EXPECT_EQ(line.element.linkage, whole.elements[i].linkage) << cases[i].line;
          EXPECT_EQ(line.element.level, whole.elements[i].level) << cases[i].line;
          ++i;
        },
        buffer);
    EXPECT_EQ(i, cases.size());
    // The elements went to the callback, so the returned file has the header and nothing in its
    // element list.
    EXPECT_TRUE(head.elements.empty());
    EXPECT_EQ(head.header, whole.header);
  }
  // A bad file fails as Read fails.
  qm::test::WriteFile(dir / "bad.dgn", "QMDGN 1\nE 1 2 3 4 5 6 7 8\nmaster=m\n");
  qm::Error e = qm::test::Failure([&] {
    dgn::ReadEach(
        dir / "bad.dgn", [](auto&, auto&) {}, buffer);
  });
  EXPECT_NE(e.Description().find("is no design file"), std::string::npos);
  EXPECT_NE(e.Description().find("line 3: header line after the elements"), std::string::npos);
  e = qm::test::Failure([&] {
    dgn::ReadEach(
        dir / "missing.dgn", [](auto&, auto&) {}, buffer);
  });
  EXPECT_NE(e.Description().find("cannot be read"), std::string::npos);
}

TEST(DesignFile, DrawnLinesPointsAndReferencesBesideTheElements) {
  dgn::DesignFile f;
  f.SetUnits("m", "mm", 1000, 10);
  f.elements.push_back({1, 3, {0, 0, 0, 1, 1, 1}, {}});
  // The values are chosen to be awkward: a fraction with no exact binary form, a tiny number that
  // needs an exponent, a long one and a negative zero.
  f.shapes.push_back({dgn::Shape::Kind::Line, 1, 4, {{1.5, -2, 0.1}, {1e-7, 123456789.25, -0.0}}});
  f.shapes.push_back({dgn::Shape::Kind::Point, 2, 0, {{-1, 2, 3}}});
  f.references.push_back({"\\\\SRV\\m\xC3\xA4odels\\pipe.dgn", "pipe.dgn"});
  const std::string bytes = dgn::Format(f);
  // Coordinates are written in a short form that still reads back to the same number, 1e-7 as
  // "1e-07". The umlaut, two bytes in memory, becomes the single byte E4 in the file.
  EXPECT_NE(
      bytes.find(
          "L 1 4 1.5 -2 0.1 1e-07 123456789.25 -0\r\nP 2 0 -1 2 3\r\nR \\\\SRV\\m\xE4odels\\pipe.dgn|pipe.dgn\r\n"),
      std::string::npos)
      << bytes;
  auto back = dgn::Parse(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->elements.size(), 1u);
  ASSERT_EQ(back->shapes.size(), 2u);
  // Compared exactly, with no tolerance. Negative zero equals zero here, so its sign is proved by
  // the byte comparison of the text below.
  EXPECT_EQ(back->shapes[0].points, f.shapes[0].points);
  EXPECT_EQ(back->shapes[1].kind, dgn::Shape::Kind::Point);
  EXPECT_EQ(back->shapes[1].level, 2);
  ASSERT_EQ(back->references.size(), 1u);
  EXPECT_EQ(back->references[0].file, f.references[0].file);
  EXPECT_EQ(back->references[0].name, "pipe.dgn");
  EXPECT_EQ(dgn::Format(*back), bytes);
  // The batch readers meet the element lines only.
  int seen = 0;
  std::string buffer;
  auto dir = qm::test::MakeScratchDir("drawn");
  qm::test::WriteFile(dir / "d.dgn", bytes);
  dgn::ReadEach(
      dir / "d.dgn", [&](const dgn::DesignFile&, const dgn::ElementLine&) { ++seen; }, buffer);
  EXPECT_EQ(seen, 1);
  // A file without such lines reads as before.
  auto old = dgn::Parse("QMDGN 1\r\nmaster=m\r\nE 1 3 0 0 0 1 1 1\r\n");
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->shapes.empty() && old->references.empty());
  // A line needs two points, that is six coordinates, and a point needs three. A reference needs a
  // bar with a file before it.
  for (const char* bad : {"L 1 3 1 2 3", "L 1 3 1 2 3 4 5", "P 1 3 1 2 3 4 5 6", "P 1 3 1 x 3", "R nobar", "R |name"}) {
    std::string why;
    EXPECT_FALSE(dgn::Parse(std::string("QMDGN 1\r\n") + bad + "\r\n", &why)) << bad;
    EXPECT_EQ(why, "line 2: bad element") << bad;
  }
}
