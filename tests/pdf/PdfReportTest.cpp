/*
 * Creates clash reports from generated clash tables and checks the finished PDF files with outside
 * tools: words and their places, images per page, page information and drawn lines. The fixture
 * replaces the viewer by two callbacks, one noting the clash shown and one writing four small
 * pictures into the run folder, so no viewer program is needed. A test makes the table, changes it
 * by SQL if needed, opens the recordset and only then creates the report. Nearly all coordinates
 * here are points from the top left of the page, the way pdftotext gives them.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <qpdf/QPDF.hh>

#include <QImage>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "core/AppState.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "reports/PDFReport.h"
#include "reports/ReportViewer.h"
#include "tests/pdf/PdfTools.h"
#include "tests/support/ClashTable.h"
#include "tests/support/TestEnv.h"

namespace qm {
namespace {

namespace sfs = std::filesystem;

// The %0% is replaced by the clash number, so clash 2 gives "Viewer not reachable for clash 2".
constexpr const char* kFailText = "Viewer not reachable for clash %0%";
// The title's normal size in points, from which the size of a shrunken title is worked out.
constexpr double kTitleSize = 25;

struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;  // from the top of the page
};

// The words of each page as pdftotext places them.
std::vector<std::vector<Word>> PageWords(const std::string& file) {
  const std::string html = test::RunPdfTool("pdftotext", {"-bbox", QString::fromStdString(file), "-"});
  std::vector<std::vector<Word>> pages;
  // The pattern matches either the start of a page or one word with its box, so a single pass
  // keeps the words with their pages. A page without words still gets an empty entry, which keeps
  // index and page number in step.
  const std::regex re(
      R"re(<page |<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (m.str(0) == "<page ") {
      pages.emplace_back();
      continue;
    }
    pages.back().push_back(
        {m.str(5), std::stod(m.str(1)), std::stod(m.str(2)), std::stod(m.str(3)), std::stod(m.str(4))});
  }
  return pages;
}

// A page as drawn, two pixels a point, in grey.
QImage PagePicture(const std::string& file, int page) {
  // 144 dots an inch are two pixels a point. With -singlefile the tool adds no page number to the
  // name, so the result is simply the prefix with .pgm; if it is missing, the picture returned is
  // null.
  const sfs::path prefix = test::MakeScratchDir("pages") / "page";
  test::RunPdfTool("pdftoppm",
                   {"-r", "144", "-gray", "-singlefile", "-f", QString::number(page), "-l", QString::number(page),
                    QString::fromStdString(file), QString::fromStdString(prefix.string())});
  return QImage(QString::fromStdString(prefix.string() + ".pgm"));
}

// The dark pixels of a page picture in a rectangle given in points from the page's top left.
int DarkPixels(const QImage& img, double left, double top, double right, double bottom) {
  // Points are doubled into pixels and cut off at the picture's size, so a rectangle may reach
  // beyond the page. The right and bottom edges are not counted, and dark means a grey value below
  // 128.
  int dark = 0;
  for (int y = static_cast<int>(2 * top); y < std::min<int>(static_cast<int>(2 * bottom), img.height()); ++y)
    for (int x = static_cast<int>(2 * left); x < std::min<int>(static_cast<int>(2 * right), img.width()); ++x)
      dark += qGray(img.pixel(x, y)) < 128;
  return dark;
}

// Gives the first match in the tool's order, or null. The pointer leads into the caller's vector
// and is valid only as long as that is unchanged.
const Word* FindWord(const std::vector<Word>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

// Images per page (pdfimages -list: page number in the first column).
std::map<int, int> ImagesPerPage(const std::string& file) {
  std::map<int, int> out;
  std::istringstream in(test::RunPdfTool("pdfimages", {"-list", QString::fromStdString(file)}));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    int page = 0;
    // The heading lines of the list do not begin with a number, so reading one fails and they are
    // skipped. A page without images has no entry at all.
    if (l >> page) ++out[page];
  }
  return out;
}

std::string Trapped(const std::string& file) {
  QPDF q;
  q.processFile(file.c_str());
  return q.getTrailer().getKey("/Info").getKey("/Trapped").getName();
}

// Changes the table directly, past the ado connection, so the tests call it before Open. It
// returns void because the ASSERT macros need that; a failed one leaves only this function and not
// the test.
void Sql(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied and the handle closed before the check, because a failing ASSERT returns
  // at once and would leave both behind.
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(h);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

struct PdfReportTest : ::testing::Test {
  std::string savedSys = gSysTempDir, savedRun = gTempDir;
  sfs::path out;
  std::string db;
  std::shared_ptr<ado::Connection> conn;
  // The clash numbers in the order the report asked for them, including those for which the viewer
  // failed.
  std::vector<int32_t> shown;
  // Clash numbers start at 1, so -1 lets no clash fail.
  int32_t failFor = -1;
  int32_t current = 0;
  std::function<void()> onSnapshot;  // runs before the images are written

  void SetUp() override {
    gSysTempDir = fs::ToWindowsPath(test::TempDir()) + "\\";
    gTempDir = CreateTempDir(gSysTempDir) + "\\";
    // The project number also names the option section, here OptionsP1.
    SetProjectInfo({"P1", "", ""});
    out = test::MakeScratchDir("reports");
    SetUserIniFile(fs::ToWindowsPath(test::MakeScratchDir("config") / "user.ini"));
    // The two callbacks share current: the first sets it and the second uses it to know whose
    // pictures are wanted. Both throw for failFor, and the last two members stay empty.
    SetReportViewer(
        {[this](int32_t id, const std::string&, const std::string&, double, double, double) {
           current = id;
           shown.push_back(id);
           if (id == failFor) throw OwnError("ShowClashInViewer", kFailText, {std::to_string(id)});
         },
         [this] {
           if (onSnapshot) onSnapshot();
           if (current == failFor) throw OwnError("CreateSnapShot", kFailText, {std::to_string(current)});
           // The report finds the pictures by name, Image1.jpg to Image4.jpg in the run folder, so
           // each clash overwrites those of the one before.
           for (int k = 1; k <= 4; ++k) {
             QImage img(40, 30, QImage::Format_RGB32);
             img.fill(QColor(60 * k, 100, 200));
             img.save(QString::fromStdString(fs::ToHostPath(gTempDir + "Image" + std::to_string(k) + ".jpg").string()),
                      "JPG");
           }
         },
         {},
         {}});
  }
  void TearDown() override {
    if (conn) conn->Close();
    // The callbacks hold a pointer to this fixture, so they have to go before it does.
    SetReportViewer({});
    const std::string made = gTempDir;
    gTempDir = made;
    std::error_code ec;
    // With the error code given, a folder that cannot be removed raises nothing, and the globals
    // below are restored all the same.
    sfs::remove_all(fs::ToHostPath(made), ec);
    gSysTempDir = savedSys;
    gTempDir = savedRun;
  }
  void MakeClashes(int n) {
    db = (test::MakeScratchDir("work") / "work.mdb").string();
    test::WriteGeneratedClashTable(db, n);
  }
  ado::RecordsetPtr Open(const std::string& where = "") {
    // The connection is kept for later calls, so after a new MakeClashes it has to be reset or the
    // old table would be read. The order by clash_id makes the page order predictable.
    if (!conn) {
      conn = std::make_shared<ado::Connection>();
      conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";");
    }
    auto rs = std::make_shared<ado::Recordset>();
    rs->Open("SELECT * FROM clashes " + where + " ORDER BY clash_id", conn);
    return rs;
  }
  std::string Out(const std::string& name) const { return fs::ToWindowsPath(out) + "\\" + name; }
  // Lists folders as well as files, which the test with a folder in place of a report depends on.
  std::set<std::string> Written() const {
    std::set<std::string> names;
    for (const auto& e : sfs::directory_iterator(out)) names.insert(e.path().filename().string());
    return names;
  }
  bool RunFolderEmpty() const { return sfs::is_empty(fs::ToHostPath(gTempDir)); }
};

TEST_F(PdfReportTest, FileNamesPageCountsAndInformationOfBothModes) {
  struct Case {
    int clashes;
    int16_t perFile;
    std::map<std::string, int> files;  // name -> pages
  };
  // One resulting file keeps the plain name. Several files with one clash each are named by clash,
  // otherwise by part: 5 clashes at 2 a file give 3 files with 2, 2 and 1 pages.
  const Case cases[] = {
      {1, 1000, {{"report.pdf", 1}}},
      {3, 1, {{"report (clash_id 1).pdf", 1}, {"report (clash_id 2).pdf", 1}, {"report (clash_id 3).pdf", 1}}},
      {5, 2, {{"report (1 of 3).pdf", 2}, {"report (2 of 3).pdf", 2}, {"report (3 of 3).pdf", 1}}},
      {5, 5, {{"report.pdf", 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.clashes) + " per " + std::to_string(c.perFile));
    out = test::MakeScratchDir("naming");
    // Without this Open would go on using the connection to the previous case's table.
    conn.reset();
    MakeClashes(c.clashes);
    auto rs = Open();
    EXPECT_EQ(CreatePDFReport(Out("report.pdf"), "Report clashes", rs, c.perFile),
              static_cast<int16_t>(c.files.size()));
    // The report takes the caller's pointer by reference and clears it when done.
    EXPECT_EQ(rs, nullptr);
    std::set<std::string> expected;
    for (const auto& [name, pages] : c.files) expected.insert(name);
    EXPECT_EQ(Written(), expected);
    // The single pages and the pictures made on the way are gone once the report is finished.
    EXPECT_TRUE(RunFolderEmpty());
    for (const auto& [name, pages] : c.files) {
      const std::string file = (out / name).string();
      const std::string info = test::PdfInfo(file);
      EXPECT_EQ(test::PdfInfoValue(info, "Pages"), std::to_string(pages)) << name;
      EXPECT_EQ(test::PdfInfoValue(info, "Title"), "Report clashes");
      EXPECT_EQ(test::PdfInfoValue(info, "Subject"), "Report clashes");
      EXPECT_EQ(test::PdfInfoValue(info, "Author"), "Brelwick");
      EXPECT_EQ(test::PdfInfoValue(info, "Creator"), "Brelwick");
      EXPECT_EQ(test::PdfInfoValue(info, "Producer"), "Brelwick");
      EXPECT_TRUE(
          std::regex_search(test::PdfInfoValue(info, "CreationDate"), std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d)")));
      EXPECT_EQ(Trapped(file), "/False");
    }
  }
  // Combined files hold the clashes in order.
  const auto pages = PageWords((out / "report.pdf").string());
  ASSERT_EQ(pages.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const Word* hdr = FindWord(pages[i], "clash_id");
    ASSERT_NE(hdr, nullptr);
    bool found = false;
    // The clash number is looked for in the first column, at x = 30, and below its heading, so
    // that the same digit elsewhere on the page does not count.
    for (const auto& w : pages[i])
      found = found || (w.text == std::to_string(i + 1) && std::abs(w.xMin - 30) < 2 && w.yMin > hdr->yMin + 5);
    EXPECT_TRUE(found) << i;
  }
}

TEST_F(PdfReportTest, PageTextsAndImages) {
  MakeClashes(2);
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("page.pdf"), "Report clashes", rs, 10), 1);
  const std::string text = test::PdfText((out / "page.pdf").string());
  for (const char* s :
       {"PDS-Project P1", "clash_id", "type", "status", "action", "review_comment", "recent_review_date", "site_id_a",
        "discipline_a", "comp_a", "model_status_b", "comp_b", "Custom View", "Top View", "Back View", "Left View",
        "Brelwick Quellmark report created by", "PIPE-1 line 1"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
  EXPECT_EQ(text.find("action_area_"), std::string::npos);
  EXPECT_EQ(text.find("Isometric"), std::string::npos);
  EXPECT_EQ(ImagesPerPage((out / "page.pdf").string()), (std::map<int, int>{{1, 4}, {2, 4}}));
  EXPECT_EQ(shown, (std::vector<int32_t>{1, 2}));

  // Until here user.ini had no such option, and the first picture was called Custom View. With 0
  // the pictures come from MicroStation and the first is the Isometric View.
  WriteIniValue(GetUserIniFile(), "OptionsP1", "ShowClashesInSPR", "0");
  rs = Open("WHERE clash_id = 1");
  ASSERT_EQ(CreatePDFReport(Out("iso.pdf"), "Report clashes", rs, 10), 1);
  const std::string iso = test::PdfText((out / "iso.pdf").string());
  EXPECT_NE(iso.find("Isometric View"), std::string::npos);
  EXPECT_EQ(iso.find("Custom View"), std::string::npos);
}

// The title's box reaches beyond the page's right edge (612 points): its text starts at the box's left.
TEST_F(PdfReportTest, TheTitleStartsAtTheLeftOfItsBoxAndStaysOnThePage) {
  // The title is "PDS-Project " and the number. Its first word has to begin at x = 200, and its
  // last has to end 30 points before the page's edge.
  SetProjectInfo({"ABCDEFGH", "", ""});
  MakeClashes(1);
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("title.pdf"), "Report clashes", rs, 1), 1);
  const auto pages = PageWords((out / "title.pdf").string());
  ASSERT_EQ(pages.size(), 1u);
  const Word* first = FindWord(pages[0], "PDS-Project");
  const Word* last = FindWord(pages[0], "ABCDEFGH");
  ASSERT_TRUE(first && last) << "the title stays whole on the page";
  EXPECT_NEAR(first->xMin, 200, 1.5);
  EXPECT_NEAR(last->yMin, first->yMin, 0.5) << "one line";
  EXPECT_LT(last->xMax, 612 - 30);
}

// The title of every project number the program takes (up to 61 characters) lies whole on the page,
// inside its box and left of the tables' right edge, on one line: at its size where it fits, else
// smaller, and no smaller than it needs.
TEST_F(PdfReportTest, TheTitleOfAnyProjectNumberLiesWholeInItsBoxOnThePage) {
  MakeClashes(1);
  // W is among the widest letters, so 61 of them are the hardest case for the title's box.
  const std::string widest(61, 'W');
  const struct Case {
    std::string number;
    bool fullSize;
  } cases[] = {{"PLANT008", true},
               {"PLANT2026LONGNUMBER", false},
               {"NORTHFIELD2026CRUDESTABILISATIONUNIT0042", false},
               {widest, false}};
  // Set by the first case, the only one at full size, and needed by the later ones, so that case
  // has to stay first.
  double fullHeight = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    SetProjectInfo({c.number, "", ""});
    // The numbers all differ in length, so the length is enough to keep the files apart.
    const std::string name = "title" + std::to_string(c.number.size()) + ".pdf";
    auto rs = Open();
    ASSERT_EQ(CreatePDFReport(Out(name), "Report clashes", rs, 1), 1);
    const auto pages = PageWords((out / name).string());
    ASSERT_EQ(pages.size(), 1u);
    const Word* first = FindWord(pages[0], "PDS-Project");
    const Word* number = FindWord(pages[0], c.number);
    ASSERT_TRUE(first && number) << "the whole title";
    for (const Word* w : {first, number}) {
      EXPECT_GE(w->xMin, 200 - 0.5) << w->text;
      EXPECT_LE(w->xMax, 600 + 0.5) << w->text;
      EXPECT_GE(w->yMin, 0) << w->text;
      // The box ends 735 points above the page's bottom, which is 792 - 735 = 57 points below its
      // top.
      EXPECT_LE(w->yMax, 792 - 735) << w->text;
    }
    EXPECT_NEAR(number->yMin, first->yMin, 0.5) << "one line";
    // Those word boxes are the font's, higher than its letters: the letters themselves lie in the box
    // (from 17 points below the page's top), right of x = 200 and left of the tables' edge.
    const QImage page = PagePicture((out / name).string(), 1);
    ASSERT_FALSE(page.isNull());
    // Some ink has to be found inside the box first, or an empty page would pass the three checks
    // that follow.
    EXPECT_GT(DarkPixels(page, 200, 17, 600, 45), 0);
    EXPECT_EQ(DarkPixels(page, 0, 0, 612, 17), 0) << "above the box";
    EXPECT_EQ(DarkPixels(page, 0, 0, 200, 45), 0) << "left of the box";
    EXPECT_EQ(DarkPixels(page, 601, 0, 612, 57), 0) << "right of the tables' edge (its frame line at 600)";
    const double height = first->yMax - first->yMin;
    if (c.fullSize) {
      fullHeight = height;
      EXPECT_NEAR(first->xMin, 200, 1.5);
    } else {
      // Made smaller, in whole points (the word box is as high as the size), but a point larger would
      // not fit.
      const double size = kTitleSize * height / fullHeight;
      EXPECT_LT(size, kTitleSize - 0.5);
      EXPECT_NEAR(size, std::round(size), 0.05);
      // The box is 400 points wide, from 200 to 600. A title 380 wide at size 15 would be 380 * 16
      // / 15 = 405 at size 16, so 15 is the largest that fits.
      EXPECT_GT((number->xMax - 200) * (size + 1) / size, 400);
    }
  }
}

TEST_F(PdfReportTest, SeventhMatchingFieldIsDrawnOverTheSixthCell) {
  MakeClashes(1);
  // The new column comes last in the table and ends in _a like the others of the first component,
  // which makes it the seventh of them.
  Sql(db, "ALTER TABLE clashes ADD COLUMN extra_a TEXT; UPDATE clashes SET extra_a = 'SEVENTH';");
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("seven.pdf"), "Report clashes", rs, 1), 1);
  const auto pages = PageWords((out / "seven.pdf").string());
  ASSERT_EQ(pages.size(), 1u);
  for (const char* w : {"comp_a", "extra_a", "SEVENTH"}) {
    const Word* word = FindWord(pages[0], w);
    ASSERT_NE(word, nullptr) << w;
    // The cells are 570 / 7 points apart, so the sixth begins at 30 + 5 * 570 / 7 = 437.143. Both
    // headings and the new value have to begin there.
    EXPECT_NEAR(word->xMin, 437.143, 1.5) << w;
  }
}

TEST_F(PdfReportTest, ViewerFailureWritesTheErrorAtTheImagePlacesAndGoesOn) {
  MakeClashes(3);
  failFor = 2;
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("fail.pdf"), "Report clashes", rs, 3), 1);
  // Clash 3 is still shown after clash 2 has failed.
  EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 3}));
  const std::string file = (out / "fail.pdf").string();
  // Page 2 is absent from the map because it holds no image.
  EXPECT_EQ(ImagesPerPage(file), (std::map<int, int>{{1, 4}, {3, 4}}));
  const std::string page2 = test::RunPdfTool("pdftotext", {"-f", "2", "-l", "2", QString::fromStdString(file), "-"});
  size_t count = 0;
  for (auto p = page2.find("Viewer not reachable for clash 2"); p != std::string::npos;
       p = page2.find("Viewer not reachable for clash 2", p + 1))
    ++count;
  // The message appears once for each of the four pictures, and the captions are left out with
  // them.
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(page2.find("Top View"), std::string::npos);
  EXPECT_TRUE(RunFolderEmpty());
}

// The heights (from the top of the page, points) of the lines that run across the table's width on
// a page, as the page is drawn.
std::vector<double> TableLines(const std::string& file, int page) {
  const QImage img = PagePicture(file, page);
  std::vector<double> lines;
  if (img.isNull()) return lines;
  // The search stays 2 points inside the table, whose edges are at 30 and 600, so the side frames
  // do not matter.
  const int from = 2 * 32, to = 2 * 598;
  int runStart = -1;
  // Goes one step past the last pixel row, where nothing counts as dark, so that a line touching
  // the bottom is closed as well.
  for (int y = 0; y <= img.height(); ++y) {
    int dark = 0, gap = 0;  // the gap between the two pictures of a row has no line of a picture frame
    for (int x = from; y < img.height() && x < to; ++x) {
      const bool d = qGray(img.pixel(x, y)) < 128;
      dark += d;
      gap += d && x >= 2 * 311 && x < 2 * 316;
    }
    // A table line is dark over at least 98 percent of the width, 1109 of 1132 pixels, and over
    // all 10 pixels between x = 311 and 316. Picture frames leave that gap open and so are not
    // taken for table lines.
    const bool across = dark >= (to - from) * 98 / 100 && gap == 2 * 5;
    if (across && runStart < 0) runStart = y;
    if (!across && runStart >= 0) {
      // For dark rows 200 and 201, runStart is 200 and y is 202, so the line lies at 402 / 4 =
      // 100.5 points.
      lines.push_back((runStart + y) / 2.0 / 2.0);  // the middle of the run, in points
      runStart = -1;
    }
  }
  return lines;
}

// Every word between the first and the last table line lies in one row and one column of its table.
// pdftotext boxes a word by the font's ascent and descent, which reach a little beyond the line a
// text takes; that much is allowed.
// The general table, when the page has it, is above the component tables.
void ExpectTableWordsInsideTheirCells(const std::vector<Word>& words, const std::vector<double>& lines,
                                      size_t minLines = 6) {
  constexpr double kFontRoom = 0.6;
  // The table's 570 points are shared out as 1, 1, 1, 2, 2.4 and 2 parts of 9.4. The comment is
  // the fifth column, from 333.191, and the review date the sixth, from 478.723.
  static const std::vector<double> general = {30, 90.638, 151.277, 211.915, 333.191, 478.723, 600};
  // Seven equal widths of 81.429 points, of which the last cell takes two.
  static const std::vector<double> component = {30, 111.429, 192.857, 274.286, 355.714, 437.143, 600};
  ASSERT_GE(lines.size(), minLines);
  const Word* componentHeader = FindWord(words, "site_id_a");
  if (!componentHeader) componentHeader = FindWord(words, "site_id_b");
  // A full page has at least six lines and must have a component table. A continued page may have
  // fewer lines and only the general table.
  if (minLines >= 6) ASSERT_NE(componentHeader, nullptr);
  const Word below{"", 0, 1e9, 0, 1e9};
  // Without a component table the heading is taken to lie far below the page, so every word is
  // measured against the general columns.
  if (!componentHeader) componentHeader = &below;
  int checked = 0;
  for (const Word& w : words) {
    // Title, captions and footer lie outside the tables and are passed over.
    if (w.yMax < lines.front() || w.yMin > lines.back()) continue;
    ++checked;
    bool inRow = false;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      inRow = inRow || (w.yMin >= lines[i] - kFontRoom && w.yMax <= lines[i + 1] + kFontRoom);
    EXPECT_TRUE(inRow) << w.text << " " << w.yMin << "-" << w.yMax;
    // The point of tolerance keeps the other headings in the component row from being counted to
    // the general table above it.
    const std::vector<double>& edges = w.yMin < componentHeader->yMin - 1 ? general : component;
    bool inColumn = false;
    for (size_t c = 0; c + 1 < edges.size(); ++c)
      inColumn = inColumn || (w.xMin >= edges[c] - 0.1 && w.xMax <= edges[c + 1] + 0.1);
    EXPECT_TRUE(inColumn) << w.text << " " << w.xMin << "-" << w.xMax;
  }
  // Makes sure that the loop really had words to check.
  EXPECT_GT(checked, 20);
}

TEST_F(PdfReportTest, NullCommentKeepsColumnsAndALongCommentGoesOnWhole) {
  MakeClashes(3);
  std::string lines;
  // Builds the inside of an SQL text: the closing quote, char(13, 10) and the next opening quote
  // put a line break between line1 and line2.
  for (int i = 1; i <= 30; ++i) lines += (i > 1 ? "' || char(13, 10) || 'line" : "line") + std::to_string(i);
  Sql(db, "UPDATE clashes SET review_comment = '" + lines + "' WHERE clash_id = 1;");
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("values.pdf"), "Report clashes", rs, 3), 1);
  const std::string file = (out / "values.pdf").string();
  const auto pages = PageWords(file);
  // Clash 1 takes two pages, one with its pictures and one with its tables; clashes 2 and 3 take
  // one each.
  ASSERT_EQ(pages.size(), 4u);
  // Clash 1: the comment's table does not fit above the pictures; on the next page the comment
  // wraps within its cell, every line of it, above the bottom frame of its row.
  EXPECT_EQ(FindWord(pages[0], "line1"), nullptr);
  const std::vector<double> frames = TableLines(file, 2);
  ASSERT_GE(frames.size(), 3u);
  int seen = 0;
  for (const auto& w : pages[1])
    if (std::regex_match(w.text, std::regex("line\\d+"))) {
      ++seen;
      // The first frame is the table's top, the second lies below the headings and the third,
      // index 2, closes the row of values.
      EXPECT_LE(w.yMax, frames[2] + 0.6) << w.text;
      EXPECT_NEAR(w.xMin, 333.191, 1.5) << w.text;
    }
  EXPECT_EQ(seen, 30);
  // Clash 3: no comment; its review date stays in the sixth column.
  const Word* status = FindWord(pages[3], "Unapproved");
  ASSERT_NE(status, nullptr);
  EXPECT_NEAR(status->xMin, 151.277, 1.5);
  bool dateInPlace = false;
  for (const auto& w : pages[3])
    dateInPlace = dateInPlace || (std::abs(w.xMin - 478.723) < 1.5 && std::abs(w.yMin - status->yMin) < 1);
  EXPECT_TRUE(dateInPlace);
  // No word may begin in the comment column on that row: a missing value must leave its cell empty
  // and not pull the date to the left.
  for (const auto& w : pages[3])
    EXPECT_FALSE(std::abs(w.xMin - 333.191) < 1.5 && w.yMin > status->yMin - 1 && w.yMin < status->yMin + 1) << w.text;
}

TEST_F(PdfReportTest, RowsAreAsTallAsTheirWrappedTextsAndATableThatDoesNotFitMovesOn) {
  MakeClashes(2);
  Sql(db,
      "UPDATE clashes SET comp_a = 'PIPE 6\"/P-29/CS150-Line 1029, \xC3\x98 11\"', "
      "comp_b = 'PIPE 8\"/P-31/CS150-Line 1044, \xC3\x98 13\"';");
  // With the pictures at their least size the page holds 24 lines of comment above them.
  std::string lines;
  // One line more than the 24 that fit, so this comment is just long enough to force the tables
  // onto another page.
  for (int i = 1; i <= 25; ++i) lines += (i > 1 ? "' || char(13, 10) || 'line" : "line") + std::to_string(i);
  Sql(db, "UPDATE clashes SET review_comment = '" + lines + "' WHERE clash_id = 2;");
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("wrap.pdf"), "Report clashes", rs, 10), 1);
  const std::string file = (out / "wrap.pdf").string();
  const auto pages = PageWords(file);
  // Clash 1 on one page; clash 2's tables do not fit above its pictures and go on on a page of their
  // own. The page of its pictures names the clash.
  ASSERT_EQ(pages.size(), 3u);
  // The third page holds only the tables of clash 2, so it has no entry here.
  EXPECT_EQ(ImagesPerPage(file), (std::map<int, int>{{1, 4}, {2, 4}}));
  EXPECT_NE(FindWord(pages[1], "Top"), nullptr);
  EXPECT_EQ(FindWord(pages[1], "site_id_a"), nullptr);
  EXPECT_EQ(FindWord(pages[1], "line1"), nullptr);
  EXPECT_NE(test::RunPdfTool("pdftotext", {"-f", "2", "-l", "2", QString::fromStdString(file), "-"}).find("clash_id 2"),
            std::string::npos);
  for (int page : {1, 3}) {
    SCOPED_TRACE(page);
    const auto& words = pages[static_cast<size_t>(page - 1)];
    // Both component names have to wrap in their cells, so their later words are looked for too.
    for (const char* w : {"clash_id", "comp_a", "comp_b", "1029,", "1044,", "PIPE"})
      EXPECT_NE(FindWord(words, w), nullptr) << w;
    ExpectTableWordsInsideTheirCells(words, TableLines(file, page));
  }
  int seen = 0;
  for (const auto& w : pages[2]) seen += std::regex_match(w.text, std::regex("line\\d+"));
  EXPECT_EQ(seen, 25);
  // The tables of clash 1 stay above its picture captions.
  EXPECT_LT(TableLines(file, 1).back(), 792 - 645);
}

// The longest comment a user can type and the demo's component names.
constexpr const char* kLongestTypedComment =
    "root: Long comment: the support beam STR-02 clashes with the 6in pipe insulation near flange F12 ok.";

TEST_F(PdfReportTest, AClashWithTheLongestTypedCommentAndDemoNamesTakesOnePage) {
  // Guards the text itself: if it is edited to another length, the test no longer stands for the
  // longest comment.
  ASSERT_EQ(std::string(kLongestTypedComment).size(), 100u);
  MakeClashes(2);
  // The doubled quotes are SQL's way of writing one quote inside a text, so the stored name has
  // single ones around gate.
  Sql(db, std::string("UPDATE clashes SET review_comment = '") + kLongestTypedComment +
              "', comp_a = 'Valve ''gate''/V-9-Line 1009, \xC3\x98 11\"', comp_b = 'ELBOW 90\xC2\xB0/E-10, LR';");
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("ordinary.pdf"), "Report clashes", rs, 10), 1);
  const std::string file = (out / "ordinary.pdf").string();
  const auto pages = PageWords(file);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(ImagesPerPage(file), (std::map<int, int>{{1, 4}, {2, 4}}));
  for (int page : {1, 2}) {
    SCOPED_TRACE(page);
    const auto& words = pages[static_cast<size_t>(page - 1)];
    for (const char* w :
         {"PDS-Project", "clash_id", "site_id_a", "site_id_b", "F12", "1009,", "LR", "Custom", "Left", "Brelwick"})
      EXPECT_NE(FindWord(words, w), nullptr) << w;
    const std::vector<double> lines = TableLines(file, page);
    ExpectTableWordsInsideTheirCells(words, lines);
    // The tables end above the captions of the upper pictures, the lower captions lie below those pictures.
    const Word* upper = FindWord(words, "Custom");
    const Word* lower = FindWord(words, "Back");
    ASSERT_TRUE(upper && lower && !lines.empty());
    EXPECT_LT(lines.back(), upper->yMin);
    // The upper pictures stand between the two rows of captions, so at least 150 points have to
    // separate them.
    EXPECT_GT(lower->yMin, upper->yMax + 150);
  }
}

// Every word of a page that is not on the footer's line lies above it.
void ExpectNothingBelowTheFooter(const std::vector<Word>& words) {
  // The footer is found by its first word. Words within a point of its height belong to the same
  // line and are not compared.
  const Word* footer = FindWord(words, "Brelwick");
  ASSERT_NE(footer, nullptr);
  for (const auto& w : words)
    if (std::abs(w.yMin - footer->yMin) > 1) EXPECT_LT(w.yMax, footer->yMin) << w.text;
}

TEST_F(PdfReportTest, LongTextsGoOnOverFurtherPagesOfTheirClashWithNothingLost) {
  MakeClashes(2);
  // Returns a whole SQL text with its outer quotes, so the call can be placed directly after the
  // equals sign.
  auto lines = [](const std::string& word, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += (i > 1 ? "' || char(13, 10) || '" : "") + word + std::to_string(i);
    return "'" + s + "'";
  };
  Sql(db, "UPDATE clashes SET review_comment = " + lines("remark", 80) + ", comp_a = " + lines("partA", 120) +
              ", comp_b = " + lines("partB", 120) + " WHERE clash_id = 1;");
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("long.pdf"), "Report clashes", rs, 10), 1);
  const std::string file = (out / "long.pdf").string();
  const auto pages = PageWords(file);
  // Stops here if there are too few pages, because the loops below subtract 1 from the count and
  // read the first page.
  ASSERT_GE(pages.size(), 2u);
  EXPECT_GE(pages.size(), 4u);
  std::map<std::string, int> seen;
  for (size_t p = 0; p + 1 < pages.size(); ++p)
    for (const auto& w : pages[p]) ++seen[w.text];
  // Each of the 320 numbered words has to appear exactly once over the pages of clash 1, so text
  // that is lost at a page break shows up as well as text printed twice. A word not found reads as
  // 0 from the map.
  for (const auto& [word, n] : {std::pair<std::string, int>{"remark", 80}, {"partA", 120}, {"partB", 120}})
    for (int i = 1; i <= n; ++i) EXPECT_EQ(seen[word + std::to_string(i)], 1) << word << i;
  EXPECT_GE(seen["site_id_a"], 1);
  EXPECT_GE(seen["site_id_b"], 1);
  // Clash 1 on every page but the last one, which is clash 2's only page.
  EXPECT_EQ(ImagesPerPage(file), (std::map<int, int>{{1, 4}, {static_cast<int>(pages.size()), 4}}));
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p + 1);
    const std::string text = test::RunPdfTool(
        "pdftotext", {"-f", QString::number(p + 1), "-l", QString::number(p + 1), QString::fromStdString(file), "-"});
    EXPECT_NE(text.find("PDS-Project P1"), std::string::npos);
    // Only the pages between the first and the last continue clash 1 and say so.
    if (p > 0 && p + 1 < pages.size()) EXPECT_NE(text.find("clash_id 1 (continued)"), std::string::npos);
    ExpectNothingBelowTheFooter(pages[p]);
  }
  // The first page names its clash in the general table: the value below "clash_id".
  const Word* header = FindWord(pages[0], "clash_id");
  ASSERT_NE(header, nullptr);
  bool id = false;
  // Both the place in the first column and the height below the heading are needed, since a lone 1
  // could stand elsewhere.
  for (const auto& w : pages[0]) id = id || (w.text == "1" && std::abs(w.xMin - 31) < 2 && w.yMin > header->yMax);
  EXPECT_TRUE(id);
  for (size_t p = 1; p + 1 < pages.size(); ++p) {
    SCOPED_TRACE(p + 1);
    // A continued page may hold a single table, which has three lines: its top, the one below the
    // headings and its bottom.
    ExpectTableWordsInsideTheirCells(pages[p], TableLines(file, static_cast<int>(p + 1)), 3);
  }
}

TEST_F(PdfReportTest, AMissingPageFileKeepsClashesAndFilesAligned) {
  MakeClashes(4);
  // While clash 3 is being pictured, the page file of clash 2 already lies in the run folder and
  // is taken away before the files are joined.
  onSnapshot = [this] {
    if (current != 3) return;
    for (const auto& e : sfs::recursive_directory_iterator(fs::ToHostPath(gTempDir)))
      if (e.path().filename() == "clash_id 2.pdf") sfs::remove(e.path());
  };
  auto rs = Open();
  // The files are divided by clash and not by the pages left over. Otherwise clash 3 would move up
  // into the first file beside clash 1.
  ASSERT_EQ(CreatePDFReport(Out("gap.pdf"), "Report clashes", rs, 2), 2);
  const auto first = PageWords((out / "gap (1 of 2).pdf").string());
  const auto second = PageWords((out / "gap (2 of 2).pdf").string());
  ASSERT_EQ(first.size(), 1u);   // clash 1; clash 2's page is gone
  ASSERT_EQ(second.size(), 2u);  // clashes 3 and 4
  EXPECT_NE(FindWord(first[0], "PIPE-1"), nullptr);
  EXPECT_NE(FindWord(second[0], "PIPE-3"), nullptr);
  EXPECT_NE(FindWord(second[1], "PIPE-4"), nullptr);
}

TEST_F(PdfReportTest, RefusedReportsWriteNothing) {
  MakeClashes(2);
  // The lambda has its own copy of the pointer, so the null check below concerns that copy; a
  // report that is refused still has to clear it.
  auto expectRefused = [&](ado::RecordsetPtr rs, const std::string& file, const std::string& description) {
    try {
      CreatePDFReport(file, "Report clashes", rs, 1);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 1);
      EXPECT_EQ(e.Description(), description);
      EXPECT_EQ(e.Source(), "CreatePDFReport");
    }
    EXPECT_EQ(rs, nullptr);
    EXPECT_TRUE(Written().empty());
    EXPECT_TRUE(RunFolderEmpty());
  };
  // A recordset that was never opened is refused just like a null pointer.
  expectRefused(std::make_shared<ado::Recordset>(), Out("a.pdf"), "Clash list does not exist");
  expectRefused(nullptr, Out("a.pdf"), "Clash list does not exist");
  expectRefused(Open("WHERE clash_id < 0"), Out("a.pdf"), "No clashes to report found");
  try {
    auto rs = Open();
    CreatePDFReport(Out("a.pdf"), "Report clashes", rs, 0);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The description carries the text with its placeholder, then three bars and the value, here
    // 0.
    EXPECT_EQ(e.Description(), "Max clashes per file: '%0%' is not correct|||0");
  }
  EXPECT_TRUE(Written().empty());
  const std::string missing = fs::ToWindowsPath(out) + "\\missing\\";
  expectRefused(Open(), missing + "a.pdf", "Directory for PDF-Report file: '%0%' not existing|||" + missing);
  // The refusals come before the first clash is shown, so the viewer has not been called at all.
  EXPECT_TRUE(shown.empty());
}

TEST_F(PdfReportTest, FailedReportLeavesNoPageFilesOrSnapshots) {
  MakeClashes(3);
  // Three clashes at 2 a file make two files. A folder with the second one's name makes its
  // writing fail after the first is finished.
  sfs::create_directory(out / "taken (2 of 2).pdf");  // the second combined file cannot be written
  auto rs = Open();
  EXPECT_THROW(CreatePDFReport(Out("taken.pdf"), "Report clashes", rs, 2), Error);
  EXPECT_EQ(rs, nullptr);
  EXPECT_TRUE(RunFolderEmpty());
  // The first file stays where it was written, and the second name is the folder made above.
  EXPECT_EQ(Written(), (std::set<std::string>{"taken (1 of 2).pdf", "taken (2 of 2).pdf"}));
}

}  // namespace
}  // namespace qm
