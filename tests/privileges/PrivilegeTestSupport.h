#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/AppState.h"
#include "core/IdentityModule.h"
#include "core/LOGModule.h"
#include "database/DB_BASE.h"
#include "platform/fs/Path.h"
#include "platform/identity/Identity.h"
#include "privileges/PrivilegeMgrModule.h"
#include "tests/support/DemoProject.h"
#include "tests/support/TestEnv.h"

namespace qm::test {

// A small demo project of the test's own site, opened as the current project, with an empty
// permission state and a run log of its own.
class PrivilegeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sitetool::DemoOptions options;
    options.clashes = 4;
    options.areas = 2;
    options.models = 1;
    demo = &DemoProjectFixture(options);
    logFile = MakeScratchDir("log") / "run.log";
    InitLOGFile("", "", fs::ToWindowsPath(logFile));
    OpenProject();
  }
  void TearDown() override {
    PrivilegeDBClose();
    PrivilegeMyPermissionReset();
    PermissionCount = 0;
    PrivilegeDBFile.clear();
    gMyIdentity = {};
    identity::SetSource(nullptr);
    ResetIdentityCache();
    SetProjFileInfo({});
    SetProjectInfo({});
  }

  void OpenProject() {
    SetProjFileInfo({demo->server, demo->projFileFolder});
    SetProjectInfo({demo->projectNo, "", ""});
  }

  // The project file's folder as this workstation reaches it, and on the host.
  std::string ShareFolder() const { return "\\\\" + demo->server + "\\pds\\projfile\\"; }
  std::filesystem::path ShareHost() const { return fs::ToHostPath(ShareFolder()); }
  std::string SubFolderDB() const { return ShareFolder() + "Quellmark\\Quellmark.mdb"; }
  std::string DirectDB() const { return ShareFolder() + "Quellmark.mdb"; }

  std::string Log() const { return ReadFile(logFile); }

  // The project share refuses new folders: its write bits go, and since they do not stop root, a
  // file of the sub-folder's name stands in the way as well.
  void MakeShareReadOnly() {
    if (::geteuid() == 0) WriteFile(ShareHost() / "Quellmark", "");
    std::filesystem::permissions(ShareHost(),
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
  }
  void MakeShareWritable() {
    std::filesystem::permissions(ShareHost(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::filesystem::remove(ShareHost() / "Quellmark");
  }

  // Sets the count 11 and the database of the open project.
  std::string UseProjectDatabase() {
    std::string path = GetPermissionDBFileName("");
    PrivilegePermissionsSet(kPermissionCount, path);
    return path;
  }

  const sitetool::DemoProject* demo = nullptr;
  std::filesystem::path logFile;
};

// The rows of a query: fields joined by "|", rows by "\n", NULL as "NULL".
inline std::string Rows(ConnectionPtr& c, const std::string& sql) {
  auto rs = MDBRead(sql, c, 3, true);
  if (rs->Eof()) return "";
  std::string s = rs->GetString(-1, "|", "\n", "NULL");
  s.pop_back();
  return s;
}

inline void Exec(ConnectionPtr& c, const std::string& sql) {
  int32_t n = 0;
  MDBWrite(sql, c, n);
}

// A connection of the test's own to a database file (created when missing).
inline ConnectionPtr OpenFile(const std::string& path) {
  if (!std::filesystem::exists(fs::ToHostPath(path))) CreateMDB(path, 0, "", false);
  return Connect2MDB(path, "");
}

}  // namespace qm::test
