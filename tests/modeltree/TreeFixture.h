#pragma once
// The model tree on the demo project: a small offscreen form whose tree calls NodeExpand and
// NodeCheck from its events, the status lines of a call, and a working database made from the
// project with a small clash table.
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clashstore/OpenProject.h"
#include "core/LOGModule.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "pds/ProjectDb.h"
#include "pds/modeltree/modTreeView.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "tests/support/DemoProject.h"
#include "tests/support/TestEnv.h"

namespace qm::treetest {

inline const std::string c1(1, '\x01'), c2(1, '\x02');

inline sitetool::DemoOptions Options(const std::string& project = "DEMO", int clashes = 40) {
  sitetool::DemoOptions o;
  o.project = project;
  o.clashes = clashes;
  return o;
}

// Everything a test changes is put back by the next fixture: the log, the hook, the connection.
struct AppFirst {
  AppFirst() { ui::EnsureApplication(); }
};

struct TreeForm : AppFirst {
  ui::Form form{"frmTreeTest"};
  ui::TreeView tvw{form, "tvwTreeView"};
  std::string ini, section = "CheckDEMO";
  bool clashMode = false;
  int reads = 0;
  std::filesystem::path log;

  TreeForm() {
    tvw.SetCheckboxes(true);
    tvw.OnExpand = [this](ui::Node& n) { NodeExpand(n, tvw, ini, section, clashMode); };
    tvw.OnNodeCheck = [](ui::Node& n) { NodeCheck(n); };
    log = test::MakeScratchDir("log") / "run.log";
    InitLOGFile("", "", fs::ToWindowsPath(log));
    pds::SetProjectDbHook([this](pds::DbStatement, const std::string&, const std::string&) { ++reads; });
  }
  // gCRIS goes with the test, as with the windows that use it: left to the end of the process, its
  // clean-up would store a file error into state that is already destroyed.
  ~TreeForm() {
    pds::SetProjectDbHook({});
    ReleaseCRIS();
  }

  // The status lines written so far; Take() gives those since the last Take().
  std::vector<std::string> LogLines() const { return test::RunLogLines(log); }
  std::vector<std::string> Take() {
    std::vector<std::string> all = LogLines();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }

  ui::Node& N(const std::string& key) {
    ui::Node* n = tvw.Nodes()(key);
    if (!n) throw std::runtime_error("no node " + key);
    return *n;
  }
  std::vector<std::string> ChildTexts(const std::string& key) {
    std::vector<std::string> out;
    for (ui::Node* c = N(key).Child(); c; c = c->Next()) out.push_back(c->Text());
    return out;
  }
  std::vector<std::string> ChildKeys(const std::string& key) {
    std::vector<std::string> out;
    for (ui::Node* c = N(key).Child(); c; c = c->Next()) out.push_back(c->Key());
    return out;
  }

 private:
  size_t seen_ = 0;
};

inline std::string D(const std::string& d) { return "Discipline" + c2 + d; }
inline std::string SP(const std::string& d, const std::string& s) { return D(d) + c1 + "SubProject" + c2 + s; }
inline std::string A(const std::string& d, const std::string& a) { return D(d) + c1 + "Area" + c2 + a; }
inline std::string M(const std::string& d, const std::string& m) { return D(d) + c1 + "Model" + c2 + m; }

inline void Exec(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "") << "\n" << sql;
  sqlite3_free(err);
  sqlite3_close(h);
}

// The rows of a query, one "a|b" text per row.
inline std::vector<std::string> Query(const std::filesystem::path& db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return rows;
}

// A working database of the project: the PDS tables the tree reads, copied with DBImport2Access,
// and "clashes" made with plain SQL from the pdtable_132 rows that `where` picks. Opened as
// WorkingMDBConn(). Returns the host path.
inline std::filesystem::path MakeWorkingDb(const sitetool::DemoProject& demo, const std::string& where) {
  std::filesystem::path host = test::MakeScratchDir("work") / "working.mdb";
  const std::string win = fs::ToWindowsPath(host);
  EXPECT_TRUE(CreateMDB(win, 0, "", false));
  for (const char* t : {"pdtable_111", "pdtable_112", "pdtable_113", "pdtable_116", "pdtable_117", "pdtable_132"})
    GetCRIS().DBImport2Access(demo.schema, std::string("SELECT * FROM ") + t, win, t);
  Exec(host,
       "CREATE TABLE clashes AS SELECT c.unique_clash_id AS clash_id, da.discipline_name AS discipline_a, "
       "db.discipline_name AS discipline_b, aa.area_name AS area_a, ab.area_name AS area_b, ma.model_no AS model_a, "
       "mb.model_no AS model_b FROM pdtable_132 c "
       "JOIN pdtable_113 ma ON ma.model_index_no = c.model_index_no_a "
       "JOIN pdtable_113 mb ON mb.model_index_no = c.model_index_no_b "
       "JOIN pdtable_111 da ON da.discipline_indx_no = ma.discipline_indx_no "
       "JOIN pdtable_111 db ON db.discipline_indx_no = mb.discipline_indx_no "
       "JOIN pdtable_112 aa ON aa.area_index_no = ma.area_index_no "
       "JOIN pdtable_112 ab ON ab.area_index_no = mb.area_index_no WHERE " +
           where);
  WorkingMDBConn() = Connect2MDB(win, "");
  return host;
}

}  // namespace qm::treetest
