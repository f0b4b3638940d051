/*
 * Translates errno values into numbered runtime errors; the error_code overload passes on the bare
 * value, so its category plays no part.
 */
#include "platform/fs/FsError.h"

#include <cerrno>
#include <string>

namespace qm::fs {

Error FsError(int e) {
  // Stays in force for an errno without a case below, such as ELOOP.
  int number = 75;
  const char* text = "Path/File access error";
  switch (e) {
    case ENOENT: number = 53, text = "File not found"; break;
    // A missing parent folder also arrives as ENOENT and gives 53; 76 needs a component that is no
    // folder.
    case ENOTDIR: number = 76, text = "Path not found"; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EWOULDBLOCK: number = 70, text = "Permission denied"; break;
    case EEXIST: number = 58, text = "File already exists"; break;
    case ENOSPC:
    case EDQUOT: number = 61, text = "Disk full"; break;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: number = 52, text = "Bad file name or number"; break;
    case EIO: number = 57, text = "Device I/O error"; break;
    case EMFILE:
    case ENFILE: number = 67, text = "Too many files"; break;
    case ENOMEM: number = 7, text = "Out of memory"; break;
    default: break;
  }
  return Error(number, std::string(kAppTitle), text);
}

Error FsError(const std::error_code& ec) { return FsError(ec.value()); }

}  // namespace qm::fs
