/*
 * Checks the PDF document class in two ways: by reading back its own state, such as positions,
 * colours and counts, and by saving files that outside tools and qpdf then read. Positions are in
 * points from the bottom left of a page of 612 x 792, so text moves down as Y falls. Text goes
 * into the current rectangle, which has to be set before it is added. The last test builds files a
 * and b first, because the joined file c is made from them.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <regex>

#include "platform/pdf/Doc.h"
#include "platform/runtime/Error.h"
#include "tests/pdf/PdfTools.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

// The arguments are left, bottom, width and height. SetTop(60) keeps the bottom at 20 and leaves a
// height of 40; Inset(5, 2) then takes 5 from both sides and 2 from top and bottom, which gives
// 35, 22, 30, 36.
TEST(PdfDocTest, RectangleEdgeRules) {
  pdf::PdfRect r(10, 20, 100, 50);
  EXPECT_DOUBLE_EQ(r.Right(), 110);
  EXPECT_DOUBLE_EQ(r.Top(), 70);
  r.SetLeft(30);  // only the left edge moves
  EXPECT_DOUBLE_EQ(r.Right(), 110);
  EXPECT_DOUBLE_EQ(r.Width(), 80);
  r.SetTop(60);
  EXPECT_DOUBLE_EQ(r.Bottom(), 20);
  r.SetWidth(40);  // moves the right edge
  EXPECT_DOUBLE_EQ(r.Left(), 30);
  EXPECT_DOUBLE_EQ(r.Right(), 70);
  r.Inset(5, 2);
  EXPECT_EQ(r, pdf::PdfRect(35, 22, 30, 36));
}

TEST(PdfDocTest, TextFitsFromTheTopLineByLine) {
  pdf::Doc doc;
  doc.SetFontSize(10);
  doc.Rect() = pdf::PdfRect(0, 700, 100, 45);
  const int one = doc.AddText("short");
  EXPECT_EQ(doc.GetInfo(one, "Characters"), "5");
  // Pos().Y is the top of the last line placed: the rectangle ends at 700 + 45 = 745, and four
  // lines later give 745 - 3 * 10 = 715.
  EXPECT_DOUBLE_EQ(doc.Pos().Y, 745);  // one line: 10 points high from the top

  const std::string many = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron";
  const int wrapped = doc.AddText(many);
  const int placed = std::stoi(doc.GetInfo(wrapped, "Characters"));
  EXPECT_GT(placed, 0);
  EXPECT_LT(placed, static_cast<int>(many.size()));
  EXPECT_DOUBLE_EQ(doc.Pos().Y, 745 - 30);                // four lines fit into 45 points, the fifth would not
  EXPECT_EQ(many[static_cast<size_t>(placed) - 1], ' ');  // broken at a blank

  doc.Rect() = pdf::PdfRect(0, 700, 30, 45);
  const int word = doc.AddText("abcdefghijklmnop");  // a word longer than the line is broken
  EXPECT_EQ(doc.GetInfo(word, "Characters"), "16");
  // A position below the first line shows that the word went on in a second one.
  EXPECT_LT(doc.Pos().Y, 745);

  doc.Rect() = pdf::PdfRect(0, 700, 100, 9);  // not one line high: nothing placed
  const int none = doc.AddText("x");
  EXPECT_EQ(doc.GetInfo(none, "Characters"), "0");
  // An unknown key gives an empty text and no error.
  EXPECT_EQ(doc.GetInfo(none, "Other"), "");

  doc.Rect() = pdf::PdfRect(0, 700, 100, 100);
  doc.AddText("a\r\nb\r\n\r\nc");  // line breaks of the text are kept, empty lines too
  EXPECT_DOUBLE_EQ(doc.Pos().Y, 800 - 30);
}

TEST(PdfDocTest, ColourAndLayers) {
  pdf::Doc doc;
  EXPECT_EQ(doc.Color(), "0 0 0");
  doc.SetColor("255 0 127.6");
  // Fractions are rounded, 127.6 to 128, and a colour with two parts instead of three is refused.
  EXPECT_EQ(doc.Color(), "255 0 128");
  EXPECT_THROW(doc.SetColor("1 2"), Error);
  EXPECT_EQ(doc.LayerCount(), 1);
  // Selecting the layer after the last one creates it; selecting an existing one leaves the count
  // as it is.
  doc.SetLayer(doc.LayerCount() + 1);
  EXPECT_EQ(doc.Layer(), 2);
  EXPECT_EQ(doc.LayerCount(), 2);
  doc.SetLayer(1);
  EXPECT_EQ(doc.Layer(), 1);
}

TEST(PdfDocTest, SaveReadAppendAndInformation) {
  const auto dir = test::MakeScratchDir("pdfdoc");
  const std::string a = (dir / "a.pdf").string(), b = (dir / "b.pdf").string(), c = (dir / "c.pdf").string();
  {
    pdf::Doc doc;
    doc.Rect() = pdf::PdfRect(30, 700, 300, 50);
    doc.AddText("First page text");
    doc.AddLine(30, 700, 330, 700);
    doc.SetPage(doc.AddPage());
    doc.AddText("Second page text");
    const int id = doc.AddObject("<< >>");
    // Object -1 is the file's trailer, so this makes the new object its information dictionary.
    // The part after the colon gives the value's type, and a key without it is refused.
    doc.SetInfo(-1, "/Info:Ref", std::to_string(id));
    doc.SetInfo(id, "/Title:Text", "Report clashes");
    doc.SetInfo(id, "/CreationDate:Text", pdf::PdfDateNow());
    doc.SetInfo(id, "/Trapped:Name", "False");
    EXPECT_THROW(doc.SetInfo(id, "/Title", "x"), Error);
    doc.Save(a);
  }
  const std::string info = test::PdfInfo(a);
  EXPECT_EQ(test::PdfInfoValue(info, "Pages"), "2");
  EXPECT_EQ(test::PdfInfoValue(info, "Title"), "Report clashes");
  EXPECT_TRUE(std::regex_search(test::PdfInfoValue(info, "CreationDate"), std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:)")));
  EXPECT_EQ(test::PdfInfoValue(info, "Page size"), "612 x 792 pts (letter)");
  const std::string text = test::PdfText(a);
  EXPECT_NE(text.find("First page text"), std::string::npos);
  EXPECT_NE(text.find("Second page text"), std::string::npos);
  {
    pdf::Doc one;
    one.AddText("Only page");
    one.Save(b);
  }
  {
    pdf::Doc combined;
    for (const auto& f : {a, b}) {
      pdf::Doc page;
      page.Read(f);
      // Each source document ends with its loop pass, so the joined one has to stay complete
      // without it when saved.
      combined.Append(page);
    }
    pdf::Doc drawn;
    drawn.AddText("Drawn and appended");
    combined.Append(drawn);
    EXPECT_EQ(combined.PageCount(), 4);
    combined.Save(c);
    combined.Clear();
    EXPECT_EQ(combined.PageCount(), 0);
  }
  EXPECT_EQ(test::PdfInfoValue(test::PdfInfo(c), "Pages"), "4");
  const std::string all = test::PdfText(c);
  const auto p1 = all.find("First page"), p2 = all.find("Only page"), p3 = all.find("Drawn and appended");
  // Only p3 needs its own check: a missing first or second text is npos, the largest value, and
  // fails one of the comparisons below.
  ASSERT_NE(p3, std::string::npos);
  EXPECT_LT(p1, p2);
  EXPECT_LT(p2, p3);
  QPDF q;
  q.processFile(a.c_str());
  EXPECT_EQ(q.getTrailer().getKey("/Info").getKey("/Trapped").getName(), "/False");

  pdf::Doc bad;
  EXPECT_THROW(bad.Read((dir / "missing.pdf").string()), Error);
  EXPECT_THROW(bad.AddImageFile((dir / "missing.jpg").string(), 1), Error);
}

}  // namespace
}  // namespace qm
