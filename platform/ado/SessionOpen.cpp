#include "platform/ado/Session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/ado/Connection.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/ServerProvider.h"
#include "platform/ado/SessionInternal.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm::ado {

// OpenSession hands this to the handle as its busy timeout in milliseconds, so a later change
// leaves open handles as they are.
int gLockWaitMs = kLockWaitMs;

namespace {
std::filesystem::path& ScratchFolder() {
  static std::filesystem::path folder;
  return folder;
}
}  // namespace

void SetScratchFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // If the folder cannot be resolved, the result is an empty path, and IsScratchDatabase then
  // answers false for every file.
  ScratchFolder() = folder.empty() ? std::filesystem::path() : std::filesystem::weakly_canonical(folder, ec);
}

bool IsScratchDatabase(const std::filesystem::path& file) {
  const std::filesystem::path& folder = ScratchFolder();
  if (folder.empty()) return false;
  std::error_code ec;
  const std::filesystem::path f = std::filesystem::weakly_canonical(file, ec);
  if (ec) return false;
  // Compares whole path components: with folder /tmp/qm, /tmp/qm/a.db matches, while /tmp/qmx/a.db
  // stops at "qmx" and the folder itself fails the second test.
  auto [a, b] = std::mismatch(folder.begin(), folder.end(), f.begin(), f.end());
  return a == folder.end() && b != f.end();
}

}  // namespace qm::ado

namespace qm::ado::detail {

bool OwnerWritable(const std::filesystem::path& p) {
  struct stat st {};
  // A file that cannot be examined counts as not writable, so OpenSession opens it read-only.
  return ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

void CheckOwnDatabase(sqlite3* db, const std::string& schema, const std::string& source) {
  const std::string q = "SELECT 1 FROM \"" + schema + "\".sqlite_master WHERE type = 'table' AND name = '" +
                        std::string(kMetaTable) + "'";
  sqlite3_stmt* st = nullptr;
  // SQLite reads the file only now, not when opening it, so a foreign or locked file first shows
  // up in this result code.
  int rc = sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW) RaiseUnusableDatabase(rc, source);
}

void RaiseUnusableDatabase(int rc, const std::string& source) {
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
    Raise(kErrProvider, "Could not use '" + source + "'; file already in use.");
  // SQLITE_DONE is no SQLite failure: it comes from CheckOwnDatabase when the file is readable but
  // lacks the property table, as an empty file does.
  if (rc == SQLITE_DONE || rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || rc == SQLITE_ERROR)
    Raise(kErrProvider, "'" + source + "' is not a valid database.");
  Raise(kErrProvider, "Could not open file '" + source + "' (" + sqlite3_errstr(rc) + ").");
}

// --- opening -----------------------------------------------------------------------------------

std::shared_ptr<Session> OpenSession(std::string_view cs, std::string_view passwordArg, int32_t openMode) {
  auto s = std::make_shared<Session>();
  // A null result means the string names no server, and the file-based kinds below get their turn.
  if ((s->server = OpenServerSession(cs))) return s;
  std::string driver = ConnectionStringValue(cs, "Driver");
  std::string provider = ConnectionStringValue(cs, "Provider");
  if (!driver.empty()) {
    if (LCase(driver).find("text driver") == std::string::npos)
      Raise(kErrProvider, "Data source name not found and no default driver specified ('" + driver + "').");
    std::string dbq = ConnectionStringValue(cs, "DBQ");
    if (dbq.empty()) dbq = ConnectionStringValue(cs, "DefaultDir");
    s->kind = Kind::Text;
    s->folder = HostPath(dbq);
    if (!std::filesystem::is_directory(s->folder)) Raise(kErrProvider, "'" + dbq + "' is not a valid path.");
    if (sqlite3_open_v2(":memory:", &s->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
      Raise(kErrProvider, "Out of memory");
    RegisterTextModule(s->db);
  } else {
    // Only the start must match, so "Microsoft.Jet.OLEDB.4.0" passes; a missing provider passes
    // too.
    if (!provider.empty() && LCase(provider).rfind("microsoft.jet.oledb", 0) != 0 &&
        LCase(provider).rfind("microsoft.ace.oledb", 0) != 0)
      Raise(kErrProvider, "Provider cannot be found. It may not be properly installed ('" + provider + "').");
    std::string source = ConnectionStringValue(cs, "Data Source");
    if (source.empty()) Raise(kErrProvider, "Could not find file ''.");
    s->file = HostPath(source);
    std::string ext = ConnectionStringValue(cs, "Extended Properties");
    std::string mode = LCase(ConnectionStringValue(cs, "Mode"));
    if (!std::filesystem::is_regular_file(s->file)) Raise(kErrProvider, "Could not find file '" + source + "'.");
    if (LCase(ext).find("excel") != std::string::npos) {
      s->kind = Kind::Excel;
      bool header = LCase(ext).find("hdr=no") == std::string::npos;
      if (sqlite3_open_v2(":memory:", &s->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        Raise(kErrProvider, "Out of memory");
      // This branch returns early and never reaches the registration at the end, so it does its
      // own.
      RegisterFunctions(s->db);
      LoadWorkbook(s->db, s->file, header);
      s->readOnly = true;
      return s;
    }
    s->readOnly = mode == "read" || mode == "1" || openMode == adModeRead || !OwnerWritable(s->file);
    int flags = (s->readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    // Without SQLITE_OPEN_CREATE a file that vanished since the check above is not created anew. A
    // failed open usually still yields a handle, which holds the message.
    if (sqlite3_open_v2(s->file.c_str(), &s->db, flags, nullptr) != SQLITE_OK) {
      std::string msg = s->db ? sqlite3_errmsg(s->db) : "out of memory";
      Raise(kErrProvider, "Could not open file '" + source + "' (" + msg + ").");
    }
    // Must precede the first read, or a briefly locked file would fail at once.
    sqlite3_busy_timeout(s->db, gLockWaitMs);
    CheckOwnDatabase(s->db, "main", source);
    std::string password = ConnectionStringValue(cs, "Jet OLEDB:Database Password");
    if (password.empty()) password = std::string(passwordArg);
    std::string stored;
    if (StoredPasswordHash(s->db, source, stored) && !PasswordMatches(stored, password))
      Raise(kErrBadPassword, "Not a valid password.");
    // With OFF SQLite does not wait for the disk, so a power failure may corrupt the file; only
    // scratch databases take that risk.
    sqlite3_exec(s->db, IsScratchDatabase(s->file) ? "PRAGMA synchronous = OFF" : "PRAGMA synchronous = NORMAL",
                 nullptr, nullptr, nullptr);
    // A negative cache_size counts KiB; a positive one would count pages.
    sqlite3_exec(s->db, ("PRAGMA cache_size = -" + std::to_string(kPageCacheKiB)).c_str(), nullptr, nullptr, nullptr);
    if (openMode == adModeShareExclusive) {
      // No waiting here: a file in use is reported immediately. The normal wait returns once the
      // lock is held.
      sqlite3_busy_timeout(s->db, 0);
      sqlite3_exec(s->db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
      if (sqlite3_exec(s->db, s->readOnly ? "SELECT count(*) FROM sqlite_master" : "BEGIN EXCLUSIVE; COMMIT", nullptr,
                       nullptr, nullptr) != SQLITE_OK)
        Raise(kErrProvider, "Could not use '" + source + "'; file already in use.");
      sqlite3_busy_timeout(s->db, gLockWaitMs);
      s->exclusive = true;
    }
  }
  RegisterFunctions(s->db);
  return s;
}

}  // namespace qm::ado::detail
