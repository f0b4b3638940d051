/*
 * Sets up what a test of the CRIS class needs around it and gives it a view of the data that
 * bypasses that class. Env links the tools into a folder on the C: drive and registers that
 * folder, CreateSchemas then works through a CRIS object, and Rows opens a schema's SQLite file
 * directly.
 */
#pragma once
// A RIS installation of the stand-in tools and seeded schemas, for the tests of the database
// access class.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/FileOperations.h"
#include "core/RegistryModule.h"
#include "database/CRIS.h"
#include "platform/fs/Path.h"
#include "tests/support/TestEnv.h"

namespace qm::risfix {

inline const std::string kRisKey = "Software\\Varizevero\\RIS";

// Installs the RIS tools as <drive>\<folder>\BIN and registers them under `version`.
inline void InstallRis(const std::string& version, const std::string& folder, bool withUnload = true) {
  std::filesystem::path bin = qm::fs::ToHostPath("C:\\" + folder + "\\BIN");
  std::filesystem::create_directories(bin);
  for (const char* t : {"risbatch", "risunlod", "rislod", "risclnsr"}) {
    if (!withUnload && std::string(t) == "risunlod") continue;
    std::error_code ec;
    // create_symlink fails if the name is already taken, so a link from an earlier installation
    // has to go first.
    std::filesystem::remove(bin / t, ec);
    std::filesystem::create_symlink(qm::test::BinDir() / t, bin / t);
  }
  qm::SetRegValue(qm::HKEY_LOCAL_MACHINE, kRisKey + "\\" + version, "PathName", std::string_view("C:\\" + folder));
}

// Registers C:\RIS as the PathName of version 05.04; the tools themselves are linked one level
// below, in C:\RIS\BIN.
struct Env {
  Env() {
    qm::gIsFileExistsATimeoutMs = 1000;
    InstallRis("05.04", "RIS");
  }
};

// Returns the first column only, so queries join several values into one. NULL comes back as the
// text "NULL", and a failed open or prepare as an empty list.
inline std::vector<std::string> Rows(const std::string& schema, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_open_v2((qm::test::SiteDir() / "ris" / "schemas" / (schema + ".db")).c_str(), &db, SQLITE_OPEN_READONLY,
                  nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* v = sqlite3_column_text(st, 0);
      out.push_back(v ? reinterpret_cast<const char*>(v) : "NULL");
    }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

inline void CreateSchemas(qm::CRIS& c, const std::vector<std::string>& names) {
  // Users and passwords run parallel to the names, one entry for each schema.
  std::vector<std::string> users(names.size(), "pduser"), pws(names.size(), "Secret42");
  c.RISCreateSchema(names, "10.0.0.5", 1, "", "pdsdb", "osuser", "OsPw1", users, pws);
}

inline bool FolderEmpty(const std::string& windowsFolder) {
  return std::filesystem::is_empty(qm::fs::ToHostPath(windowsFolder));
}

}  // namespace qm::risfix
