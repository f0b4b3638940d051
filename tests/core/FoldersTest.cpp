/*
 * Runs the folder, file-text and temp-folder functions against a real scratch directory, and
 * checks both the disk and the error record read with StoredError(). The fixture gives one folder
 * in two spellings: dir is the host path used to prepare and inspect files, W() the Windows text
 * handed to the functions under test. Stored errors keep the message pattern and its value apart,
 * joined by "|||". The run-folder tests point the globals gSysTempDir and gTempDir into the
 * scratch directory and put the old values back at their end, because globals outlive a single
 * test.
 */
#include "core/Folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "platform/process/Process.h"
#include "platform/process/RunMark.h"
#include "platform/runtime/Pump.h"
#include "platform/ui/CommonDialog.h"
#include "tests/core/FileOperationsTestSupport.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;
using namespace qm;
using qm::test::kCleared;
using qm::test::Stored;
using qm::test::StoredError;
using qm::test::WriteFile;

namespace {

using Folders = qm::test::SiteFolderTest;

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(Folders, FindFileListsSubFoldersFirst) {
  // Names in mixed case, at several depths and with leading dots let one listing show the pattern
  // match, the order and what is left out.
  for (const char* f : {"a.txt", "B.TXT", "x.dat", "sub1/c.txt", "sub1/deep/d.txt", "Sub2/e.txt", ".hidden/h.txt",
                        ".h.txt", "sub1/deep/x.dat"})
    WriteFile(dir / f, "");
  const std::string s = W() + "\\";
  // A folder's subfolders are listed before its own files, at each depth: deep\d.txt precedes
  // sub1\c.txt, and the start folder's files come last. Case does not count in the order; a plain
  // byte sort would put Sub2 before sub1 and B.TXT before a.txt. The two dot entries, a hidden
  // folder and a hidden file, are left out.
  EXPECT_EQ(FindFile(W(), "*.txt", true),
            (Lines{s + "sub1\\deep\\d.txt", s + "sub1\\c.txt", s + "Sub2\\e.txt", s + "a.txt", s + "B.TXT"}));
  EXPECT_EQ(StoredError(), kCleared);
  // The start path may end in a backslash or not; the results carry exactly one separator either
  // way.
  EXPECT_EQ(FindFile(s, "*.txt", false), (Lines{s + "a.txt", s + "B.TXT"}));
  EXPECT_EQ(FindFile(W(), "*.DAT", false), FindFile(s, "*.dat", false));
  // No match gives an empty list without an error, while a missing start folder gives an empty
  // list with one. A caller can tell the two apart only by the stored error.
  EXPECT_TRUE(FindFile(s, "*.none", true).empty());
  EXPECT_EQ(StoredError(), kCleared);
  EXPECT_TRUE(FindFile(W("missing"), "*.*", true).empty());
  EXPECT_EQ(StoredError(), Own("FindFile", "Start path '%0%' not exists|||" + W("missing")));
}

TEST_F(Folders, FindFileSurvivesALinkedLoop) {
  WriteFile(dir / "a/f.txt", "");
  sfs::create_directory_symlink(dir, dir / "a/back");
  EXPECT_EQ(FindFile(W(), "*.txt", true), (Lines{W("a\\f.txt")}));
}

TEST_F(Folders, CreateFolder) {
  // All three levels are missing beforehand, so the call has to create the parents as well.
  EXPECT_TRUE(CreateFolderA(W("new\\deeper\\deepest")));
  EXPECT_EQ(StoredError(), kCleared);
  EXPECT_TRUE(sfs::is_directory(dir / "new/deeper/deepest"));
  // The existing folder is "new"; it is found under another case even where the host file system
  // tells the two apart. The error repeats the caller's spelling.
  EXPECT_FALSE(CreateFolderA(W("NEW")));
  EXPECT_EQ(StoredError(), Own("CreateFolderA", "Directory '%0%' exists already|||" + W("NEW")));
  EXPECT_FALSE(CreateFolderA("   "));
  EXPECT_EQ(StoredError(), Own("CreateFolderA", "Directory name not defined"));
  WriteFile(dir / "file", "");
  // A plain file stands where the parent folder should be, so the name passes the checks for blank
  // and existing names and fails only at the creation itself.
  EXPECT_FALSE(CreateFolderA(W("file\\sub")));
  EXPECT_EQ(StoredError(), Own("CreateFolderA", "Creating directory '%0%' failed|||" + W("file\\sub")));
}

TEST_F(Folders, DeleteFolder) {
  WriteFile(dir / "tree/a/b.txt", "x");
  WriteFile(dir / "tree/ro.txt", "x");
  // A read-only file in the tree must not stop the deletion.
  sfs::permissions(dir / "tree/ro.txt", sfs::perms::owner_write, sfs::perm_options::remove);
  // Both the other case and the trailing backslash have to resolve to the folder "tree".
  EXPECT_TRUE(DeleteFolderA(W("TREE\\")));
  EXPECT_EQ(StoredError(), kCleared);
  EXPECT_FALSE(sfs::exists(dir / "tree"));
  EXPECT_FALSE(DeleteFolderA(W("tree")));
  EXPECT_EQ(StoredError(), (Stored{76, "DeleteFolderA", "Path not found"}));

  // Roots and the run's environment are never deleted.
  std::string temp = fs::ToWindowsPath(qm::test::TempDir());
  // "\tmp\.." becomes the root only after the ".." is resolved, so the protection has to judge the
  // resolved folder and not the text it was given.
  for (std::string root :
       {std::string("C:\\"), std::string("\\tmp\\.."), temp, fs::ToWindowsPath(qm::test::TempRoot())}) {
    EXPECT_FALSE(DeleteFolderA(root)) << root;
    // Number 70 is "Permission denied", the number ReplaceInFile also stores for its refusals.
    EXPECT_EQ(StoredError().number, 70) << root;
  }
  EXPECT_TRUE(sfs::is_directory(dir));
  EXPECT_TRUE(sfs::is_directory(qm::test::TempDir()));

  WriteFile(dir / "shell/x.txt", "");
  // The second argument selects the shell's delete. It reports failure differently: the same
  // missing folder that stores error 76 without the flag stores the shell's code 2 here.
  EXPECT_TRUE(DeleteFolderA(W("shell"), true));
  EXPECT_FALSE(sfs::exists(dir / "shell"));
  EXPECT_FALSE(DeleteFolderA(W("shell"), true));
  EXPECT_EQ(StoredError(), Own("DeleteFolderA", "Error code: %0%|||2"));
}

TEST_F(Folders, DeleteFolderRemovesLinksNeverTheirTargets) {
  // The link targets get a scratch directory of their own, so they can be lost only by a deletion
  // that follows a link.
  const sfs::path outside = qm::test::MakeScratchDir("outside");
  WriteFile(outside / "keep.txt", "x");
  WriteFile(outside / "deep/keep.txt", "x");

  // The folder named is a link: the link goes, the folder it points to stays.
  sfs::create_directory_symlink(outside, dir / "linked");
  EXPECT_TRUE(DeleteFolderA(W("linked")));
  // symlink_status examines the link itself. A plain exists() follows it, so a leftover link whose
  // target had been deleted would count as gone.
  EXPECT_FALSE(sfs::exists(sfs::symlink_status(dir / "linked")));
  EXPECT_TRUE(sfs::exists(outside / "deep/keep.txt"));

  // Links inside a real folder are removed as links.
  WriteFile(dir / "tree/a.txt", "x");
  sfs::create_directory_symlink(outside, dir / "tree/to-dir");
  sfs::create_symlink(outside / "keep.txt", dir / "tree/to-file");
  // A link one level further down checks that the recursion treats links as the top level does.
  sfs::create_directories(dir / "tree/sub");
  sfs::create_directory_symlink(outside / "deep", dir / "tree/sub/to-deep");
  EXPECT_TRUE(DeleteFolderA(W("tree")));
  EXPECT_FALSE(sfs::exists(dir / "tree"));
  EXPECT_TRUE(sfs::exists(outside / "keep.txt"));
  EXPECT_TRUE(sfs::exists(outside / "deep/keep.txt"));

  // The same through the shell's delete.
  sfs::create_directory_symlink(outside, dir / "shell-link");
  EXPECT_TRUE(DeleteFolderA(W("shell-link"), true));
  EXPECT_FALSE(sfs::exists(sfs::symlink_status(dir / "shell-link")));
  EXPECT_TRUE(sfs::exists(outside / "deep/keep.txt"));
}

TEST_F(Folders, FolderWritable) {
  EXPECT_TRUE(IsFolderWritable(W()));
  EXPECT_EQ(StoredError(), kCleared);
  // Whatever the check does to find out, it must leave nothing behind in the folder; the refused
  // folder below is held to the same rule.
  EXPECT_TRUE(sfs::is_empty(dir));
  EXPECT_FALSE(IsFolderWritable(W("missing")));
  EXPECT_EQ(StoredError(), Own("IsFolderWritable", "Directory '%0%' not exists|||" + W("missing")));
  sfs::create_directories(dir / "ro");
  // Only the owner's write bit goes, so the folder can still be found and listed. The error must
  // therefore be the refused write and not the missing folder.
  sfs::permissions(dir / "ro", sfs::perms::owner_write, sfs::perm_options::remove);
  EXPECT_FALSE(IsFolderWritable(W("ro")));
  EXPECT_EQ(StoredError(), Own("IsFolderWritable", "Directory '%0%': write permission denied|||" + W("ro")));
  EXPECT_TRUE(sfs::is_empty(dir / "ro"));
}

TEST_F(Folders, BrowseForFolderThroughTheSeam) {
  std::vector<std::string> starts;
  std::optional<std::string> answer;
  // The handler plays the user: it notes the start folder it was offered and returns the current
  // answer, where an empty optional means the dialog was cancelled. It holds references to the two
  // locals above, so it must be removed before they go out of scope.
  ui::SetCommonDialogHandler([&](const ui::CommonDialogRequest& r) {
    EXPECT_EQ(r.kind, ui::DialogKind::Folder);
    EXPECT_EQ(r.title, "Pick");
    starts.push_back(r.initDir);
    ui::CommonDialogAnswer a;
    a.ok = answer.has_value();
    a.fileName = answer.value_or("");
    return a;
  });
  // A root already ends in a backslash and gets no second one; "C:\Data" below gains one, so
  // callers can append a file name directly.
  answer = "C:\\";
  EXPECT_EQ(BrowseForFolder("Pick", "  C:\\Start  "), "C:\\");
  answer = "C:\\Data";
  EXPECT_EQ(BrowseForFolder("Pick", ""), "C:\\Data\\");
  // An answer in host spelling has to come back as a Windows path.
  answer = (dir / "sub").string();  // a host folder
  EXPECT_EQ(BrowseForFolder("Pick", ""), W("sub\\"));
  answer.reset();
  EXPECT_EQ(BrowseForFolder("Pick", " "), "");
  // The first call's start folder is trimmed and then remembered: the three later calls pass an
  // empty or blank start and are offered C:\Start again, not the folder picked in between.
  EXPECT_EQ(starts, (Lines(4, "C:\\Start")));
  // Batch mode answers with an empty text and asks nobody, so starts stays at four entries and
  // C:\Other does not reach the handler. The flag is global and has to be cleared again for later
  // tests.
  BatchMode = true;
  EXPECT_EQ(BrowseForFolder("Pick", "C:\\Other"), "");
  BatchMode = false;
  EXPECT_EQ(starts.size(), 4u);
  EXPECT_EQ(StoredError(), kCleared);
  ui::SetCommonDialogHandler({});
}

TEST_F(Folders, ReadWholeFiles) {
  // The bytes E9 and 80 are é and € in Windows-1252; the function returns them as UTF-8. The name
  // is again given in another case than on disk.
  WriteFile(dir / "ansi.txt", "caf\xE9 \x80");
  EXPECT_EQ(ReadFile2String(W("ANSI.txt")), "café €");
  // A line break at the end yields one more, empty, line: three broken lines give four entries,
  // while "a\nb" gives two. An empty file gives no lines at all rather than one empty line. Both
  // kinds of line break split.
  struct {
    const char* bytes;
    Lines lines;
  } cases[] = {
      {"a\r\nb\r\nc\r\n", {"a", "b", "c", ""}},
      {"a\nb\nc\n", {"a", "b", "c", ""}},
      {"a\nb", {"a", "b"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "lines.txt", c.bytes);
    EXPECT_EQ(ReadFile2Array(W("lines.txt")), c.lines) << c.bytes;
    EXPECT_EQ(StoredError(), kCleared);
  }
  EXPECT_EQ(ReadFile2String(W("missing")), "");
  EXPECT_EQ(StoredError(), Own("ReadFile2String", "File '%0%' not exists|||" + W("missing")));
  EXPECT_TRUE(ReadFile2Array(W("missing")).empty());
  // The error passes through two functions, and the source names both, the outer one first.
  EXPECT_EQ(StoredError(), Own("ReadFile2Array: ReadFile2String", "File '%0%' not exists|||" + W("missing")));
}

TEST_F(Folders, ReplaceInFilePairsAndCases) {
  const std::string text = "Alpha beta ALPHA\r\nalpha Gamma caf\xC9\r\n";
  // Pairs are applied one after the other to the whole text. With alpha to b and then B to [B],
  // "Alpha beta ALPHA" first becomes "b beta b" and then "[B] [B]eta [B]"; the B just inserted is
  // not replaced again. A find text without a partner, as "beta" in the third case, leaves its
  // hits alone instead of deleting them. A blank find text changes nothing. The last case matches
  // and writes letters beyond ASCII as single Windows-1252 bytes.
  struct {
    Lines find, repl;
    std::string want;
  } cases[] = {
      {{"ALPHA"}, {"x"}, "x beta x\r\nx Gamma caf\xC9\r\n"},
      {{"  "}, {"x"}, text},
      {{"alpha", "beta"}, {"b"}, "b beta b\r\nb Gamma caf\xC9\r\n"},
      {{"alpha", "B"}, {"b", "[B]"}, "[B] [B]eta [B]\r\n[B] Gamma caf\xC9\r\n"},
      {{"CAFÉ"}, {"thé"}, "Alpha beta ALPHA\r\nalpha Gamma th\xE9\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "f.txt", text);
    // Each case starts from a fresh text with mode 640, which must survive the rewrite; a newly
    // created file would commonly get another mode.
    sfs::permissions(dir / "f.txt", sfs::perms::owner_read | sfs::perms::owner_write | sfs::perms::group_read);
    ReplaceInFile(W("F.TXT"), c.find, c.repl);
    EXPECT_EQ(StoredError(), kCleared);
    EXPECT_EQ(qm::test::ReadFile(dir / "f.txt"), c.want) << c.find[0];
    EXPECT_EQ(sfs::status(dir / "f.txt").permissions(),
              sfs::perms::owner_read | sfs::perms::owner_write | sfs::perms::group_read);
  }
  // The form for a single pair works on what the last case left, hence the th\xE9 in the expected
  // text.
  ReplaceInFile(W("f.txt"), "gamma", "delta");
  EXPECT_EQ(qm::test::ReadFile(dir / "f.txt"), "Alpha beta ALPHA\r\nalpha delta th\xE9\r\n");
  // A find text the file's code page cannot hold occurs nowhere in it: it must not turn into "?"
  // and hit the file's real question marks.
  WriteFile(dir / "q.txt", "Why? Ω?\r\n");
  // The first pair can match nothing, yet the second must still be applied: "Why" turns into
  // "How", and both question marks stay.
  ReplaceInFile(W("q.txt"), Lines{"Ω", "why"}, Lines{"!", "How"});
  EXPECT_EQ(StoredError(), kCleared);
  EXPECT_EQ(qm::test::ReadFile(dir / "q.txt"), "How? Ω?\r\n");
  // No hidden file may remain in the folder once the replacement is done.
  EXPECT_EQ(qm::test::HiddenFiles(dir), 0);
}

TEST_F(Folders, ReplaceInFileRefusalsChangeNothing) {
  ReplaceInFile(W("missing.txt"), "a", "b");
  EXPECT_EQ(StoredError(), Own("ReplaceInFile", "File '%0%' not exists|||" + W("missing.txt")));
  WriteFile(dir / "f.txt", "abc\n");
  // The folder itself stays writable, so putting a new file in place of the old one would succeed.
  // The refusal has to come from the file's own write bit.
  sfs::permissions(dir / "f.txt", sfs::perms::owner_write, sfs::perm_options::remove);
  ReplaceInFile(W("f.txt"), "a", "b");
  EXPECT_EQ(StoredError(), (Stored{70, "ReplaceInFile", "Permission denied"}));
  sfs::permissions(dir / "f.txt", sfs::perms::owner_write, sfs::perm_options::add);
  {
    // The lock lasts to the end of this block. The file is writable again by now, so error 70 can
    // come only from the lock.
    fs::WriterLock lock(dir / "f.txt");
    ReplaceInFile(W("f.txt"), "a", "b");
    EXPECT_EQ(StoredError(), (Stored{70, "ReplaceInFile", "Permission denied"}));
  }
  EXPECT_EQ(qm::test::ReadFile(dir / "f.txt"), "abc\n");
  EXPECT_EQ(qm::test::HiddenFiles(dir), 0);
}

// A 45 MB file, hits in every case and on both sides of each 20,000,000-byte block, against one
// case-insensitive pass over the whole text.
TEST_F(Folders, ReplaceInFileAcrossBlocksEqualsOneWholePass) {
  static const char* kLines[] = {"needle at start and NEEDLE here\r\n", "no hit on this line at all\n",
                                 "x NeEdLe y nEEDLE\r\n", "tail needle"};
  std::string text;
  text.reserve(45'000'100);
  // The index runs over the first three lines only; the fourth is added once, as a tail without a
  // line break.
  for (size_t i = 0; text.size() < 45'000'000; ++i) text += kLines[i % 3];
  text += kLines[3];
  // With blocks of 20,000,000 bytes, a text of just over 45,000,000 has two block borders and a
  // remainder.
  ASSERT_GT(text.size(), 2 * kReplaceBlockSize);
  WriteFile(dir / "big.txt", text);

  // Upper-casing this ASCII text changes no length, so a position found in the copy is valid in
  // the original, from which the parts between hits are taken unchanged.
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string want;
  want.reserve(text.size());
  size_t pos = 0, hits = 0;
  // Each round copies the text before the hit, adds "pin" and moves on by 6, the length of
  // "needle". What follows the last hit is added after the loop.
  for (size_t h; (h = upper.find("NEEDLE", pos)) != std::string::npos; pos = h + 6, ++hits)
    want.append(text, pos, h - pos) += "pin";
  want.append(text, pos);

  int pumps = 0;
  // The handler counts in a local variable, so it is taken out right after the call.
  SetPumpHandler([&] { ++pumps; });
  ReplaceInFile(W("big.txt"), "needle", "pin");
  SetPumpHandler({});
  EXPECT_EQ(StoredError(), kCleared);
  // The three repeated lines take 33 + 27 + 19 = 79 bytes and hold four hits, so 45,000,000 bytes
  // hold about 2.28 million.
  EXPECT_GT(hits, 2'000'000u);
  std::string got = qm::test::ReadFile(dir / "big.txt");
  EXPECT_EQ(got.size(), want.size());
  // Compared as a truth value, because EXPECT_EQ would print both texts, about 38 MB each, when
  // they differ.
  EXPECT_TRUE(got == want);
  EXPECT_EQ(pumps, 4);  // two cut blocks, the rest up to the last break, the unbroken tail
  EXPECT_EQ(qm::test::HiddenFiles(dir), 0);
}

TEST_F(Folders, RunTempFolderRemovalOnlyTakesTheRunsOwnFolders) {
  const std::string savedSys = gSysTempDir, savedRun = gTempDir;
  const sfs::path temp = dir / "temp";
  sfs::create_directories(temp);
  // TEMP, the run's folder in it and a further folder in that are built as in a real run. The
  // folder "outside" comes from CreateTempDir too, but lies beside TEMP, so its origin alone must
  // not be enough to remove it.
  gSysTempDir = W("temp") + "\\";
  gTempDir = CreateTempDir(gSysTempDir) + "\\";
  const std::string inner = CreateTempDir(gTempDir);
  const std::string outside = CreateTempDir(W());
  sfs::create_directory_symlink(fs::ToHostPath(outside), fs::ToHostPath(gTempDir + "link"));
  EXPECT_FALSE(RemoveRunTempFolder(outside));            // not in the run's folder
  EXPECT_FALSE(RemoveRunTempFolder(gTempDir + "link"));  // a link into another folder
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(outside)));
  EXPECT_FALSE(RemoveRunTempFolder(gSysTempDir));
  EXPECT_TRUE(RemoveRunTempFolder(inner + "\\"));  // made inside the run's folder
  EXPECT_FALSE(sfs::exists(fs::ToHostPath(inner)));
  const std::string inner2 = gTempDir + "plain";  // not made by CreateTempDir
  sfs::create_directory(fs::ToHostPath(inner2));
  const std::string run = gTempDir;
  // With both globals equal, everything in TEMP lies in the "run's folder", so the place proves
  // nothing and a folder not made by CreateTempDir has to stay.
  gTempDir = gSysTempDir;  // a run folder that is TEMP itself protects everything below it
  EXPECT_FALSE(RemoveRunTempFolder(inner2));
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(inner2)));
  gTempDir = run;
  // This also takes inner2 and the link still lying in the folder, but stops at the folder: TEMP
  // itself stays.
  EXPECT_TRUE(RemoveRunTempFolder(gTempDir));  // the run's folder itself
  EXPECT_TRUE(sfs::exists(temp));
  gSysTempDir = savedSys;
  gTempDir = savedRun;
}

TEST_F(Folders, RunTempFolderRemovalTakesFoldersCreateTempDirMadeInsideTemp) {
  const std::string savedSys = gSysTempDir, savedRun = gTempDir;
  // Blanks, quotes and a %TEMP% in the name would be split or expanded on a command line; the
  // removal has to take the path literally.
  const sfs::path temp = dir / "te mp 'x' %TEMP%";
  sfs::create_directories(temp);
  gSysTempDir = W("te mp 'x' %TEMP%") + "\\";
  gTempDir = gSysTempDir;  // the usual run: no folder of its own
  const std::string stage = CreateTempDir(gSysTempDir);
  qm::test::WriteFile(fs::ToHostPath(stage) / "labelbld.log", "x");
  const sfs::path beside = temp / "beside.txt";
  qm::test::WriteFile(beside, "kept");
  const std::string byHand = gSysTempDir + "byhand";
  sfs::create_directory(fs::ToHostPath(byHand));
  // Two levels below TEMP, and both made by CreateTempDir.
  const std::string nested = CreateTempDir(CreateTempDir(gSysTempDir));
  const std::string outside = CreateTempDir(W());
  const std::string swapped = CreateTempDir(gSysTempDir);
  // The path was handed out by CreateTempDir but now leads elsewhere, so remembering the name is
  // not enough; the entry on disk must still be a real folder.
  sfs::remove(fs::ToHostPath(swapped));
  sfs::create_directory_symlink(fs::ToHostPath(outside), fs::ToHostPath(swapped));

  EXPECT_FALSE(RemoveRunTempFolder(byHand));   // not made by this run
  EXPECT_FALSE(RemoveRunTempFolder(outside));  // made by this run, but outside TEMP
  EXPECT_FALSE(RemoveRunTempFolder(swapped));  // replaced by a link since
  EXPECT_FALSE(RemoveRunTempFolder(gSysTempDir));
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(byHand)));
  EXPECT_TRUE(sfs::exists(fs::ToHostPath(outside)));
  // The trailing backslash must not hide that this is the folder CreateTempDir returned without
  // one.
  EXPECT_TRUE(RemoveRunTempFolder(stage + "\\"));
  EXPECT_FALSE(sfs::exists(fs::ToHostPath(stage)));
  EXPECT_FALSE(RemoveRunTempFolder(stage));  // once only
  EXPECT_TRUE(RemoveRunTempFolder(nested));
  EXPECT_FALSE(sfs::exists(fs::ToHostPath(nested)));
  EXPECT_EQ(qm::test::ReadFile(beside), "kept");
  gSysTempDir = savedSys;
  gTempDir = savedRun;
}

TEST_F(Folders, StaleRunFoldersOfEndedRunsGoAtStartAndLiveOnesStay) {
  const std::string savedSys = gSysTempDir, savedRun = gTempDir;
  sfs::create_directories(dir / "temp");
  gSysTempDir = W("temp") + "\\";
  gTempDir = gSysTempDir;
  // This run's folder, marked as the main windows mark theirs.
  const std::string own = CreateTempDir(gSysTempDir);
  MarkRunTempFolder(own);
  const sfs::path ownHost = fs::ToHostPath(own);
  // The mark in the folder reads back as the identity of the process that set it, which is what
  // keeps the folder from being taken as stale.
  EXPECT_EQ(process::RunFolderProcess(ownHost), process::ProcessIdentity(process::OwnPid()));

  // Runs as a killed program leaves them: an ended process, a reused id, a running process.
  process::StartInfo info;
  info.program = "/bin/sleep";
  info.args = {"30"};
  const process::Pid live = process::Start(info);
  info.args = {"0"};
  const process::Pid ended = process::Start(info);
  // Waiting also reaps the child, so its id no longer names a process.
  process::Wait(ended);
  // Builds a filled and marked folder. The name is taken relative to TEMP, so "../elsewhere" below
  // ends up beside it.
  auto marked = [&](const std::string& name, const std::string& mark) {
    sfs::create_directories(dir / "temp" / name / "pages");
    WriteFile(dir / "temp" / name / "pages" / "clash_id 1.pdf", "x");
    process::MarkRunFolder(dir / "temp" / name, mark);
    return dir / "temp" / name;
  };
  const sfs::path endedRun = marked("radENDED", std::to_string(ended) + ":1");
  // This process is running, but its identity is more than its id: with ":1" behind the id the
  // mark names some earlier process, and the folder counts as stale.
  const sfs::path reusedId = marked("radREUSED", std::to_string(process::OwnPid()) + ":1");
  const sfs::path liveRun = marked("radLIVE", process::ProcessIdentity(live));
  const sfs::path unmarked = dir / "temp" / "radPLAIN";
  sfs::create_directory(unmarked);
  // A link in TEMP to a stale run folder elsewhere: neither the link nor what it names goes.
  const sfs::path elsewhere = marked("../elsewhere", std::to_string(ended) + ":1");
  sfs::create_directory_symlink(elsewhere, dir / "temp" / "radLINK");
  // If this identity were empty, liveRun would carry an empty mark, and its survival would say
  // nothing about running processes.
  ASSERT_FALSE(process::ProcessIdentity(live).empty());

  // The two are endedRun and reusedId.
  EXPECT_EQ(RemoveStaleRunFolders(), 2);
  EXPECT_FALSE(sfs::exists(endedRun));
  EXPECT_FALSE(sfs::exists(reusedId));
  for (const sfs::path& kept : {liveRun, unmarked, ownHost, elsewhere}) EXPECT_TRUE(sfs::exists(kept)) << kept;
  EXPECT_TRUE(sfs::is_symlink(dir / "temp" / "radLINK"));
  process::Kill(live, 0);
  // Without the wait the process might not have ended yet when the second pass looks at it.
  process::Wait(live);
  // Once its process has ended, the next start takes it too.
  EXPECT_EQ(RemoveStaleRunFolders(), 1);
  EXPECT_FALSE(sfs::exists(liveRun));
  EXPECT_TRUE(sfs::exists(ownHost));
  gSysTempDir = savedSys;
  gTempDir = savedRun;
}

// A mark far larger than any the program writes is never read: the start neither waits for it nor
// holds it in memory, and leaves its folder.
TEST_F(Folders, AtStartAnOversizedMarkIsNotReadAndItsFolderStays) {
  const std::string savedSys = gSysTempDir, savedRun = gTempDir;
  sfs::create_directories(dir / "temp");
  gSysTempDir = W("temp") + "\\";
  gTempDir = gSysTempDir;
  // Beside it, the folder of an ended run (its id reused since).
  const sfs::path ended = dir / "temp" / "radENDED";
  sfs::create_directory(ended);
  process::MarkRunFolder(ended, std::to_string(process::OwnPid()) + ":1");
  const sfs::path huge = dir / "temp" / "radHUGE";
  sfs::create_directory(huge);
  // The mark is this file inside the run folder; it is written by hand here, to be stretched to 3
  // GiB on the next line.
  WriteFile(huge / ".quellmark-run", "");
  sfs::resize_file(huge / ".quellmark-run", 3ull << 30);  // sparse: no room on disk

  const auto start = std::chrono::steady_clock::now();
  // The count of one shows that the pass goes on past the folder it leaves and still removes the
  // stale one.
  EXPECT_EQ(RemoveStaleRunFolders(), 1);
  // Reading the mark took tens of seconds; a busy machine takes milliseconds for the two folders.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(sfs::exists(ended));
  EXPECT_TRUE(sfs::exists(huge / ".quellmark-run"));
  EXPECT_FALSE(RemoveRunTempFolder(huge.string()));
  EXPECT_TRUE(sfs::exists(huge));
  gSysTempDir = savedSys;
  gTempDir = savedRun;
}

TEST_F(Folders, AtStartACopiedOrMovedRunFolderStaysWhileTheEndedRunsOwnGoes) {
  const std::string savedSys = gSysTempDir, savedRun = gTempDir;
  sfs::create_directories(dir / "temp");
  gSysTempDir = W("temp") + "\\";
  gTempDir = gSysTempDir;
  // Two runs that made and marked their folders, then ended.
  ASSERT_EQ(qm::test::RunInChildren(2, [&](int) {
              // The marks come from real processes, not from texts put together by hand, so they
              // fit their folders as those of a real run do.
              MarkRunTempFolder(CreateTempDir(gSysTempDir));
              return true;
            }),
            0);
  std::vector<sfs::path> made;
  for (const auto& e : sfs::directory_iterator(dir / "temp")) made.push_back(e.path());
  ASSERT_EQ(made.size(), 2u);
  // The order of a directory listing is not fixed, but both folders were made alike, so it does
  // not matter which gets which part.
  const sfs::path own = made[0], moved = made[1];
  WriteFile(own / "notes.txt", "the run's");
  // The user's copy of one, with notes of their own, and the other moved to a name of the user's.
  const sfs::path copy = dir / "temp" / "my copy";
  process::StartInfo cp;
  cp.program = "/bin/cp";
  // The copy includes the mark file, so it names the same ended run as the original. The mark's
  // process alone therefore cannot decide; the mark must also belong to the folder it lies in.
  cp.args = {"-a", own.string(), copy.string()};
  ASSERT_EQ(process::Wait(process::Start(cp)), 0);
  WriteFile(copy / "notes.txt", "the user's");
  const sfs::path renamed = dir / "temp" / "kept by me";
  sfs::rename(moved, renamed);

  EXPECT_EQ(RemoveStaleRunFolders(), 1);
  EXPECT_FALSE(sfs::exists(own));
  EXPECT_EQ(qm::test::ReadFile(copy / "notes.txt"), "the user's");
  EXPECT_TRUE(sfs::exists(copy / ".quellmark-run"));
  EXPECT_TRUE(sfs::exists(renamed / ".quellmark-run"));
  // Neither folder was made by this process, so the direct removal refuses them as well.
  EXPECT_FALSE(RemoveRunTempFolder(copy.string()));
  EXPECT_FALSE(RemoveRunTempFolder(renamed.string()));
  EXPECT_TRUE(sfs::exists(copy));
  EXPECT_TRUE(sfs::exists(renamed));
  gSysTempDir = savedSys;
  gTempDir = savedRun;
}
