/*
 * Exercises the host file layer behind the Windows-style file functions: name matching,
 * attributes, listings, times, program names, writer locks, and replacing, copying, renaming and
 * reading files. Apart from the pattern table, the tests put real files on disk, call the fs
 * functions and compare the outcome with what the disk then holds. They also pin how each function
 * reports failure: an error_code, an errno value, false or a thrown Error. The writer-lock and
 * umask tests bring in a second process or thread, because those rules only show under concurrent
 * use.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <utility>
#include <thread>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using namespace qm;
using qm::test::MakeScratchDir;
using qm::test::WriteFile;

// Windows patterns differ from shell globs: "*.*" also takes names without a dot, and "*." takes
// only those. A "?" before the dot or at the end may match nothing, so "file?.txt" takes
// "file.txt", yet "a?c" refuses "ac". Case is ignored, for Ä as well, but ß is not expanded to SS.
TEST(Wildcard, WindowsRules) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"readme", "*.*", true},
      {"a.b.c", "*.*", true},
      {"A.TXT", "*.txt", true},
      {"a.txt.bak", "*.txt", false},
      {"a.b.txt", "*.txt", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"file.txt", "file?.txt", true},
      {"file1.txt", "file?.txt", true},
      {"a", "a?", true},
      {"abc", "*.", true},
      {"a.b", "*.", false},
      {"a", "a.*", true},
      {"a.x", "a.*", true},
      {"ab", "a.*", false},
      {"abc", "a*.*", true},
      {"x.dat", "*.?", false},
      {"x.d", "*.?", true},
      {"x", "*.?", true},
      {"Straße.TXT", "STRASSE.txt", false},
      {"Äpfel.txt", "äpfel.TXT", true},
      {"a.txt", "*", true},
      {"abc", "", false},
      {"ris.exe", "RIS*.EXE", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fs::MatchesWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(FileInfo, AttributesReadOnlyHiddenDirectory) {
  sfs::path d = MakeScratchDir();
  WriteFile(d / "f.txt", "x");
  WriteFile(d / ".hidden", "x");
  std::error_code ec;
  EXPECT_EQ(fs::GetAttributes(d / "f.txt", ec), fs::kAttrArchive);
  // The leading dot alone makes a file hidden; the flag is added to the archive flag, while a
  // folder reports neither.
  EXPECT_EQ(fs::GetAttributes(d / ".hidden", ec), fs::kAttrArchive | fs::kAttrHidden);
  EXPECT_EQ(fs::GetAttributes(d, ec), fs::kAttrDirectory);
  fs::SetReadOnly(d / "f.txt", true, ec);
  EXPECT_TRUE(fs::IsReadOnly(d / "f.txt"));
  EXPECT_EQ(fs::GetAttributes(d / "f.txt", ec), fs::kAttrArchive | fs::kAttrReadOnly);
  fs::SetReadOnly(d / "f.txt", false, ec);
  EXPECT_FALSE(fs::IsReadOnly(d / "f.txt"));
  // A missing file yields an empty result plus an error code, which FsError turns into number 53.
  // IsReadOnly simply answers false for it.
  EXPECT_FALSE(fs::GetAttributes(d / "missing", ec));
  EXPECT_EQ(fs::FsError(ec).Number(), 53);
  EXPECT_FALSE(fs::IsReadOnly(d / "missing"));
}

TEST(FileInfo, ListingFiltersAndOrders) {
  sfs::path d = MakeScratchDir();
  for (const char* n : {"b.txt", "A.txt", "c", ".hid.txt", "a.TXT.bak"}) WriteFile(d / n, "");
  sfs::create_directories(d / "Sub.txt");
  std::error_code ec;
  auto names = [](const std::vector<fs::ListEntry>& l) {
    std::vector<std::string> v;
    for (const auto& e : l) v.push_back(e.name);
    return v;
  };
  // The hidden .hid.txt and the folder Sub.txt both fit the pattern but stay out: one needs the
  // extra flag, the other a different kind.
  EXPECT_EQ(names(fs::List(d, "*.txt", fs::ListKind::Files, ec)), (std::vector<std::string>{"A.txt", "b.txt"}));
  EXPECT_EQ(names(fs::List(d, "*.*", fs::ListKind::Files, ec)),
            (std::vector<std::string>{"A.txt", "a.TXT.bak", "b.txt", "c"}));
  EXPECT_EQ(names(fs::List(d, "*", fs::ListKind::Folders, ec)), (std::vector<std::string>{"Sub.txt"}));
  // With the last argument true hidden entries count too: A.txt, b.txt, .hid.txt and the folder
  // Sub.txt make four.
  EXPECT_EQ(fs::List(d, "*.txt", fs::ListKind::All, ec, true).size(), 4u);
  auto all = fs::List(d, "*", fs::ListKind::All, ec);
  // In plain byte order the capital S would come before the lowercase names, so finding Sub.txt at
  // the end rules that order out.
  EXPECT_TRUE(all.back().attributes & fs::kAttrDirectory);
  fs::List(d / "missing", "*", fs::ListKind::All, ec);
  EXPECT_TRUE(ec);
}

TEST(FileInfo, CreationAndLastWriteTimes) {
  sfs::path d = MakeScratchDir();
  // Two seconds of slack, since a file's time stamp can be coarser than the system clock and fall
  // slightly before it.
  auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
  WriteFile(d / "f", "x");
  std::error_code ec;
  auto created = fs::CreationTime(d / "f", ec);
  auto written = fs::LastWriteTime(d / "f", ec);
  ASSERT_TRUE(created && written);
  EXPECT_GT(*created, before);
  EXPECT_LE(*created, *written + std::chrono::seconds(1));
  // A file stamped into the past keeps its creation time but reports the new write time.
  sfs::last_write_time(d / "f", sfs::file_time_type::clock::now() - std::chrono::hours(48));
  EXPECT_LT(*fs::LastWriteTime(d / "f", ec), before);
  EXPECT_FALSE(fs::CreationTime(d / "missing", ec));
  EXPECT_TRUE(ec);
}

TEST(FileInfo, ExeViewOfNativePrograms) {
  sfs::path d = MakeScratchDir();
  WriteFile(d / "risbatch", "#!/bin/true\n");
  sfs::permissions(d / "risbatch", sfs::perms::owner_all);
  WriteFile(d / "notes", "");  // not executable
  WriteFile(d / "tool.sh", "");
  sfs::permissions(d / "tool.sh", sfs::perms::owner_all);
  // Only an executable file without an extension counts as a native program, so tool.sh keeps its
  // name despite its mode.
  EXPECT_TRUE(fs::IsNativeExecutable(d / "risbatch"));
  EXPECT_FALSE(fs::IsNativeExecutable(d / "tool.sh"));
  EXPECT_EQ(fs::WindowsFileName(d / "risbatch"), "risbatch.exe");
  EXPECT_EQ(fs::WindowsFileName(d / "notes"), "notes");
  EXPECT_EQ(fs::ResolveExeView(d / "RISBATCH.EXE"), d / "risbatch");
  // Since notes is not executable, the path comes back unchanged instead of resolving to it.
  EXPECT_EQ(fs::ResolveExeView(d / "notes.exe"), d / "notes.exe");
  std::error_code ec;
  auto l = fs::List(d, "*.exe", fs::ListKind::Files, ec);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].name, "risbatch.exe");
  EXPECT_EQ(l[0].host, d / "risbatch");
  // Through a Windows path.
  sfs::path c = fs::ToHostPath("C:\\");
  WriteFile(c / "bin/spr", "");
  sfs::permissions(c / "bin/spr", sfs::perms::owner_all);
  // Both parts resolve without regard to case: BIN finds the folder bin, and Spr.exe finds the
  // program spr.
  EXPECT_EQ(fs::ToHostPath("C:\\BIN\\Spr.exe"), c / "bin/spr");
}

TEST(FileLock, WriterLockMakesFileInUse) {
  sfs::path d = MakeScratchDir();
  std::error_code ec;
  {
    fs::WriterLock lock(d / "out.txt", fs::WriterLock::Open::Truncate);
    ASSERT_TRUE(lock.Held());
    // The query comes from the process that holds the lock, so a lock must be visible to its own
    // process too.
    EXPECT_TRUE(fs::IsWriterLocked(d / "out.txt", ec));
    EXPECT_FALSE(ec);
    ASSERT_EQ(::write(lock.fd(), "abc", 3), 3);
  }
  EXPECT_FALSE(fs::IsWriterLocked(d / "out.txt", ec));
  EXPECT_EQ(qm::test::ReadFile(d / "out.txt"), "abc");
  // False alone does not mean the file is free: for a missing file only the error code tells the
  // difference.
  EXPECT_FALSE(fs::IsWriterLocked(d / "missing", ec));
  EXPECT_EQ(ec.value(), ENOENT);
}

TEST(FileLock, TryTakeNeverWaits) {
  sfs::path f = MakeScratchDir() / "run.lck";
  fs::WriterLock first = fs::WriterLock::TryTake(f);
  ASSERT_TRUE(first.Held());
  // Another descriptor, even of the same process, does not get it while the first holds it.
  EXPECT_FALSE(fs::WriterLock::TryTake(f).Held());
  first.Release();
  EXPECT_TRUE(fs::WriterLock::TryTake(f).Held());
  // The parent of this path is a file, so the lock file cannot be opened. That throws, whereas a
  // lock held elsewhere just returns an object that is not Held.
  EXPECT_THROW(fs::WriterLock::TryTake(f / "below"), Error);
}

TEST(FileLock, SecondWriterWaitsForTheFirst) {
  sfs::path f = MakeScratchDir() / "out.txt";
  pid_t child = ::fork();
  if (child == 0) {
    // The child takes the lock first and writes only after a pause, so a parent that failed to
    // wait would read an empty file.
    fs::WriterLock lock(f, fs::WriterLock::Open::Truncate);
    ::usleep(300 * 1000);
    ssize_t n = ::write(lock.fd(), "first", 5);
    ::_exit(n == 5 ? 0 : 1);
  }
  std::error_code ec;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits until the child really has the lock, otherwise the parent could get it first. The
  // deadline keeps a failed child from hanging the test.
  while (!fs::IsWriterLocked(f, ec) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    fs::WriterLock second(f);  // blocks until the child is done
    EXPECT_EQ(qm::test::ReadFile(f), "first");
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AtomicFile, ReplacementFlushesTheFolderToo) {
  sfs::path dir = MakeScratchDir("atomic");
  // The argument names a file whose folder is flushed; the file itself need not exist, but its
  // folder must.
  EXPECT_EQ(qm::fs::SyncFolderOf(dir / "any.txt"), 0);
  EXPECT_EQ(qm::fs::SyncFolderOf(dir / "missing" / "any.txt"), ENOENT);
  ASSERT_TRUE(qm::fs::ReplaceFileAtomically(dir / "f.txt", "one", 0640));
  ASSERT_TRUE(qm::fs::ReplaceFileAtomically(dir / "f.txt", "two", 0640));
  EXPECT_EQ(qm::test::ReadFile(dir / "f.txt"), "two");
  EXPECT_EQ(std::distance(sfs::directory_iterator(dir), sfs::directory_iterator()), 1);  // no work file left
  EXPECT_FALSE(qm::fs::ReplaceFileAtomically(dir / "missing" / "f.txt", "x", 0640));
}

// The one host copy: content, mode and last-write time come along; a refused copy leaves the target
// as it was and no work file behind.
TEST(HostCopy, CopiesThroughAWorkFileAndRefusesWithoutTouchingTheTarget) {
  const sfs::path dir = MakeScratchDir("hostcopy");
  const sfs::path src = dir / "a.bin", dst = dir / "b.bin";
  // The explicit length keeps the embedded zero byte; built from the bare literal, the string
  // would end after "x".
  WriteFile(src, std::string("x\0y", 3));
  ::chmod(src.c_str(), 0640);
  // An old stamp makes a copy that merely got the current time stand out.
  const auto old = sfs::file_time_type::clock::now() - std::chrono::hours(30);
  sfs::last_write_time(src, old);
  fs::CopyFile(src, dst);
  EXPECT_EQ(test::ReadFile(dst), std::string("x\0y", 3));
  EXPECT_EQ(sfs::status(dst).permissions() & sfs::perms::all, sfs::perms(0640));
  EXPECT_EQ(sfs::last_write_time(dst), old);

  WriteFile(dst, "old");
  std::error_code ec;
  fs::SetReadOnly(dst, true, ec);
  ASSERT_FALSE(ec);
  struct Refused {
    sfs::path src, dst;
  } refused[] = {{src, src}, {src, dst}, {dir, dir / "c"}, {src, dir / "missing" / "c"}, {dir / "none", dir / "d"}};
  for (const Refused& r : refused) EXPECT_THROW(fs::CopyFile(r.src, r.dst), Error) << r.src << " " << r.dst;
  EXPECT_EQ(test::ReadFile(dst), "old");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : sfs::directory_iterator(dir)) ++entries;
  // Just a.bin and b.bin remain, so none of the five refusals left a partial or temporary file.
  EXPECT_EQ(entries, 2u);
}

TEST(AtomicFile, RenameToNewNameNeverReplacesAFile) {
  sfs::path d = MakeScratchDir("renamenew");
  WriteFile(d / "a", "first");
  WriteFile(d / "taken", "kept");
  // A plain POSIX rename would silently replace the target, so both files are checked for their
  // old content afterwards.
  EXPECT_FALSE(fs::RenameToNewName(d / "a", d / "taken"));
  EXPECT_EQ(test::ReadFile(d / "taken"), "kept");
  EXPECT_EQ(test::ReadFile(d / "a"), "first");
  EXPECT_TRUE(fs::RenameToNewName(d / "a", d / "b"));
  EXPECT_FALSE(sfs::exists(d / "a"));
  EXPECT_EQ(test::ReadFile(d / "b"), "first");
}

TEST(AtomicFile, ReadAllReadsWholeFilesIntoAKeptBuffer) {
  const auto dir = qm::test::MakeScratchDir("readall");
  std::string big(200000, 'x');
  // The zero byte at the start and the different last byte expose a read that stops at a zero or
  // loses the tail.
  big[0] = '\0';
  big.back() = 'z';
  qm::test::WriteFile(dir / "big", big);
  qm::test::WriteFile(dir / "small", "ab\r\n");
  qm::test::WriteFile(dir / "empty", "");
  std::string bytes;
  EXPECT_EQ(qm::fs::ReadAll(dir / "big", bytes), 0);
  EXPECT_EQ(bytes, big);
  // The same buffer still holds 200000 bytes here, so the read must shrink it to the four of this
  // file.
  EXPECT_EQ(qm::fs::ReadAll(dir / "small", bytes), 0);
  EXPECT_EQ(bytes, "ab\r\n");
  EXPECT_EQ(qm::fs::ReadAll(dir / "empty", bytes), 0);
  EXPECT_EQ(bytes, "");
  bytes = "old";
  // A failed read empties the buffer as well, so a caller cannot take the previous file's bytes
  // for this one's.
  EXPECT_EQ(qm::fs::ReadAll(dir / "missing", bytes), ENOENT);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(qm::fs::ReadAll(dir, bytes), EISDIR);
}

TEST(AtomicFile, TheNewFileModeIsReadWithoutChangingTheUmaskOtherThreadsCreateWith) {
  const mode_t before = ::umask(022);
  // The expected mode is 0666 with the mask bits removed, for example 0666 without 027 gives 0640.
  for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {0, 0666}, {027, 0640}}) {
    ::umask(mask);
    EXPECT_EQ(fs::NewFileMode(), mode) << std::oct << mask;
  }
  ::umask(022);
  const sfs::path dir = MakeScratchDir("umask");
  std::atomic<bool> done{false};
  // The umask belongs to the whole process. Reading it by setting it and putting it back would
  // briefly change the mode of files created by the main thread, so this thread reads it in a
  // tight loop meanwhile.
  std::thread reader([&] {
    while (!done) fs::NewFileMode();
  });
  int open = 0;
  for (int i = 0; i < 3000; ++i) {
    const sfs::path f = dir / std::to_string(i);
    const int fd = ::open(f.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    // Under mask 022 a file asked for with 0666 gets 0644. A write bit for group or others
    // therefore means the mask was changed at the moment of creation.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 022) != 0) ++open;
    ::close(fd);
    ::unlink(f.c_str());
  }
  // Must be set before the join, since the reader loops until it sees it.
  done = true;
  reader.join();
  ::umask(before);
  EXPECT_EQ(open, 0) << "files created writable for others while the mode was read";
}
