/*
 * Exercises the file operations on real files in a folder of its own for each test, passing
 * Windows paths while preparing and inspecting the files through host paths. Results are checked
 * in pairs, the return value and then the stored error, because a false or zero alone does not say
 * why. Files in use are simulated with a writer lock, held either by the test itself or by a
 * second process. Names are often passed in a different case than on disk, since lookups must
 * ignore it.
 */
#include "core/FileOperations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

#include "core/FileOperationModule.h"
#include "platform/fs/FileInfo.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Pump.h"
#include "tests/core/FileOperationsTestSupport.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using namespace qm;
using qm::test::kCleared;
using qm::test::Stored;
using qm::test::StoredError;
using qm::test::WriteFile;

namespace {

using FileOps = qm::test::SiteFolderTest;

using Clock = std::chrono::steady_clock;
// The steady clock does not jump when the system time is set, so the measured waits stay
// meaningful.
long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace

TEST_F(FileOps, ExistenceOfFilesFoldersDrivesAndPrograms) {
  WriteFile(dir / "Data.TXT", "x");
  sfs::create_directories(dir / "Sub");
  WriteFile(dir / "risbatch", "");
  // The file is made executable because the cases below look for it as "risbatch.exe", a name that
  // does not exist on the host.
  sfs::permissions(dir / "risbatch", sfs::perms::owner_all);
  struct {
    std::string path;
    int kind;
    bool want;
  } cases[] = {
      {W("data.txt"), 0, true},
      {W("DATA.txt"), 1, false},
      {W("sub"), 0, false},
      {W("SUB"), 1, true},
      {W("sub\\"), 1, true},
      {W("none"), 0, false},
      {"C:", 2, true},
      {"C:\\", 2, true},
      {"Z:", 2, false},
      {W("risbatch.exe"), 0, true},
      {W("RISBATCH.EXE"), 0, true},
      {W("data.txt"), 5, false},
      {"", 0, false},
  };
  // Kind 0 asks for a file, 1 for a folder and 2 for a drive; an unknown kind such as 5 gives
  // false. Not finding something is an answer and no error, so the record must be clear after each
  // case.
  for (const auto& c : cases) {
    EXPECT_EQ(IsFileExists(c.path, c.kind), c.want) << c.path << " kind " << c.kind;
    EXPECT_EQ(StoredError(), kCleared);
  }
}

TEST_F(FileOps, ReadOnlyIsTheMissingOwnerWriteBit) {
  WriteFile(dir / "ro.txt", "x");
  EXPECT_FALSE(IsFileReadOnly(W("ro.txt")));
  sfs::permissions(dir / "ro.txt", sfs::perms::owner_write, sfs::perm_options::remove);
  EXPECT_TRUE(IsFileReadOnly(W("RO.txt")));
  EXPECT_FALSE(IsFileReadOnly(W("missing.txt")));
  EXPECT_EQ(StoredError(), kCleared);
}

TEST_F(FileOps, DeleteFile) {
  // The goal is that the file is gone, so a blank name or a missing file counts as success.
  for (const char* blank : {"", "   "}) {
    EXPECT_TRUE(DeleteFileA(blank));
    EXPECT_EQ(StoredError(), kCleared);
  }
  EXPECT_TRUE(DeleteFileA(W("missing.txt")));
  EXPECT_EQ(StoredError(), kCleared);

  // A read-only file is deleted too (forced), with or without the shell.
  for (bool shell : {false, true}) {
    WriteFile(dir / "ro.txt", "x");
    sfs::permissions(dir / "ro.txt", sfs::perms::owner_read);
    EXPECT_TRUE(DeleteFileA(W("RO.TXT"), shell)) << shell;
    EXPECT_FALSE(sfs::exists(dir / "ro.txt")) << shell;
    EXPECT_EQ(StoredError(), kCleared) << shell;
  }

  // A file a writer holds cannot be deleted.
  fs::WriterLock lock(dir / "busy.txt");
  EXPECT_FALSE(DeleteFileA(W("busy.txt")));
  EXPECT_EQ(StoredError(), (Stored{70, "DeleteFileA", "Permission denied"}));
  EXPECT_TRUE(sfs::exists(dir / "busy.txt"));
  // The same obstacle is reported differently by route: 70 "Permission denied" directly, but an
  // own error naming the file through the shell.
  EXPECT_FALSE(DeleteFileA(W("busy.txt"), true));
  EXPECT_EQ(StoredError(), Own("DeleteFileA", "File '%0%' already in use|||" + W("busy.txt")));
  lock.Release();
  EXPECT_TRUE(DeleteFileA(W("busy.txt"), true));
  EXPECT_FALSE(sfs::exists(dir / "busy.txt"));
}

TEST_F(FileOps, CopyReplacesTheDestinationWhole) {
  WriteFile(dir / "src.txt", "new content");
  WriteFile(dir / "dst.txt", "old");
  // The source is dated five hours back so that a copy stamped with the current time would differ
  // from it; the equal times below show that the stamp is copied.
  sfs::last_write_time(dir / "src.txt", sfs::last_write_time(dir / "src.txt") - std::chrono::hours(5));
  EXPECT_TRUE(CopyFileA(W("SRC.txt"), W("dst.TXT")));
  EXPECT_EQ(StoredError(), kCleared);
  EXPECT_EQ(qm::test::ReadFile(dir / "dst.txt"), "new content");
  EXPECT_EQ(sfs::last_write_time(dir / "dst.txt"), sfs::last_write_time(dir / "src.txt"));
  // Hidden names would be work files of the copy; none may remain, neither after success nor after
  // the failures further down.
  EXPECT_EQ(qm::test::HiddenFiles(dir), 0);

  EXPECT_FALSE(CopyFileA(W("missing.txt"), W("dst.txt")));
  EXPECT_EQ(StoredError(), Own("CopyFileA", "File '%0%' not exists|||" + W("missing.txt")));

  // Windows refuses to overwrite a read-only file, a file in use, the source itself, a folder.
  sfs::permissions(dir / "dst.txt", sfs::perms::owner_write, sfs::perm_options::remove);
  EXPECT_FALSE(CopyFileA(W("src.txt"), W("dst.txt")));
  EXPECT_EQ(StoredError(), (Stored{70, "CopyFileA", "Permission denied"}));
  sfs::create_directories(dir / "folder");
  for (const char* target : {"src.txt", "folder"}) {
    EXPECT_FALSE(CopyFileA(W("src.txt"), W(target)));
    EXPECT_EQ(StoredError().number, 70) << target;
  }
  // A missing target folder is told apart from a refused target: 76 here, 70 in the cases above.
  EXPECT_FALSE(CopyFileA(W("src.txt"), W("nofolder\\x.txt")));
  EXPECT_EQ(StoredError(), (Stored{76, "CopyFileA", "Path not found"}));
  EXPECT_EQ(qm::test::HiddenFiles(dir), 0);
  EXPECT_EQ(qm::test::ReadFile(dir / "src.txt"), "new content");
}

TEST_F(FileOps, CopyAndMoveWithInUseCheckAndThroughTheShell) {
  WriteFile(dir / "src.txt", "s");
  {
    fs::WriterLock lock(dir / "src.txt");
    bool check = true;
    // The fourth argument asks for the in-use check first. Its error comes from
    // IsFileAlreadyInUse, so that name shows up in the source after the caller's.
    EXPECT_FALSE(CopyFileA(W("src.txt"), W("dst.txt"), false, check));
    EXPECT_EQ(StoredError(),
              (Stored{70, "CopyFileA: IsFileAlreadyInUse", "File '%0%' is already in use|||" + W("src.txt")}));
    EXPECT_FALSE(MoveFileA(W("src.txt"), W("dst.txt"), false, check));
    EXPECT_EQ(StoredError().source, "MoveFileA: IsFileAlreadyInUse");
    EXPECT_FALSE(sfs::exists(dir / "dst.txt"));
  }
  // A destination that does not exist yet is not "in use".
  EXPECT_TRUE(CopyFileA(W("src.txt"), W("dst.txt"), false, true));
  EXPECT_TRUE(CopyFileA(W("src.txt"), W("shell.txt"), true));
  EXPECT_EQ(qm::test::ReadFile(dir / "shell.txt"), "s");
  sfs::permissions(dir / "shell.txt", sfs::perms::owner_write, sfs::perm_options::remove);
  // Through the shell a read-only target gives an own error carrying the code 5, not the 70 of the
  // direct copy.
  EXPECT_FALSE(CopyFileA(W("src.txt"), W("shell.txt"), true));
  EXPECT_EQ(StoredError(), Own("CopyFileA", "Error code: %0%|||5"));
  EXPECT_TRUE(MoveFileA(W("dst.txt"), W("moved.txt"), true));
  EXPECT_FALSE(sfs::exists(dir / "dst.txt"));
  EXPECT_TRUE(sfs::exists(dir / "moved.txt"));
}

TEST_F(FileOps, MoveOfAReadOnlySourceLeavesBothAndFails) {
  WriteFile(dir / "a.txt", "A");
  EXPECT_TRUE(MoveFileA(W("a.txt"), W("b.txt")));
  EXPECT_FALSE(sfs::exists(dir / "a.txt"));
  EXPECT_EQ(qm::test::ReadFile(dir / "b.txt"), "A");

  sfs::permissions(dir / "b.txt", sfs::perms::owner_write, sfs::perm_options::remove);
  // The move fails only after the copy was made: the read-only source can't be removed, so b.txt
  // stays and c.txt already holds its content. Callers can't take a failed move as nothing having
  // happened.
  EXPECT_FALSE(MoveFileA(W("b.txt"), W("c.txt")));
  EXPECT_EQ(StoredError(), (Stored{70, "MoveFileA", "Permission denied"}));
  EXPECT_TRUE(sfs::exists(dir / "b.txt"));
  EXPECT_EQ(qm::test::ReadFile(dir / "c.txt"), "A");

  EXPECT_FALSE(MoveFileA(W("none.txt"), W("c.txt")));
  EXPECT_EQ(StoredError(), Own("MoveFileA", "File '%0%' not exists|||" + W("none.txt")));
}

TEST_F(FileOps, SizesAndDates) {
  WriteFile(dir / "empty", "");
  WriteFile(dir / "five", "12345");
  EXPECT_EQ(GetFileSize(W("EMPTY")), 0.0f);
  EXPECT_EQ(StoredError(), kCleared);
  EXPECT_EQ(GetFileSize(W("five")), 5.0f);
  // The size is 0 for an empty and for a missing file alike; only the stored error separates them.
  EXPECT_EQ(GetFileSize(W("missing")), 0.0f);
  EXPECT_EQ(StoredError(), Own("GetFileSize", "File '%0%' not exists|||" + W("missing")));

  double now = Now();
  double modified = GetFileLastModifiedDate(W("five"));
  double created = GetFileDateCreated(W("five"));
  // Dates count in days, so 5.0 / 86400 is a tolerance of five seconds, and the 48 hours below
  // appear as 2.
  EXPECT_NEAR(modified, now, 5.0 / 86400);
  EXPECT_NEAR(created, now, 5.0 / 86400);
  // A file stamped two days back keeps its creation time.
  sfs::last_write_time(dir / "five", sfs::last_write_time(dir / "five") - std::chrono::hours(48));
  EXPECT_NEAR(GetFileLastModifiedDate(W("five")), now - 2, 5.0 / 86400);
  EXPECT_NEAR(GetFileDateCreated(W("five")), now, 5.0 / 86400);

  for (auto fn : {GetFileLastModifiedDate, GetFileDateCreated}) {
    // This path is the test's folder itself; it exists, but the date functions accept files only
    // and report 53, as for a missing one.
    EXPECT_EQ(fn("C:\\" + name), 0.0);
    EXPECT_EQ(StoredError().number, 53);
    EXPECT_EQ(fn(W("missing")), 0.0);
    EXPECT_EQ(StoredError().number, 53);
  }
  EXPECT_EQ(StoredError().source, "GetFileDateCreated");
}

TEST_F(FileOps, InUseFollowsTheWriterLock) {
  WriteFile(dir / "f.txt", "x");
  EXPECT_FALSE(IsFileAlreadyInUse(W("f.txt")));
  EXPECT_EQ(StoredError(), kCleared);
  {
    // The destructor waits for the other process to end, so its lock is gone before the test takes
    // its own.
    qm::test::LockingWriter writer(dir / "f.txt", 0);  // another process, lock released at its end
  }
  fs::WriterLock lock(dir / "f.txt");
  EXPECT_TRUE(IsFileAlreadyInUse(W("F.TXT")));
  // The message repeats the path as the caller wrote it, not as it is spelled on disk.
  EXPECT_EQ(StoredError(), (Stored{70, "IsFileAlreadyInUse", "File '%0%' is already in use|||" + W("F.TXT")}));
  EXPECT_FALSE(IsFileReady(W("f.txt")));
  lock.Release();
  EXPECT_TRUE(IsFileReady(W("f.txt")));
  EXPECT_EQ(StoredError(), kCleared);

  // False here does not mean the file can be used: the stored error says it is missing, and
  // IsFileReady is false for it too.
  EXPECT_FALSE(IsFileAlreadyInUse(W("missing.txt")));
  EXPECT_EQ(StoredError(), Own("IsFileAlreadyInUse", "File '%0%' not exists|||" + W("missing.txt")));
  EXPECT_FALSE(IsFileReady(W("missing.txt")));
}

TEST_F(FileOps, WaitForAFileAnotherProcessWrites) {
  int pumps = 0;
  // The handler refers to a local counter, so it has to be removed before the test returns.
  SetPumpHandler([&] { ++pumps; });
  WriteFile(dir / "ready.txt", "x");
  auto t0 = Clock::now();
  EXPECT_TRUE(IsFileExistsA(W("ready.txt")));
  EXPECT_LT(MsSince(t0), 5000);  // no wait (pumps stays 0); the bound only catches a hang
  EXPECT_EQ(pumps, 0);

  // The constructor returns once the lock is taken, so out.txt already exists but is still empty.
  // IsFileExistsA therefore has to wait for the lock to be released, not just for the name to
  // appear.
  qm::test::LockingWriter writer(dir / "out.txt", 2000, "complete");
  t0 = Clock::now();
  EXPECT_TRUE(IsFileExistsA(W("OUT.TXT")));
  auto waited = MsSince(t0);
  // The bound lies below the 2000 ms hold because the writer starts counting before the clock is
  // read here.
  EXPECT_GE(waited, 1500);
  EXPECT_LT(waited, 60000);  // ends with the writer, not at the two-minute limit
  EXPECT_EQ(StoredError(), kCleared);
  EXPECT_EQ(qm::test::ReadFile(dir / "out.txt"), "complete");
  // The wait has to keep pumping, or the program's interface would stand still for its whole
  // length.
  EXPECT_GT(pumps, 10);
  EXPECT_EQ(writer.Wait(), 0);
  SetPumpHandler({});
}

TEST_F(FileOps, WaitGivesUpAtItsLimit) {
  // The limit is a global, shortened so the test need not sit through the usual two minutes, and
  // put back at the end for the tests that follow. The message must quote the limit in force, 300.
  gIsFileExistsATimeoutMs = 300;
  auto t0 = Clock::now();
  EXPECT_FALSE(IsFileExistsA(W("never.txt")));
  EXPECT_GE(MsSince(t0), 300);
  EXPECT_EQ(StoredError(),
            Own("IsFileExistsA", "Checking if file exists failed (timeout 300 milliseconds is reached)"));
  gIsFileExistsATimeoutMs = kIsFileExistsATimeoutMs;
}
