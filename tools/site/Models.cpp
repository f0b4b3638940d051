/*
 * Prints the distinct model numbers of one project schema to stdout, one a line, so that the
 * output can serve directly as a list file. The site is named in the environment and set up before
 * the database is opened, and errors are reported on stderr with exit code 1.
 */
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"
#include "standins/ris/common/Tool.h"
#include "tools/site/Commands.h"

namespace qm::sitetool {
namespace {

// The model numbers of a project schema, one a line: the list file of an unattended check that
// takes every model.
int RunModels(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0].empty() || args[1].empty()) {
    std::fprintf(stderr, "usage: qmsite models DIR SCHEMA\n");
    return 2;
  }
  try {
    const std::filesystem::path dir = std::filesystem::absolute(args[0]);
    ::setenv("QUELLMARK_SITE", dir.c_str(), 1);
    site::InitSite(dir);
    ristool::Db db(LCase(args[1]));
    sqlite3_stmt* st = nullptr;
    // When preparing fails SQLite sets st to null, so this early return has no statement to
    // finalise.
    if (sqlite3_prepare_v2(db.get(), "SELECT DISTINCT model_no FROM pdtable_113 ORDER BY model_no", -1, &st, nullptr) !=
        SQLITE_OK) {
      std::fprintf(stderr, "qmsite models: %s\n", sqlite3_errmsg(db.get()));
      return 1;
    }
    // A NULL model_no comes back as a null pointer and prints no line.
    while (sqlite3_step(st) == SQLITE_ROW)
      if (const unsigned char* t = sqlite3_column_text(st, 0)) std::printf("%s\n", reinterpret_cast<const char*>(t));
    // The statement is released while db still holds the connection it belongs to.
    sqlite3_finalize(st);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qmsite models: %s\n", e.what());
    return 1;
  }
}

const Registration reg{"models", "models DIR SCHEMA   lists the model numbers of a project schema of the site DIR",
                       RunModels};

}  // namespace
}  // namespace qm::sitetool
