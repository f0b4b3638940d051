/*
 * Marks a running load by an flock on one file per schema, whose name is lower-cased so that
 * spellings differing only in case meet at the same lock.
 */
#include "platform/ris/SchemaLoad.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/fs/FileLock.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"

namespace qm::ris {
namespace {

std::filesystem::path LockFile(std::string_view schema) { return SchemasFolder() / (LCase(schema) + ".load"); }

}  // namespace

std::filesystem::path SchemasFolder() { return site::Root() / "ris" / "schemas"; }

SchemaLoadLock::SchemaLoadLock(std::string_view schema) {
  std::error_code ec;
  // A failure is not raised here: if the folder is still missing, the open below fails and reports
  // it.
  std::filesystem::create_directories(SchemasFolder(), ec);
  // O_CLOEXEC keeps programs started by the loader from inheriting the descriptor, which would
  // hold the lock beyond the loader's end.
  const int fd = ::open(LockFile(schema).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw fs::FsError(errno);
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    if (e != EWOULDBLOCK) throw fs::FsError(e);
    return;
  }
  fd_ = fd;
}

SchemaLoadLock::~SchemaLoadLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool IsSchemaLoadRunning(std::string_view schema) {
  std::error_code ec;  // no lock file: no load ever ran
  return fs::IsWriterLocked(LockFile(schema), ec);
}

}  // namespace qm::ris
