/*
 * Checks the table layout of CTable against a RecordingDoc, which notes each text, line and fill
 * with the rectangle, layer and colour in force at that moment. A test sets the document's Rect to
 * the table area, calls Focus, and then goes on with NextRow, NextCell and AddText; the table
 * answers by moving the same Rect, so positions are read back from it. The Select methods put Rect
 * on finished cells, and Frame and Fill draw on that selection. Rectangles are given as left,
 * bottom, width and height with y growing upwards, and one line of text is 10 points high.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Error.h"
#include "reports/CTable.h"
#include "tests/pdf/RecordingDoc.h"

namespace qm {
namespace {

using test::RecordingDoc;

// Attaches the table to `area`, begins the first row and writes `text` into its first cell.
void FirstCell(RecordingDoc& doc, CTable& t, const pdf::PdfRect& area, int columns, const char* text) {
  // The area has to be in place before the table starts, because the table then keeps its own area
  // and later changes of Rect do not move it.
  doc.Rect() = area;
  t.Focus(doc, columns);
  // A failed assertion leaves only this helper; the calling test still runs on.
  ASSERT_TRUE(t.NextRow());
  t.NextCell();
  t.AddText(text);
}

// The lefts and widths of the cells of one row, as NextCell places them.
std::vector<std::pair<double, double>> CellPlaces(RecordingDoc& doc, CTable& t, int cells) {
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < cells; ++i) {
    // NextCell moves the document's Rect onto the new cell, so the place can be read from there.
    // The callers begin the row with NextRow first.
    t.NextCell();
    out.emplace_back(doc.Rect().Left(), doc.Rect().Width());
  }
  return out;
}

TEST(PdfTableTest, ColumnLeftsOfBothWeightSets) {
  struct Case {
    std::vector<double> weights;
    std::vector<double> lefts;
  };
  const Case cases[] = {
      {{0.5, 0.5, 0.5, 1, 1.2, 1}, {30, 90.638, 151.277, 211.915, 333.191, 478.723}},
      {{1, 1, 1, 1, 1, 2}, {30, 111.429, 192.857, 274.286, 355.714, 437.143}},
  };
  for (const auto& c : cases) {
    RecordingDoc doc;
    doc.Rect() = pdf::PdfRect(30, 695, 570, 50);
    CTable t;
    t.Focus(doc, 6);
    // Focus puts both indexes before the first row and cell.
    EXPECT_EQ(t.Row(), -1);
    EXPECT_EQ(t.Column(), -1);
    for (int i = 0; i < 6; ++i) t.Width(i, c.weights[static_cast<size_t>(i)]);
    ASSERT_TRUE(t.NextRow());
    EXPECT_EQ(t.Row(), 0);
    const auto places = CellPlaces(doc, t, 6);
    // Weights are shares of the table width: with a total of 4.7, a weight of 0.5 gives 570 * 0.5
    // / 4.7 = 60.638, so the second column starts at 30 + 60.638 = 90.638.
    const double total = c.weights[0] + c.weights[1] + c.weights[2] + c.weights[3] + c.weights[4] + c.weights[5];
    for (size_t i = 0; i < 6; ++i) {
      // The expected lefts are rounded to three decimals, hence the wider tolerance than for the
      // computed widths.
      EXPECT_NEAR(places[i].first, c.lefts[i], 1e-3) << i;
      EXPECT_NEAR(places[i].second, 570 * c.weights[i] / total, 1e-9) << i;
    }
    EXPECT_DOUBLE_EQ(doc.Rect().Top(), 745);  // the first row starts at the table top
  }
}

TEST(PdfTableTest, WithoutADocumentOperationsRaise) {
  CTable t;
  EXPECT_EQ(t.Row(), 0);  // nothing set yet reads as 0
  try {
    t.NextRow();
    // Without this the test would pass when NextRow returns normally, as the catch block is then
    // skipped.
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 91);
  }
}

TEST(PdfTableTest, NextCellStaysInTheLastColumn) {
  RecordingDoc doc;
  doc.Rect() = pdf::PdfRect(0, 0, 300, 100);
  CTable t;
  t.Focus(doc, 3);
  t.NextRow();
  for (const char* s : {"one", "two", "three", "four"}) {
    t.NextCell();
    t.AddText(s);
  }
  EXPECT_EQ(t.Column(), 2);
  const auto texts = doc.Of("text");
  ASSERT_EQ(texts.size(), 4u);
  // Three columns of 100 points: the fourth NextCell has no column to go to, so "four" lands at
  // 200 like "three".
  EXPECT_DOUBLE_EQ(texts[3].rect.Left(), 200);
  EXPECT_DOUBLE_EQ(texts[2].rect.Left(), 200);
}

TEST(PdfTableTest, SetColumnsGrowsAndIgnoresCountsOfZeroOrLess) {
  RecordingDoc doc;
  doc.Rect() = pdf::PdfRect(0, 0, 700, 100);
  CTable t;
  t.Focus(doc, 3);
  for (int i = 0; i < 3; ++i) t.Width(i, 2);
  t.SetColumns(0);
  t.SetColumns(-2);
  t.NextRow();
  auto places = CellPlaces(doc, t, 4);
  EXPECT_EQ(t.Column(), 2);  // still three columns
  EXPECT_DOUBLE_EQ(places[2].first, 700.0 * 4 / 6);
  // Growing to 5 sets the old last column back to 1: weights 2 2 1 1 1.
  t.SetColumns(5);
  t.NextRow();
  places = CellPlaces(doc, t, 5);
  // The weights now add up to 7 over 700 points, so one unit is 100 wide and the last column
  // starts after 2 + 2 + 1 + 1 = 6 units, at 600.
  EXPECT_DOUBLE_EQ(places[1].second, 200);
  EXPECT_DOUBLE_EQ(places[2].second, 100);
  EXPECT_DOUBLE_EQ(places[4].first, 600);
  t.Width(7, 9);  // outside the table: ignored
  t.Width(-1, 9);
  t.NextRow();
  EXPECT_DOUBLE_EQ(CellPlaces(doc, t, 5)[4].first, 600);
}

TEST(PdfTableTest, MinimumRowHeightSparesTheFirstRow) {
  RecordingDoc doc;
  CTable t;
  t.SetMinRowHeight(30);
  FirstCell(doc, t, pdf::PdfRect(0, 0, 200, 200), 2, "x");
  t.SelectRow(0);
  EXPECT_DOUBLE_EQ(doc.Rect().Top(), 200);
  EXPECT_DOUBLE_EQ(doc.Rect().Bottom(), 190);  // its real height, 10
  ASSERT_TRUE(t.NextRow());
  t.NextCell();
  t.AddText("x");
  t.SelectRow(1);
  EXPECT_DOUBLE_EQ(doc.Rect().Top(), 190);
  // The second row holds the same single line but is stretched from 10 to 30 points: 190 - 30 =
  // 160.
  EXPECT_DOUBLE_EQ(doc.Rect().Bottom(), 160);
}

TEST(PdfTableTest, TruncationStaysUntilARowThatFits) {
  RecordingDoc doc;
  CTable t;
  t.SetMaxRowHeight(10);
  FirstCell(doc, t, pdf::PdfRect(0, 0, 60, 100), 1, "first");
  EXPECT_FALSE(t.RowTruncated());
  t.AddText("words that need several lines here");  // the row is one line high
  EXPECT_TRUE(t.RowTruncated());
  t.AddText("ok");
  // Text that fits does not clear the flag; it goes with the next row.
  EXPECT_TRUE(t.RowTruncated());
  ASSERT_TRUE(t.NextRow());
  EXPECT_FALSE(t.RowTruncated());
}

TEST(PdfTableTest, DeleteLastRowAfterARowThatDidNotFit) {
  RecordingDoc doc;
  doc.Rect() = pdf::PdfRect(0, 0, 100, 20);
  CTable t;
  t.Focus(doc, 1);
  ASSERT_TRUE(t.NextRow());
  t.NextCell();
  const int a = t.AddText("two lines of text that wraps");  // fills the table's 20 points
  // Frame draws around the current Rect, so the row is selected first.
  t.SelectRow(0);
  t.Frame(true, true, false, false);
  // Row 0 has used up the height, so NextRow returns false and leaves the row index and the list
  // of the row's objects as they were.
  EXPECT_FALSE(t.NextRow());
  EXPECT_EQ(t.Row(), 0);
  t.DeleteLastRow();
  // The text and the two frame lines, in the order they were added.
  ASSERT_EQ(doc.deleted.size(), 3u);
  EXPECT_EQ(doc.deleted[0], a);
  EXPECT_EQ(doc.GetInfo(a, "Characters"), "");
  t.DeleteLastRow();
  EXPECT_EQ(doc.deleted.size(), 3u);  // the list was emptied
}

TEST(PdfTableTest, NewPageStartsAgainAtTheTableTop) {
  RecordingDoc doc;
  CTable t;
  FirstCell(doc, t, pdf::PdfRect(10, 10, 100, 50), 1, "x");
  const int first = doc.Page();
  t.NewPage();
  EXPECT_NE(doc.Page(), first);
  // NewPage has already begun row 0, so NextCell may follow without NextRow. The top is 10 + 50 =
  // 60.
  EXPECT_EQ(t.Row(), 0);
  t.NextCell();
  EXPECT_DOUBLE_EQ(doc.Rect().Top(), 60);
}

TEST(PdfTableTest, SelectRowIsClampedAndMinusOneDoesNothing) {
  RecordingDoc doc;
  CTable t;
  FirstCell(doc, t, pdf::PdfRect(0, 0, 100, 100), 2, "a");
  t.NextRow();
  t.NextCell();
  t.AddText("b");
  // The rows lie at 100..90 and 90..80; index 5 is taken as the last one, row 1.
  t.SelectRow(5);
  EXPECT_DOUBLE_EQ(doc.Rect().Top(), 90);
  EXPECT_DOUBLE_EQ(doc.Rect().Bottom(), 80);
  EXPECT_DOUBLE_EQ(doc.Rect().Left(), 0);
  EXPECT_DOUBLE_EQ(doc.Rect().Right(), 100);
  // A rectangle no row could have shows that -1 leaves Rect alone.
  doc.Rect() = pdf::PdfRect(1, 2, 3, 4);
  t.SelectRow(-1);
  EXPECT_EQ(doc.Rect(), pdf::PdfRect(1, 2, 3, 4));
  t.SelectCells(1, 0, 0, 1);  // swapped corners: both columns, both rows
  EXPECT_DOUBLE_EQ(doc.Rect().Top(), 100);
  EXPECT_DOUBLE_EQ(doc.Rect().Bottom(), 80);
  t.SelectColumn(1);
  EXPECT_DOUBLE_EQ(doc.Rect().Left(), 50);
  // A column ends with the last row, at 80, not at the table's bottom, 0.
  EXPECT_DOUBLE_EQ(doc.Rect().Bottom(), 80);
}

TEST(PdfTableTest, FrameDrawsTheChosenEdges) {
  struct Case {
    bool top, bottom, left, right;
    std::vector<std::array<double, 4>> lines;
  };
  // The lines are compared by index, so they must come as top, bottom, left, right. The row is 10
  // points high, from 100 down to 90.
  const Case cases[] = {
      {true, true, true, true, {{0, 100, 80, 100}, {0, 90, 80, 90}, {0, 100, 0, 90}, {80, 100, 80, 90}}},
      {false, true, true, true, {{0, 90, 80, 90}, {0, 100, 0, 90}, {80, 100, 80, 90}}},
      {true, false, false, false, {{0, 100, 80, 100}}},
      {false, false, false, false, {}},
  };
  for (const auto& c : cases) {
    RecordingDoc doc;
    doc.Rect() = pdf::PdfRect(0, 0, 80, 100);
    CTable t;
    t.Focus(doc, 2);
    t.NextRow();
    t.NextCell();
    t.AddText("a");
    t.SelectRow(t.Row());
    t.Frame(c.top, c.bottom, c.left, c.right);
    const auto lines = doc.Of("line");
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_DOUBLE_EQ(lines[i].x1, c.lines[i][0]);
      EXPECT_DOUBLE_EQ(lines[i].y1, c.lines[i][1]);
      EXPECT_DOUBLE_EQ(lines[i].x2, c.lines[i][2]);
      EXPECT_DOUBLE_EQ(lines[i].y2, c.lines[i][3]);
    }
  }
}

TEST(PdfTableTest, FillGoesBeneathTheTextAndRestoresColourAndLayer) {
  RecordingDoc doc;
  doc.Rect() = pdf::PdfRect(0, 0, 80, 100);
  doc.SetColor("1 2 3");
  CTable t;
  t.Focus(doc, 1);
  t.NextRow();
  t.NextCell();
  t.AddText("a");
  t.SelectRow(0);
  t.Fill("220 220 220");
  t.Fill("100 100 100");
  const auto fills = doc.Of("fill");
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].color, "220 220 220");
  // A higher layer number lies further down, so 2 is beneath the text on layer 1.
  EXPECT_EQ(fills[0].layer, 2);
  EXPECT_EQ(fills[1].layer, 3);  // each fill beneath everything before it
  EXPECT_EQ(doc.Of("text")[0].layer, 1);
  EXPECT_EQ(doc.Color(), "1 2 3");
  EXPECT_EQ(doc.Layer(), 1);
  EXPECT_DOUBLE_EQ(fills[0].rect.Bottom(), 90);
}

TEST(PdfTableTest, CellInsetKeepsTextFromTheEdges) {
  RecordingDoc doc;
  CTable t;
  t.SetCellInset(2);
  FirstCell(doc, t, pdf::PdfRect(0, 0, 100, 100), 1, "a");
  EXPECT_EQ(doc.Of("text")[0].rect, pdf::PdfRect(2, 2, 96, 96));
  EXPECT_DOUBLE_EQ(doc.Rect().Left(), 0);  // put back after the text
  t.SelectRow(0);
  EXPECT_DOUBLE_EQ(doc.Rect().Bottom(), 86);  // text 98..88, then the inset below it
}

}  // namespace
}  // namespace qm
