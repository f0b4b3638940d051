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

constexpr const char* kFailText = "Viewer not reachable for clash %0%";

struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;  // from the top of the page
};

// The words of each page as pdftotext places them.
std::vector<std::vector<Word>> PageWords(const std::string& file) {
  const std::string html = test::RunPdfTool("pdftotext", {"-bbox", QString::fromStdString(file), "-"});
  std::vector<std::vector<Word>> pages;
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
    if (l >> page) ++out[page];
  }
  return out;
}

std::string Trapped(const std::string& file) {
  QPDF q;
  q.processFile(file.c_str());
  return q.getTrailer().getKey("/Info").getKey("/Trapped").getName();
}

void Sql(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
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
  std::vector<int32_t> shown;
  int32_t failFor = -1;
  int32_t current = 0;
  std::function<void()> onSnapshot;  // runs before the images are written

  void SetUp() override {
    gSysTempDir = fs::ToWindowsPath(test::TempDir()) + "\\";
    gTempDir = CreateTempDir(gSysTempDir) + "\\";
    SetProjectInfo({"P1", "", ""});
    out = test::MakeScratchDir("reports");
    SetUserIniFile(fs::ToWindowsPath(test::MakeScratchDir("config") / "user.ini"));
    SetReportViewer(
        {[this](int32_t id, const std::string&, const std::string&, double, double, double) {
           current = id;
           shown.push_back(id);
           if (id == failFor) throw OwnError("ShowClashInViewer", kFailText, {std::to_string(id)});
         },
         [this] {
           if (onSnapshot) onSnapshot();
           if (current == failFor) throw OwnError("CreateSnapShot", kFailText, {std::to_string(current)});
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
    SetReportViewer({});
    const std::string made = gTempDir;
    gTempDir = made;
    std::error_code ec;
    sfs::remove_all(fs::ToHostPath(made), ec);
    gSysTempDir = savedSys;
    gTempDir = savedRun;
  }
  void MakeClashes(int n) {
    db = (test::MakeScratchDir("work") / "work.mdb").string();
    test::WriteGeneratedClashTable(db, n);
  }
  ado::RecordsetPtr Open(const std::string& where = "") {
    if (!conn) {
      conn = std::make_shared<ado::Connection>();
      conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db + ";");
    }
    auto rs = std::make_shared<ado::Recordset>();
    rs->Open("SELECT * FROM clashes " + where + " ORDER BY clash_id", conn);
    return rs;
  }
  std::string Out(const std::string& name) const { return fs::ToWindowsPath(out) + "\\" + name; }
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
  const Case cases[] = {
      {1, 1000, {{"report.pdf", 1}}},
      {3, 1, {{"report (clash_id 1).pdf", 1}, {"report (clash_id 2).pdf", 1}, {"report (clash_id 3).pdf", 1}}},
      {5, 2, {{"report (1 of 3).pdf", 2}, {"report (2 of 3).pdf", 2}, {"report (3 of 3).pdf", 1}}},
      {5, 5, {{"report.pdf", 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.clashes) + " per " + std::to_string(c.perFile));
    out = test::MakeScratchDir("naming");
    conn.reset();
    MakeClashes(c.clashes);
    auto rs = Open();
    EXPECT_EQ(CreatePDFReport(Out("report.pdf"), "Report clashes", rs, c.perFile),
              static_cast<int16_t>(c.files.size()));
    EXPECT_EQ(rs, nullptr);
    std::set<std::string> expected;
    for (const auto& [name, pages] : c.files) expected.insert(name);
    EXPECT_EQ(Written(), expected);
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

  WriteIniValue(GetUserIniFile(), "OptionsP1", "ShowClashesInSPR", "0");
  rs = Open("WHERE clash_id = 1");
  ASSERT_EQ(CreatePDFReport(Out("iso.pdf"), "Report clashes", rs, 10), 1);
  const std::string iso = test::PdfText((out / "iso.pdf").string());
  EXPECT_NE(iso.find("Isometric View"), std::string::npos);
  EXPECT_EQ(iso.find("Custom View"), std::string::npos);
}

TEST_F(PdfReportTest, SeventhMatchingFieldIsDrawnOverTheSixthCell) {
  MakeClashes(1);
  Sql(db, "ALTER TABLE clashes ADD COLUMN extra_a TEXT; UPDATE clashes SET extra_a = 'SEVENTH';");
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("seven.pdf"), "Report clashes", rs, 1), 1);
  const auto pages = PageWords((out / "seven.pdf").string());
  ASSERT_EQ(pages.size(), 1u);
  for (const char* w : {"comp_a", "extra_a", "SEVENTH"}) {
    const Word* word = FindWord(pages[0], w);
    ASSERT_NE(word, nullptr) << w;
    EXPECT_NEAR(word->xMin, 437.143, 1.5) << w;
  }
}

TEST_F(PdfReportTest, ViewerFailureWritesTheErrorAtTheImagePlacesAndGoesOn) {
  MakeClashes(3);
  failFor = 2;
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("fail.pdf"), "Report clashes", rs, 3), 1);
  EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 3}));
  const std::string file = (out / "fail.pdf").string();
  EXPECT_EQ(ImagesPerPage(file), (std::map<int, int>{{1, 4}, {3, 4}}));
  const std::string page2 = test::RunPdfTool("pdftotext", {"-f", "2", "-l", "2", QString::fromStdString(file), "-"});
  size_t count = 0;
  for (auto p = page2.find("Viewer not reachable for clash 2"); p != std::string::npos;
       p = page2.find("Viewer not reachable for clash 2", p + 1))
    ++count;
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(page2.find("Top View"), std::string::npos);
  EXPECT_TRUE(RunFolderEmpty());
}

TEST_F(PdfReportTest, NullCommentKeepsColumnsAndLongCommentStaysInItsBox) {
  MakeClashes(3);
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += (i > 1 ? "' || char(13, 10) || 'line" : "line") + std::to_string(i);
  Sql(db, "UPDATE clashes SET review_comment = '" + lines + "' WHERE clash_id = 1;");
  auto rs = Open();
  ASSERT_EQ(CreatePDFReport(Out("values.pdf"), "Report clashes", rs, 3), 1);
  const auto pages = PageWords((out / "values.pdf").string());
  ASSERT_EQ(pages.size(), 3u);
  // Clash 1: the comment wraps within its cell and nothing of it lies below y = 685.
  int seen = 0;
  for (const auto& w : pages[0])
    if (std::regex_match(w.text, std::regex("line\\d+"))) {
      ++seen;
      EXPECT_LE(w.yMax, 792 - 685 + 0.5) << w.text;
      EXPECT_NEAR(w.xMin, 333.191, 1.5) << w.text;
    }
  EXPECT_GT(seen, 1);
  EXPECT_LT(seen, 30);
  // Clash 3: no comment; its review date stays in the sixth column.
  const Word* status = FindWord(pages[2], "Unapproved");
  ASSERT_NE(status, nullptr);
  EXPECT_NEAR(status->xMin, 151.277, 1.5);
  bool dateInPlace = false;
  for (const auto& w : pages[2])
    dateInPlace = dateInPlace || (std::abs(w.xMin - 478.723) < 1.5 && std::abs(w.yMin - status->yMin) < 1);
  EXPECT_TRUE(dateInPlace);
  for (const auto& w : pages[2])
    EXPECT_FALSE(std::abs(w.xMin - 333.191) < 1.5 && w.yMin > status->yMin - 1 && w.yMin < status->yMin + 1) << w.text;
}

TEST_F(PdfReportTest, AMissingPageFileKeepsClashesAndFilesAligned) {
  MakeClashes(4);
  onSnapshot = [this] {
    if (current != 3) return;
    for (const auto& e : sfs::recursive_directory_iterator(fs::ToHostPath(gTempDir)))
      if (e.path().filename() == "clash_id 2.pdf") sfs::remove(e.path());
  };
  auto rs = Open();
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
  expectRefused(std::make_shared<ado::Recordset>(), Out("a.pdf"), "Clash list does not exist");
  expectRefused(nullptr, Out("a.pdf"), "Clash list does not exist");
  expectRefused(Open("WHERE clash_id < 0"), Out("a.pdf"), "No clashes to report found");
  try {
    auto rs = Open();
    CreatePDFReport(Out("a.pdf"), "Report clashes", rs, 0);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), "Max clashes per file: '%0%' is not correct|||0");
  }
  EXPECT_TRUE(Written().empty());
  const std::string missing = fs::ToWindowsPath(out) + "\\missing\\";
  expectRefused(Open(), missing + "a.pdf", "Directory for PDF-Report file: '%0%' not existing|||" + missing);
  EXPECT_TRUE(shown.empty());
}

TEST_F(PdfReportTest, FailedReportLeavesNoPageFilesOrSnapshots) {
  MakeClashes(3);
  sfs::create_directory(out / "taken (2 of 2).pdf");  // the second combined file cannot be written
  auto rs = Open();
  EXPECT_THROW(CreatePDFReport(Out("taken.pdf"), "Report clashes", rs, 2), Error);
  EXPECT_EQ(rs, nullptr);
  EXPECT_TRUE(RunFolderEmpty());
  EXPECT_EQ(Written(), (std::set<std::string>{"taken (1 of 2).pdf", "taken (2 of 2).pdf"}));
}

}  // namespace
}  // namespace qm
