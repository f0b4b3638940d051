// Control files and the session database of the review viewer stand-in.
#include <gtest/gtest.h>

#include <random>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/automation/Review.h"
#include "platform/fs/Path.h"
#include "standins/review/engine/Session.h"
#include "tests/support/TestEnv.h"

namespace qm::review {
namespace {

namespace sfs = std::filesystem;

// A control file in a folder whose name holds a blank; returns its Windows path.
std::string WriteControl(const std::string& text, const std::string& name = "plant.dri") {
  // The folder may exist already, which create_directories accepts. The caller's file name decides
  // the extension, and OpenSession judges a file by that too.
  sfs::path dir = test::MakeScratchDir("session") / "two words";
  sfs::create_directories(dir);
  test::WriteFile(dir / name, text);
  return fs::ToWindowsPath(dir / name);
}

// Turns entries into pairs, which compare with == and can be printed by GoogleTest when an
// expectation fails.
std::vector<std::pair<std::string, std::string>> Entries(const std::vector<ModelEntry>& v) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : v) out.emplace_back(e.name, e.label);
  return out;
}

TEST(ReviewViewerSession, ControlFilesWithEveryLineEndAndLabels) {
  using P = std::vector<std::pair<std::string, std::string>>;
  // An entry without a label gives an empty label, and names keep their blanks. Keywords match in
  // any case, entries of several blocks are joined in file order, and a block without entries is
  // valid.
  struct Case {
    std::string text;
    P expected;
  } cases[] = {
      {"DesignReview_Control {\r\n\tdgn{ name {a.dgn} }\r\n\tdgn{ name {b c.dgn} }\r\n}\r\n",
       P{{"a.dgn", ""}, {"b c.dgn", ""}}},
      {"DesignReview_Control {\n\tdgn{ name {a.dgn} }\n}\n", P{{"a.dgn", ""}}},
      {"DesignReview_Control {\r\n\tdgn{ name {a.dgn} }\n\tdgn{ name {b.dgn} label {b.drv} }\r\n}",
       P{{"a.dgn", ""}, {"b.dgn", "b.drv"}}},
      // Blocks stack up; the latest comes first in the file.
      {"DesignReview_Control {\r\n\tdgn{ name {z.dgn} label {z.drv} }\r\n}\r\nDesignReview_Control {\r\n\tdgn{ name "
       "{y.dgn} }\r\n}\r\n",
       P{{"z.dgn", "z.drv"}, {"y.dgn", ""}}},
      {"designreview_control {\r\n  DGN { NAME { D:\\pds\\m 1.dgn } }\r\n}\r\n", P{{"D:\\pds\\m 1.dgn", ""}}},
      {"DesignReview_Control {\r\n}\r\n", P{}},
  };
  // The parser works on the text alone. The name handed in is used for messages, so no such file
  // has to exist.
  for (const Case& c : cases) EXPECT_EQ(Entries(ParseControlFile(c.text, "x.dri")), c.expected) << c.text;
}

TEST(ReviewViewerSession, BrokenControlFilesGiveCodeAndTextNamingFileAndLine) {
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"", 1},
      {"DesignReview_Control {\r\n\tdgn{ name {a.dgn} }\r\n", 3},            // block not closed
      {"DesignReview_Control {\r\n\tdgn{ name {a.dgn\r\n} }\r\n}\r\n", 2},   // name not closed on its line
      {"DesignReview_Control {\n\tdgn{ label {a.drv} }\n}\n", 2},            // no name
      {"DesignReview_Control {\r\n\tdgn{ name {} }\r\n}\r\n", 2},            // empty name
      {"DesignReview_Control {\r\n\r\n\tfile{ name {a.dgn} }\r\n}\r\n", 3},  // unknown entry
      {"Review {\r\n}\r\n", 1},
      {"DesignReview_Control {\r\n\tdgn{ name {a.dgn} name {b.dgn} }\r\n}\r\n", 2},
      {"DesignReview_Control {\r\r\tdgn{ size {1} }\r\n}\r\n", 3},  // lone CRs end lines too
  };
  for (const Case& c : cases) {
    try {
      ParseControlFile(c.text, "C:\\s\\x.dri");
      // Reports text that was wrongly accepted and lets the loop go on to the remaining cases.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const SessionError& e) {
      EXPECT_EQ(e.Code(), automation::kDrBadSessionFile);
      std::string what = e.what();
      EXPECT_NE(what.find("'C:\\s\\x.dri'"), std::string::npos) << what;
      EXPECT_NE(what.find("line " + std::to_string(c.line) + ":"), std::string::npos) << what;
    }
  }
}

// Reads the table past the session code, so the test sees what was really stored. Rows have no
// order of their own in SQL, hence the sort by file_index.
std::vector<std::string> DgnRows(const std::string& mdbWindows) {
  ado::Connection c;
  c.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
         ado::ConnectionStringQuote(fs::ToHostPath(mdbWindows).string()) + ";");
  auto rs = c.Execute("SELECT [file_name] FROM [settings_dgn_files] ORDER BY [file_index]");
  std::vector<std::string> out;
  for (; !rs->Eof(); rs->MoveNext()) out.push_back(rs->Fields(0).Value().ToText());
  return out;
}

TEST(ReviewViewerSession, DatabaseFilledWhenEmptyItsRowsWinAndCompanionFilesMade) {
  // One entry is relative and has a label, the other is absolute and has none, so both ways of
  // resolving a name are covered.
  std::string control = WriteControl(
      "DesignReview_Control {\r\n\tdgn{ name {a.dgn} label {a.drv} }\r\n\tdgn{ name {D:\\m\\b.dgn} }\r\n}\r\n");
  // The companion files take the control file's path with its extension replaced: plant.dri gives
  // plant.mdb, plant.dr and plant.mdb2.
  const std::string folder = FolderOf(control), base = folder + "\\plant";
  Session s = OpenSession(control);
  // Files start with the control file, then the models with full paths; a relative name gets the
  // control file's folder. Labels hold models only, so labels[0] belongs to files[1].
  EXPECT_EQ(s.files, (std::vector<std::string>{control, folder + "\\a.dgn", "D:\\m\\b.dgn"}));
  EXPECT_EQ(s.labels, (std::vector<std::string>{folder + "\\a.drv", ""}));
  EXPECT_EQ(DgnRows(base + ".mdb"), (std::vector<std::string>{folder + "\\a.dgn", "D:\\m\\b.dgn"}));
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(base + ".dr")));
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(base + ".mdb2")));

  // A control file changed behind the database's back: the database's rows win.
  test::WriteFile(fs::ToHostPath(control), "DesignReview_Control {\r\n\tdgn{ name {new.dgn} }\r\n}\r\n");
  // The control file now names only new.dgn, but the tables have rows from the first opening, so
  // the result must be unchanged.
  EXPECT_EQ(OpenSession(control).files, s.files);
  // Emptied tables (as the session builder leaves them) are filled from the control file again.
  {
    // The braces end this connection's life before the session is opened again below.
    ado::Connection c;
    c.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
           ado::ConnectionStringQuote(fs::ToHostPath(base + ".mdb").string()) + ";");
    for (const char* t : {"settings_dgn_files", "settings_file_map", "settings_vlts"})
      c.Execute(std::string("DELETE * FROM [") + t + "];");
  }
  // With no rows left the control file is read again, and new.dgn, ignored a moment ago, now
  // appears.
  EXPECT_EQ(OpenSession(control).files, (std::vector<std::string>{control, folder + "\\new.dgn"}));
}

TEST(ReviewViewerSession, MissingOrForeignFilesAreRefused) {
  try {
    OpenSession("C:\\no\\such\\session.dri");
    ADD_FAILURE();
  } catch (const SessionError& e) {
    EXPECT_EQ(e.Code(), automation::kDrFileNotFound);
    EXPECT_NE(std::string(e.what()).find("C:\\no\\such\\session.dri"), std::string::npos);
  }
  // The content is a valid control file; only the extension .txt makes it a bad session file.
  std::string other = WriteControl("DesignReview_Control {\r\n}\r\n", "plant.txt");
  try {
    OpenSession(other);
    ADD_FAILURE();
  } catch (const SessionError& e) {
    EXPECT_EQ(e.Code(), automation::kDrBadSessionFile);
  }
  // The extension .vue is accepted too, in capitals as well. A control file without models still
  // gives one file, itself.
  EXPECT_EQ(OpenSession(WriteControl("DesignReview_Control {\r\n}\r\n", "view.VUE")).files.size(), 1u);
}

TEST(ReviewViewerSession, SeededRandomControlFilesGiveASessionOrAnError) {
  const std::string good =
      "DesignReview_Control {\r\n\tdgn{ name {a.dgn} label {a.drv} }\r\n\tdgn{ name {b.dgn} }\r\n}\r\n";
  std::mt19937 rng(5612);
  // Mostly characters of the grammar, so that many edits hit braces, keywords and line ends, plus
  // a control character and a byte outside ASCII.
  const std::string alphabet = "{} \t\r\nadgnmelbD_\\:.\x01\xe9";
  int accepted = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = good;
    // One to four edits per round. The check for empty text guards the remainder below, which
    // would divide by zero once erasing had removed everything.
    for (int k = 1 + static_cast<int>(rng() % 4); k-- > 0 && !text.empty();) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + rng() % 8); break;
        default: text.insert(at, 1, alphabet[rng() % alphabet.size()]);
      }
    }
    try {
      ParseControlFile(text, "r.dri");
      ++accepted;
    } catch (const SessionError& e) {
      // A refusal must be a SessionError with this code; an exception of another type would end
      // the test as failed.
      EXPECT_EQ(e.Code(), automation::kDrBadSessionFile);
      ++refused;
    }
  }
  // Both outcomes have to occur, otherwise the edits would exercise only one side of the parser.
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace qm::review
