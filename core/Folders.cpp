/*
 * Finds, creates, deletes and probes folders, and reads or rewrites whole text files, turning
 * Windows path texts into host paths close to the system calls. Inner helpers throw, and the
 * public functions end the exception and, where a caller needs the reason, store it under their
 * own name. Temporary folders depend on shared state: NoteRunTempFolder records a folder's
 * identity in a mutex-guarded map, and RemoveRunTempFolder later compares the folder on disk with
 * that record. Text replacement works on the raw Windows-1252 bytes, while the reading functions
 * convert the file to UTF-8.
 */
#include "core/Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/FolderGuard.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/process/RunMark.h"
#include "platform/runtime/Pump.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialog.h"
#include "platform/runtime/Text.h"

namespace sfs = std::filesystem;

namespace qm {
namespace {

using Fd = qm::fs::UniqueFd;

using FolderIds = std::set<std::pair<dev_t, ino_t>>;

// One level of FindFile; `chain` holds the folders above, so a linked loop ends.
std::vector<std::string> FindIn(std::string start, std::string_view pattern, bool recursive, FolderIds chain) {
  if (!IsFileExists(start, kExistsFolder)) throw OwnError(kAppTitle, kMsgStartPathNotExists, {start});
  if (start.back() != '\\' && start.back() != '/') start += '\\';
  sfs::path host = fs::ToHostPath(start);
  struct stat st {};
  // stat follows links, so a link counts as the folder it leads to. The chain is passed by value
  // and holds only this branch's ancestors: a loop back to one of them gives an empty list, while
  // two sibling links to one folder are both searched.
  if (::stat(host.c_str(), &st) == 0 && !chain.insert({st.st_dev, st.st_ino}).second) return {};

  std::vector<std::string> result;
  std::error_code ec;
  if (recursive) {
    auto folders = fs::List(host, "*", fs::ListKind::Folders, ec);
    // A listing error ends this whole level. In a sub-folder the caller's catch drops that branch
    // with its deeper matches; at the start folder it makes FindFile fail.
    if (ec) throw fs::FsError(ec);
    for (const auto& f : folders) {
      try {
        for (auto& p : FindIn(start + f.name, pattern, true, chain)) result.push_back(std::move(p));
      } catch (...) {
        // A sub-folder that cannot be searched contributes nothing.
      }
    }
  }
  auto files = fs::List(host, pattern, fs::ListKind::Files, ec);
  if (ec) throw fs::FsError(ec);
  for (const auto& f : files) result.push_back(start + f.name);
  return result;
}

// Case-insensitive search and replace on Windows-1252 bytes.
struct Folding {
  // Maps one byte to one byte, so a folded text has the length and positions of its source. A byte
  // whose upper case does not fit in one byte stands for itself.
  std::array<unsigned char, 256> upper{};
  Folding() {
    for (int b = 0; b < 256; ++b) {
      std::string one(1, static_cast<char>(b));
      std::string up = Utf8ToCp1252(UCase(Cp1252ToUtf8(one)));
      upper[b] = up.size() == 1 ? static_cast<unsigned char>(up[0]) : static_cast<unsigned char>(b);
    }
  }
  std::string Fold(std::string_view s) const {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
    return out;
  }
};

const Folding& Fold1252() {
  // Built on the first call and then shared, so the 256 conversions run once.
  static const Folding f;
  return f;
}

// Searches a folded copy but copies from the original, so text outside the hits keeps its case.
// The find text must not be empty, or the position would not advance. Example: replacing "ab" by
// "x" in "abcAB" hits at 0 and 3 and gives "xcx".
void ReplaceNoCase(std::string& block, const std::string& find, const std::string& repl) {
  const Folding& f = Fold1252();
  const std::string folded = f.Fold(block);
  const std::string needle = f.Fold(find);
  size_t hit = folded.find(needle);
  if (hit == std::string::npos) return;
  std::string out;
  out.reserve(block.size());
  size_t pos = 0;
  for (; hit != std::string::npos; hit = folded.find(needle, pos)) {
    out.append(block, pos, hit - pos);
    out += repl;
    // The search goes on after the hit in the source text, so inserted text is never searched
    // again and hits do not overlap: "aa" in "aaa" is replaced once and the last "a" stays.
    pos = hit + needle.size();
  }
  out.append(block, pos, std::string::npos);
  block.swap(out);
}

// A read may deliver fewer bytes than asked, so the loop continues until the buffer is full, and
// an interrupted read is repeated. With n = 0 it returns without reading, which covers empty
// files.
void ReadExactly(int fd, char* buf, size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw fs::FsError(errno);
    if (r == 0) throw fs::FsError(EIO);  // the file shrank under us
    buf += r;
    n -= static_cast<size_t>(r);
  }
}

std::string g_browseStartFolder;

}  // namespace

std::vector<std::string> FindFile(std::string_view start, std::string_view pattern, bool recursive) {
  try {
    auto result = FindIn(std::string(start), pattern, recursive, {});
    // Cleared last, because the existence tests and skipped sub-folders on the way may have stored
    // a failure although the search succeeded.
    ClearFileOpError();
    return result;
  } catch (...) {
    StoreCaughtFileOpError("FindFile");
    return {};
  }
}

bool CreateFolderA(std::string_view path) {
  try {
    if (TrimSpaces(path).empty()) throw OwnError(kAppTitle, kMsgDirNameNotDefined);
    if (IsFileExists(path, kExistsFolder)) throw OwnError(kAppTitle, kMsgDirExistsAlready, {path});
    std::error_code ec;
    sfs::create_directories(fs::ToHostPath(path), ec);  // checked by the test below
    // Only the folder's existence decides, so one that another process created in the meantime
    // counts as success. After a failure, parent folders already created stay.
    if (!IsFileExists(path, kExistsFolder)) throw OwnError(kAppTitle, kMsgCreatingDirFailed, {path});
    ClearFileOpError();
    return true;
  } catch (...) {
    StoreCaughtFileOpError("CreateFolderA");
    return false;
  }
}

bool DeleteFolderA(std::string_view path, bool useShell) {
  try {
    std::string p(path);
    // One trailing backslash is removed, and blanks are trimmed only in that case: "D:\Work \"
    // becomes "D:\Work".
    if (!p.empty() && p.back() == '\\') p = std::string(TrimSpaces(std::string_view(p).substr(0, p.size() - 1)));
    if (useShell) {
      bool aborted = false;
      int32_t code = ShellFileOperation(kShellDelete, p, {}, aborted);
      if (aborted) throw OwnError(kAppTitle, kMsgUserAbort);
      // The shell route does not touch FileOpError, so its code is turned into an error here;
      // access denied, for instance, is stored with the text "5".
      if (code != 0) throw OwnError(kAppTitle, kMsgErrorCode, {std::to_string(code)});
    } else {
      sfs::path host = fs::ToHostPath(p);
      std::error_code ec;
      // With an error code, is_directory gives false instead of throwing, so a missing folder, a
      // plain file and an unreachable path all end in the same error.
      if (p.empty() || !sfs::is_directory(host, ec)) throw fs::FsError(ENOTDIR);
      fs::RemoveFolderTree(host);
    }
    ClearFileOpError();
    return true;
  } catch (...) {
    StoreCaughtFileOpError("DeleteFolderA");
    return false;
  }
}

namespace {

// Device and inode together name one folder on disk, which tells it from another folder that later
// takes the same path.
struct FolderIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
};

std::mutex gMadeTempMutex;
std::map<std::string, FolderIdentity> gMadeTempFolders;  // by absolute host path

// Noting and looking up must both build the key here. The trailing separator is dropped, so
// "/tmp/run/" and "/tmp/run" give the same key.
std::string MadeTempKey(std::string_view path) {
  sfs::path host = sfs::absolute(fs::ToHostPath(std::string(path))).lexically_normal();
  if (host.has_parent_path() && !host.has_filename()) host = host.parent_path();
  return host.string();
}

std::optional<FolderIdentity> FolderIdentityOf(const std::string& hostPath) {
  // lstat does not follow links, so a symbolic link put at the path has no identity here, even
  // when it leads to a folder.
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderIdentity{st.st_dev, st.st_ino};
}

// True when `made` is still the very folder CreateTempDir made in this process.
bool IsNotedRunTempFolder(const std::string& key) {
  const auto now = FolderIdentityOf(key);
  if (!now) return false;
  std::lock_guard lock(gMadeTempMutex);
  const auto it = gMadeTempFolders.find(key);
  return it != gMadeTempFolders.end() && it->second.dev == now->dev && it->second.ino == now->ino;
}

// A run folder directly in TEMP whose own mark names a process that no longer runs (RunMark.h).
bool IsStaleRunFolder(const sfs::path& host) {
  const sfs::path temp = sfs::absolute(fs::ToHostPath(gSysTempDir)).lexically_normal();
  sfs::path parent = sfs::absolute(host).lexically_normal();
  // Trailing separators are dropped on both sides before comparing. With TEMP as "/tmp/", the
  // folder "/tmp/run" has the parent "/tmp" and goes on to the mark test, while "/tmp/run/sub" has
  // the parent "/tmp/run" and is refused.
  if (!parent.has_filename()) parent = parent.parent_path();
  if (parent.parent_path() != (temp.has_filename() ? temp : temp.parent_path())) return false;
  return process::IsRunFolderOfEndedProcess(host);
}

}  // namespace

void MarkRunTempFolder(std::string_view made) {
  try {
    process::MarkRunFolder(fs::ToHostPath(std::string(made)));
  } catch (...) {
    // An unmarked folder is merely never taken for a stale one.
  }
}

int RemoveStaleRunFolders() {
  int removed = 0;
  try {
    if (TrimSpaces(gSysTempDir).empty()) return 0;
    std::error_code ec;
    // The stale test must come first, since RemoveRunTempFolder would also accept folders noted by
    // this running process. An unreadable TEMP or a failing step ends the loop with the count
    // reached so far.
    for (sfs::directory_iterator it(fs::ToHostPath(gSysTempDir), ec), end; !ec && it != end; it.increment(ec))
      if (IsStaleRunFolder(it->path()) && RemoveRunTempFolder(it->path().string())) ++removed;
  } catch (...) {}
  return removed;
}

void NoteRunTempFolder(std::string_view made) {
  try {
    const std::string key = MadeTempKey(made);
    if (const auto id = FolderIdentityOf(key)) {
      std::lock_guard lock(gMadeTempMutex);
      // Noting the same path again overwrites the older identity, so the newest folder made there
      // counts.
      gMadeTempFolders[key] = *id;
    }
  } catch (...) {
    // An unnoted folder is merely never removed by RemoveRunTempFolder's last rule.
  }
}

// Tries its rules in order: a noted folder, a stale run folder, the run's own folder, then a
// folder inside that one. A refusal returns false without storing a failure here; only an
// exception is stored, and success does not clear an older one.
bool RemoveRunTempFolder(std::string_view made) {
  try {
    auto same = [](std::string_view a, std::string_view b) { return AddBackslash(a) == AddBackslash(b); };
    if (TrimSpaces(made).empty() || TrimSpaces(gSysTempDir).empty()) return false;
    if (const std::string key = MadeTempKey(made); IsNotedRunTempFolder(key)) {
      if (fs::RemoveSubFolderTree(key, fs::ToHostPath(gSysTempDir))) {
        std::lock_guard lock(gMadeTempMutex);
        // Forgotten only after the removal succeeded. If it did not, the entry stays and the later
        // rules are still tried.
        gMadeTempFolders.erase(key);
        return true;
      }
    }
    // A folder a run that no longer runs left directly in TEMP.
    if (const sfs::path host = fs::ToHostPath(std::string(made)); IsStaleRunFolder(host))
      return fs::RemoveSubFolderTree(host, fs::ToHostPath(gSysTempDir));
    // When the run's folder is TEMP itself, the rules below would treat everything in TEMP as made
    // by this run.
    if (same(gTempDir, gSysTempDir)) return false;
    if (same(made, gTempDir))
      return fs::RemoveSubFolderTree(fs::ToHostPath(std::string(made)), fs::ToHostPath(gSysTempDir));
    // A folder made inside the run's folder: gTempDir must itself be a strict sub-folder of TEMP.
    const auto runFolder = fs::ToHostPath(gTempDir).lexically_normal();
    const auto temp = fs::ToHostPath(gSysTempDir).lexically_normal();
    // Compares path texts only, without looking at the disk. "/tmp/run" against "/tmp" gives "run"
    // and passes; "/tmp" gives "." and "/var/run" gives "../var/run", and both are refused.
    auto inside = [](const std::filesystem::path& dir, const std::filesystem::path& parent) {
      const auto rel = dir.lexically_relative(parent);
      return !rel.empty() && *rel.begin() != ".." && rel != ".";
    };
    if (TrimSpaces(gTempDir).empty() || !inside(runFolder, temp)) return false;
    return fs::RemoveSubFolderTree(fs::ToHostPath(std::string(made)), fs::ToHostPath(gTempDir));
  } catch (...) {
    StoreCaughtFileOpError("RemoveRunTempFolder");
    return false;
  }
}

bool IsFolderWritable(std::string_view folder) {
  std::string testFile;
  bool ok = true;
  // Held back until the clean-up is done, because the existence test and the deletion there change
  // FileOpError themselves.
  std::optional<Error> failure;
  try {
    if (!IsFileExists(folder, kExistsFolder)) throw OwnError(kAppTitle, kMsgDirNotExists, {folder});
    testFile = AddBackslash(folder) + GetTempNameA();
    // The owner's write bit decides for root too, as the read-only attribute does elsewhere.
    if (fs::IsReadOnly(fs::ToHostPath(folder))) {
      ok = false;
    } else {
      // O_EXCL makes the open fail when the name is taken, so an existing file is never opened.
      // The descriptor closes at the end of this block, before the test file is deleted.
      Fd fd(::open(fs::ToHostPath(testFile).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      ok = fd.fd >= 0;
      if (!ok) testFile.clear();  // never delete a file this call did not make
    }
    if (!ok) throw OwnError(kAppTitle, kMsgDirWritePermissionDenied, {folder});
  } catch (...) {
    failure = CurrentError();
    ok = false;
  }
  try {
    if (!testFile.empty() && IsFileExists(testFile, kExistsFile)) DeleteFileA(testFile);
  } catch (...) {}
  if (failure) StoreFileOpError("IsFolderWritable", *failure);
  else ClearFileOpError();
  return ok;
}

std::string BrowseForFolder(std::string_view title, std::string_view start) {
  try {
    // Remembered before the dialog opens, so the folder is kept after a cancel and in batch mode
    // too.
    if (std::string_view s = TrimSpaces(start); !s.empty()) g_browseStartFolder = s;
    std::string chosen;
    if (!BatchMode) {
      ui::CommonDialogRequest r;
      r.kind = ui::DialogKind::Folder;
      r.title = std::string(title);
      r.initDir = g_browseStartFolder;
      r.owner = ui::ActiveWindow();
      ui::CommonDialogAnswer a = ui::ShowCommonDialog(r);
      if (a.ok) chosen = a.fileName;
      // A host folder from the dialog becomes the system's path text.
      if (!chosen.empty() && chosen[0] == '/') chosen = fs::ToWindowsPath(sfs::path(chosen));
    }
    // An empty choice gets no backslash, so "" keeps meaning that nothing was chosen.
    if (!chosen.empty() && chosen.back() != '\\') chosen += '\\';
    ClearFileOpError();
    return chosen;
  } catch (...) {
    StoreCaughtFileOpError("BrowseForFolder");
    return {};
  }
}

std::string ReadFile2String(std::string_view file) {
  try {
    if (!IsFileExists(file, kExistsFile)) throw OwnError(kAppTitle, kMsgFileNotExists, {file});
    Fd fd(::open(fs::ToHostPath(file).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) throw fs::FsError(errno);
    struct stat st {};
    // The size comes from the open descriptor, so it belongs to the file being read even if the
    // path is replaced meanwhile. Bytes appended later are not read.
    if (::fstat(fd.fd, &st) != 0) throw fs::FsError(errno);
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    ReadExactly(fd.fd, bytes.data(), bytes.size());
    std::string text = Cp1252ToUtf8(bytes);
    ClearFileOpError();
    return text;
  } catch (...) {
    StoreCaughtFileOpError("ReadFile2String");
    return {};
  }
}

std::vector<std::string> ReadFile2Array(std::string_view file) {
  try {
    std::string text = ReadFile2String(file);
    // An empty text can mean an empty file or a failure; only the stored error tells them apart,
    // so it is raised again here.
    RaiseFileOpError();
    // Every CR goes, also one without an LF: "a\rb" becomes "ab". "a\r\nb\r\n" gives "a", "b" and
    // "", while an empty file gives no lines.
    std::erase(text, '\r');
    std::vector<std::string> lines;
    if (!text.empty()) {
      size_t pos = 0;
      for (size_t lf; (lf = text.find('\n', pos)) != std::string::npos; pos = lf + 1)
        lines.push_back(text.substr(pos, lf - pos));
      lines.push_back(text.substr(pos));
    }
    ClearFileOpError();
    return lines;
  } catch (...) {
    StoreCaughtFileOpError("ReadFile2Array");
    return {};
  }
}

void ReplaceInFile(std::string_view file, const std::vector<std::string>& find,
                   const std::vector<std::string>& replace) {
  // Declared outside the try so that the clean-up at the end can reach it; an empty path means
  // there is no work file to remove.
  sfs::path work;
  try {
    if (!IsFileExists(file, kExistsFile)) throw OwnError(kAppTitle, kMsgFileNotExists, {file});
    // The work file lives beside the file, so the result replaces it in one step.
    std::string workFolder = GetFileFolder(file);
    if (!workFolder.empty() && !IsFileExists(workFolder, kExistsFolder))
      throw OwnError(kAppTitle, kMsgDirWithDestFileNotExists, {workFolder});
    const sfs::path target = fs::ToHostPath(file);

    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < find.size() && i < replace.size(); ++i) {
      if (TrimSpaces(find[i]).empty()) continue;
      // A text Windows-1252 cannot hold occurs nowhere in the file; its "?" stand-ins must not
      // match the file's own question marks.
      bool lossy = false;
      std::string f = Utf8ToCp1252(find[i], &lossy);
      if (!lossy) pairs.emplace_back(std::move(f), Utf8ToCp1252(replace[i]));
    }

    Fd in(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) throw fs::FsError(errno);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) throw fs::FsError(errno);
    int workFd = -1;
    work = fs::CreateWorkFileBeside(target, workFd);
    {
      Fd out(workFd);
      const off_t length = st.st_size;
      off_t consumed = 0;
      std::string block;
      while (consumed < length) {
        size_t n = static_cast<size_t>(std::min<off_t>(length - consumed, static_cast<off_t>(kReplaceBlockSize)));
        block.resize(n);
        // The last read usually went past the cut, so the position is set back to the first byte
        // not yet consumed.
        if (::lseek(in.fd, consumed, SEEK_SET) < 0) throw fs::FsError(errno);
        ReadExactly(in.fd, block.data(), n);
        // Cut after the last CR LF, else after the last LF; the rest is read again.
        size_t cut = block.rfind("\r\n");
        if (cut != std::string::npos) {
          cut += 2;
        } else if ((cut = block.rfind('\n')) != std::string::npos) {
          cut += 1;
        }
        // Cutting at a break keeps a line from being split between blocks. In a last block
        // "abc\ndef" the first round takes "abc\n" and the next takes "def"; a block without a
        // break is taken whole, so the loop always advances.
        if (cut != std::string::npos) block.resize(cut);
        // Counted before the replacement, which may change the block's length, because this is a
        // position in the source file.
        consumed += static_cast<off_t>(block.size());
        // Pairs run one after another on the same block, so a later pair sees earlier results: "a"
        // to "b" and then "b" to "c" turns "a" into "c".
        for (const auto& [f, r] : pairs) ReplaceNoCase(block, f, r);
        if (int e = fs::WriteAll(out.fd, block)) throw fs::FsError(e);
        Pump();
      }
      // The data must be on disk before the work file takes the target's place, or a crash could
      // leave an incomplete file under the target's name.
      if (::fdatasync(out.fd) != 0) throw fs::FsError(errno);
    }
    fs::CommitWorkFile(work, target, st.st_mode);
    work.clear();
    ClearFileOpError();
  } catch (...) {
    StoreCaughtFileOpError("ReplaceInFile");
  }
  if (!work.empty()) ::unlink(work.c_str());  // clean-up; the stored outcome stays
}

void ReplaceInFile(std::string_view file, std::string_view find, std::string_view replace) {
  ReplaceInFile(file, std::vector<std::string>{std::string(find)}, std::vector<std::string>{std::string(replace)});
}

}  // namespace qm
