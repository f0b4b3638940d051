/*
 * Runs the log module against real files and compares paths, text, permissions and failure counts
 * with exact expectations, then checks the batch answers of MsgBoxW and the file version
 * functions. InitLOGFile picks the log, the two writers append to it, and GetLOGFilePath tells the
 * tests where to read the result. Log path, clock and failure count are process-wide: tests that
 * fix the clock clear it again, and failure counts are compared with a value taken earlier in the
 * same test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/FileOperationModule.h"
#include "core/LOGModule.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/ui/MessageBox.h"
#include "qm_version.h"
#include "tests/support/TestEnv.h"

using namespace qm;
namespace sfs = std::filesystem;

namespace {

// Takes a local calendar time, with tm_isdst = -1 leaving daylight saving to mktime. The extra 3
// ms lie below the log's resolution: 37 hundredths become 373 ms and must still print as ".37", so
// a stamp showing milliseconds would be noticed.
std::chrono::system_clock::time_point At(int y, int mo, int d, int h, int mi, int s, int centis = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(centis * 10 + 3);
}

// The lambda keeps its own copy of tp, so the log's time stands still until the clock is set
// again, even after the caller has returned.
void SetClock(std::chrono::system_clock::time_point tp) {
  SetLogClock([tp] { return tp; });
}

std::string LogFolder() { return fs::ToWindowsPath(test::TempDir()) + "\\Quellmark\\"; }

std::string ExeBase() { return sfs::read_symlink("/proc/self/exe").stem().string(); }

// Reads whichever log is current, so the same call returns another file's text once InitLOGFile
// has switched.
std::string LogText() { return test::ReadFile(fs::ToHostPath(GetLOGFilePath())); }

// Splits at CRLF. Text after the last CRLF is dropped, and a lone "\n" stays inside its line,
// where a comparison will show it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(text.substr(start, p - start));
  return lines;
}

}  // namespace

TEST(Log, LifeCycleOfARun) {
  SetClock(At(2024, 1, 2, 3, 4, 5));
  InitLOGFile("Quellmark test run", "", "");
  // With neither a project nor a file given, the name is built from the executable and the process
  // id.
  const std::string startup =
      LogFolder() + "2024-01-02_030405_" + ExeBase() + "_PID" + std::to_string(::getpid()) + ".log";
  ASSERT_EQ(GetLOGFilePath(), startup);
  struct stat st {};
  ASSERT_EQ(::stat((test::TempDir() / "Quellmark").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  WriteLOG("before any project");
  const std::string startupText = LogText();
  EXPECT_NE(startupText.find("Description:   Quellmark test run"), std::string::npos);

  // The first project takes over the start-up log: the file is renamed with the time of this call
  // (031000, not 030405) and its text carries on.
  SetClock(At(2024, 1, 2, 3, 10, 0));
  InitLOGFile("", "P100", "");
  EXPECT_EQ(GetLOGFilePath(), LogFolder() + "2024-01-02_031000_P100.log");
  EXPECT_FALSE(sfs::exists(fs::ToHostPath(startup)));
  EXPECT_EQ(LogText(), startupText);  // moved, no new header
  WriteLOG("in P100");
  const std::string p100 = LogText();

  // A log that already belongs to a project is not moved again. P100 must stay as it was, while
  // P200 gets a file and a header of its own.
  SetClock(At(2024, 1, 2, 3, 20, 0));
  InitLOGFile("", "P200", "");
  EXPECT_EQ(GetLOGFilePath(), LogFolder() + "2024-01-02_032000_P200.log");
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(LogFolder() + "2024-01-02_031000_P100.log")), p100);
  const std::string p200 = LogText();
  // rfind with position 0 can match at the start alone, which makes it a "starts with" test here
  // and below.
  EXPECT_EQ(p200.rfind(std::string(120, '*') + "\r\n", 0), 0u);  // a full header
  EXPECT_EQ(p200.find("Description"), std::string::npos);

  // The same name again: the old file is kept as .bak, the log starts anew.
  WriteLOG("first P200 line");
  const std::string before = LogText();
  // The clock still stands at 03:20:00, so the same file name results, and the new header equals
  // p200 down to its starting time.
  InitLOGFile("", "P200", "");
  EXPECT_EQ(test::ReadFile(fs::ToHostPath(GetLOGFilePath() + ".bak")), before);
  EXPECT_EQ(LogText(), p200);
  SetLogClock({});
}

// The environment names are chosen by length: 24 characters fill the name column exactly, 10 leave
// 14 blanks, and 30 spill over into the next column stop at 36.
TEST(Log, HeaderLayout) {
  test::ScopedEnv exact("ABCDEFGHIJKLMNOPQRSTUVWX", "value24");
  test::ScopedEnv ten("TEN_CHARSX", "a=b=c");
  test::ScopedEnv longName("A_NAME_OF_THIRTY_CHARACTERS_XY", "v30");
  test::ScopedEnv secret("DB_PASSWORD", "hunter2");
  test::ScopedEnv token("api_token", "tok-123");
  const std::string file = fs::ToWindowsPath(test::MakeScratchDir("log")) + "\\explicit.log";
  InitLOGFile("Description text", "", file);
  ASSERT_EQ(GetLOGFilePath(), file);
  const std::vector<std::string> lines = Lines(LogText());
  // Asserted rather than expected, because the indexing below would run past the end of a shorter
  // header.
  ASSERT_GT(lines.size(), 14u);
  EXPECT_EQ(lines[0], std::string(120, '*'));
  // The text up to the product name is 27 characters; 92 blanks and the closing star bring the
  // line to 120.
  EXPECT_EQ(lines[1], "*  Application:   Quellmark" + std::string(119 - 27, ' ') + "*");
  for (size_t i = 1; i <= 6; ++i) {
    EXPECT_EQ(lines[i].size(), 120u) << lines[i];
    EXPECT_EQ(lines[i].back(), '*');
  }
  EXPECT_EQ(lines[2].rfind("*  Path:          ", 0), 0u);
  EXPECT_NE(lines[2].find(ExeBase() + ".exe "), std::string::npos);
  EXPECT_EQ(lines[3].rfind("*  Version:       ", 0), 0u);
  // file_size follows the link, so this is the size of the running binary and not of the /proc
  // entry.
  EXPECT_EQ(lines[5].rfind("*  Size:          " + std::to_string(sfs::file_size("/proc/self/exe")) + " Bytes ", 0), 0u);
  EXPECT_EQ(lines[6].rfind("*  Description:   Description text ", 0), 0u);
  EXPECT_EQ(lines[7], std::string(120, '*'));
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9].rfind("Log starting at ", 0), 0u);
  // The title has 30 characters, so 45 stars on each side fill 120; the 28 characters of the
  // closing title need 46.
  EXPECT_EQ(lines[11], std::string(45, '*') + "Begin of environment variables" + std::string(45, '*'));
  const std::string text = LogText();
  EXPECT_NE(text.find("\r\nABCDEFGHIJKLMNOPQRSTUVWXvalue24\r\n"), std::string::npos);
  // Each "=" of the entry, not just the first, turns into the run of 14 blanks worked out from the
  // name's length.
  EXPECT_NE(text.find("\r\nTEN_CHARSX" + std::string(14, ' ') + "a" + std::string(14, ' ') + "b" +
                      std::string(14, ' ') + "c\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\nA_NAME_OF_THIRTY_CHARACTERS_XY      v30\r\n"), std::string::npos);
  // Values are masked by the variable's name, in either case of letters. The mask is eight stars
  // for a seven-character value, so it does not give the length away.
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("tok-123"), std::string::npos);
  EXPECT_NE(text.find("\r\nDB_PASSWORD" + std::string(13, ' ') + "********\r\n"), std::string::npos);
  EXPECT_NE(
      text.find("\r\n" + std::string(46, '*') + "End of environment variables" + std::string(46, '*') + "\r\n\r\n"),
      std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

TEST(Log, LinesAndCopiedFiles) {
  const std::string file = fs::ToWindowsPath(test::MakeScratchDir("log")) + "\\lines.log";
  InitLOGFile("", "", file);
  // What follows is compared from this offset, which keeps the header, with its machine-dependent
  // environment, out of the comparison.
  const size_t headerSize = LogText().size();
  SetClock(At(2024, 3, 5, 14, 5, 9, 37));
  // Blank and empty texts leave no line at all, not even a time stamp, while the indentation of a
  // text with content is kept.
  WriteLOG("   ");
  WriteLOG("");
  WriteLOG("  indented");
  // The log holds one byte per character, so the UTF-8 pairs come out as FC and DF. The literal is
  // split because "e" is a hex digit and would be read as part of the \x9F escape.
  WriteLOG(
      "Gr\xC3\xBC\xC3\x9F"
      "e");
  SetLogClock({});

  // Banners: a 23-character text (48 + 49 stars) and one beyond 120 characters (cut).
  sfs::path c = fs::ToHostPath("C:\\");
  // Both kinds of line end come out as CRLF, and the final "\n" yields one more, empty line before
  // the closing banner. A file without a final line end, as the next one, gets no such line.
  test::WriteFile(c / "ab.t", "l1\r\nl2\n");
  const std::string longName = "C:\\" + std::string(140, 'x') + ".txt";
  test::WriteFile(fs::ToHostPath("C:\\") / (std::string(140, 'x') + ".txt"), "only");
  test::WriteFile(c / "empty.txt", "");
  WriteLOGFileContent("C:\\ab.t");
  WriteLOGFileContent(longName);
  WriteLOGFileContent("C:\\empty.txt");
  WriteLOGFileContent("C:\\missing.txt");

  // The 97 stars left over halve to 48.5, which rounds to the even 48 on the left; the right side
  // takes the remaining 49.
  const std::string begin = std::string(48, '*') + "Begin of 'C:\\ab.t' file" + std::string(49, '*');
  const std::string end = std::string(50, '*') + "End of 'C:\\ab.t' file" + std::string(49, '*');  // 49.5 rounds to 50
  // The path alone has 147 characters, so the banner is cut within the run of x and has no stars.
  const std::string longBegin = ("Begin of '" + longName + "' file").substr(0, 120);
  const std::string longEnd = ("End of '" + longName + "' file").substr(0, 120);
  const std::string emptyBegin = "Begin of 'C:\\empty.txt' file";
  const std::string emptyEnd = "End of 'C:\\empty.txt' file";
  // The titles have 28 and 26 characters, so the halves, 46 and 47, are whole and integer division
  // needs no rounding. The missing file adds nothing after this block.
  const size_t eb = (120 - emptyBegin.size()) / 2, ee = (120 - emptyEnd.size()) / 2;
  EXPECT_EQ(LogText().substr(headerSize),
            "2024-03-05 14:05:09.37    indented\r\n"
            "2024-03-05 14:05:09.37  Gr\xFC\xDF"
            "e\r\n"
            "\r\n" +
                begin + "\r\nl1\r\nl2\r\n\r\n" + end + "\r\n\r\n" + "\r\n" + longBegin + "\r\nonly\r\n" + longEnd +
                "\r\n\r\n" + "\r\n" + std::string(eb, '*') + emptyBegin +
                std::string(120 - eb - emptyBegin.size(), '*') + "\r\n" + std::string(ee, '*') + emptyEnd +
                std::string(120 - ee - emptyEnd.size(), '*') + "\r\n\r\n");
}

// Has something to check just when no earlier test in the same process began a log, since a log
// once begun stays set.
TEST(Log, NothingIsWrittenWithoutALog) {
  // A process that never began a log: the writers do nothing and raise nothing.
  if (!GetLOGFilePath().empty()) GTEST_SKIP() << "a log was begun earlier in this process";
  WriteLOG("lost");
  WriteLOGFileContent("C:\\whatever.txt");
  EXPECT_EQ(GetLOGFilePath(), "");
}

// The server and share are folders below the site's "unc" folder. The trailing backslash of TEMP
// must not be doubled, nor the leading pair reduced to one.
TEST(Log, UncTempKeepsItsLeadingBackslashes) {
  sfs::create_directories(test::SiteDir() / "unc" / "srv" / "share" / "tmp");
  test::ScopedEnv temp("TEMP", "\\\\srv\\share\\tmp\\");
  SetClock(At(2024, 1, 2, 3, 4, 5));
  InitLOGFile("", "UNC1", "");
  SetLogClock({});
  EXPECT_EQ(GetLOGFilePath(), "\\\\srv\\share\\tmp\\Quellmark\\2024-01-02_030405_UNC1.log");
  EXPECT_TRUE(sfs::exists(test::SiteDir() / "unc/srv/share/tmp/Quellmark/2024-01-02_030405_UNC1.log"));
}

TEST(Log, AFolderOfAnotherUserOrALinkIsNotWrittenThrough) {
  // TEMP shared with other users: their Quellmark folder is not used, and a link planted in the
  // log's place is not followed.
  const sfs::path foreign = test::TempDir() / "Quellmark";
  sfs::create_directories(foreign);
  // Giving a folder away takes root rights, so the test stops here for an ordinary user. Mode 0777
  // then leaves ownership as the reason to refuse the folder, as writing to it would succeed.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(foreign.c_str(), 0777), 0);
  const sfs::path victim = test::MakeScratchDir("victim") / "victim.txt";
  test::WriteFile(victim, "keep");
  // The refused folder makes the log fall back to TEMP itself, so the link is planted there; the
  // fixed clock makes the name known beforehand.
  sfs::create_symlink(victim, test::TempDir() / "2024-01-02_030405_P300.log");
  SetClock(At(2024, 1, 2, 3, 4, 5));
  InitLOGFile("", "P300", "");
  WriteLOG("through the link?");
  SetLogClock({});
  EXPECT_EQ(GetLOGFilePath(), fs::ToWindowsPath(test::TempDir()) + "\\2024-01-02_030405_P300.log");
  EXPECT_EQ(test::ReadFile(victim), "keep");
  EXPECT_TRUE(sfs::is_empty(foreign));
}

TEST(Log, TheBackupFollowsNoLinkAtEitherEnd) {
  const sfs::path dir = test::MakeScratchDir("baklinks");
  const sfs::path victim = test::MakeScratchDir("bakvictim") / "victim.txt";
  test::WriteFile(victim, "keep");
  const std::string log = fs::ToWindowsPath(dir / "run.log");

  // A link at the ".bak" name is replaced, its target stays.
  test::WriteFile(dir / "run.log", "old log");
  sfs::create_symlink(victim, dir / "run.log.bak");
  InitLOGFile("", "", log);
  EXPECT_EQ(test::ReadFile(victim), "keep");
  EXPECT_FALSE(sfs::is_symlink(dir / "run.log.bak"));
  EXPECT_EQ(test::ReadFile(dir / "run.log.bak"), "old log");

  // A link in the log's place is not read into the backup.
  sfs::remove(dir / "run.log");
  // Both names are cleared so that a .bak found afterwards can only come from the second
  // InitLOGFile.
  sfs::remove(dir / "run.log.bak");
  sfs::create_symlink(victim, dir / "run.log");
  InitLOGFile("", "", log);
  EXPECT_FALSE(sfs::exists(dir / "run.log.bak"));
  EXPECT_EQ(test::ReadFile(victim), "keep");
}

namespace {

// A writable folder on another file system than `beside`, made for the test; empty when there is none.
sfs::path FolderOnAnotherFileSystem(const sfs::path& beside) {
  // Device numbers tell the file systems apart. A candidate that is missing, on the same device or
  // not writable is passed over, and the caller has to delete the folder it gets.
  struct stat here {};
  if (::stat(beside.c_str(), &here) != 0) return {};
  for (const sfs::path& base : {sfs::path("/dev/shm"), sfs::path("/tmp"), sfs::path("/var/tmp"), test::BinDir()}) {
    struct stat st {};
    if (base.empty() || ::stat(base.c_str(), &st) != 0 || st.st_dev == here.st_dev) continue;
    std::string tmpl = (base / "qmlog_XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl now holds the path of the new folder.
    if (::mkdtemp(tmpl.data())) return tmpl;
  }
  return {};
}

// Counts line ends, so a last line without "\n" is not included.
size_t LineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

TEST(Log, AFailedWriteIsReportedOnceForEachLogAndCounted) {
  const sfs::path dir = test::MakeScratchDir("logfail") / "gone";
  sfs::create_directories(dir);
  InitLOGFile("", "", fs::ToWindowsPath(dir / "run.log"));
  // The count runs on across logs and tests, so only differences from a stored value mean
  // anything.
  const int64_t before = GetLOGWriteFailures();
  WriteLOG("written");
  EXPECT_EQ(GetLOGWriteFailures(), before);

  // The folder goes away under the running program: every line is counted, the first one reported.
  sfs::remove_all(dir);
  testing::internal::CaptureStderr();
  WriteLOG("lost");
  WriteLOG("lost as well");
  WriteLOGFileContent(fs::ToWindowsPath(test::SiteDir() / "site.ini"));
  std::string err = testing::internal::GetCapturedStderr();
  // Copying an existing file counts as two failures, but a missing one is left out before any
  // write, so the expected sum depends on site.ini being there.
  EXPECT_EQ(GetLOGWriteFailures(), before + 2 + (sfs::exists(test::SiteDir() / "site.ini") ? 2 : 0));
  EXPECT_EQ(LineCount(err), 1u) << err;
  EXPECT_NE(err.find(GetLOGFilePath()), std::string::npos) << err;
  EXPECT_NE(err.find(std::strerror(ENOENT)), std::string::npos) << err;

  // A full device: the next log reports its own first failure, the header's.
  if (!sfs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testing::internal::CaptureStderr();
  const int64_t full = GetLOGWriteFailures();
  // /dev/full can be opened, but writing to it fails with ENOSPC. The header and the one line make
  // the two failures expected below, with a single report.
  InitLOGFile("", "", "\\dev\\full");
  WriteLOG("lost on a full device");
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(GetLOGWriteFailures(), full + 2);
  EXPECT_EQ(LineCount(err), 1u) << err;
  EXPECT_NE(err.find("\\dev\\full"), std::string::npos) << err;
  EXPECT_NE(err.find(std::strerror(ENOSPC)), std::string::npos) << err;
}

TEST(Log, TheStartupLogMovesAcrossFileSystemsWithoutFollowingALink) {
  // A rename cannot cross file systems, so the log has to be copied and the old file removed,
  // which is the path under test.
  const sfs::path other = FolderOnAnotherFileSystem(test::TempDir());
  if (other.empty()) GTEST_SKIP() << "no second file system";
  // The destructor also runs when an ASSERT leaves the test early. The error_code overload keeps
  // remove_all from throwing there on a file system error.
  struct Cleanup {
    sfs::path p;
    ~Cleanup() {
      std::error_code ec;
      sfs::remove_all(p, ec);
    }
  } cleanup{other};
  InitLOGFile("start-up", "", "");
  const sfs::path startup = fs::ToHostPath(GetLOGFilePath());
  WriteLOG("before the project");
  const std::string text = LogText();
  const int64_t failures = GetLOGWriteFailures();

  // A link planted at the new name: the move replaces it and leaves its target alone.
  const sfs::path victim = test::MakeScratchDir("movevictim") / "victim.txt";
  test::WriteFile(victim, "keep");
  sfs::create_symlink(victim, other / "moved.log");
  InitLOGFile("", "", fs::ToWindowsPath(other / "moved.log"));
  EXPECT_EQ(GetLOGFilePath(), fs::ToWindowsPath(other / "moved.log"));
  EXPECT_EQ(test::ReadFile(victim), "keep");
  EXPECT_FALSE(sfs::is_symlink(other / "moved.log"));
  EXPECT_EQ(test::ReadFile(other / "moved.log"), text);
  EXPECT_FALSE(sfs::exists(startup));
  struct stat st {};
  ASSERT_EQ(::stat((other / "moved.log").c_str(), &st), 0);
  // The copy must be readable and writable by its owner alone, although it is a newly made file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(GetLOGWriteFailures(), failures);
}

TEST(Log, BatchMessageBoxAnswersWithTheDefaultButton) {
  ui::SetMessageBoxHandler([](const ui::MessageBoxRequest&) {
    ADD_FAILURE() << "shown in batch mode";
    return 0;
  });
  // The low digit of the style picks the button set and each 0x100 moves the default one button
  // on. 0x102 is the second of Abort, Retry, Ignore, hence 4; 0x302 points past the third and
  // yields the last, 5.
  const std::pair<int32_t, int16_t> cases[] = {
      {0, 1}, {0x100, 1}, {0x300, 1},              // OK
      {1, 1}, {0x101, 2}, {0x201, 2},              // OK, Cancel
      {2, 3}, {0x102, 4}, {0x202, 5}, {0x302, 5},  // Abort, Retry, Ignore
      {3, 6}, {0x103, 7}, {0x203, 2},              // Yes, No, Cancel
      {4, 6}, {0x104, 7}, {0x304, 7}, {0x124, 7},  // Yes, No (icon bits do not matter)
      {5, 4}, {0x105, 2},                          // Retry, Cancel
  };
  for (auto [style, answer] : cases) EXPECT_EQ(MsgBoxW("q", style, "t", false), answer) << style;

  // With the last argument true the handler is asked: it sees 0x2000 added to the caller's style,
  // and its answer is returned unchanged.
  ui::SetMessageBoxHandler([](const ui::MessageBoxRequest& r) {
    EXPECT_EQ(r.style, 0x2000 | 0x24);
    EXPECT_EQ(r.prompt, "Delete?");
    EXPECT_EQ(r.title, "Quellmark");
    return 7;
  });
  EXPECT_EQ(MsgBoxW("Delete?", 0x24, "Quellmark", true), 7);
  ui::SetMessageBoxHandler({});
}

TEST(Log, FileVersions) {
  const std::string own = std::to_string(QM_VERSION_MAJOR) + "." + std::to_string(QM_VERSION_MINOR) + "." +
                          std::to_string(QM_VERSION_PATCH) + "." + std::to_string(QM_VERSION_TWEAK);
  EXPECT_EQ(GetFileVersion(""), own);
  EXPECT_EQ(GetFileOpError().ErrNumber, 0);
  const std::string other = fs::ToWindowsPath(test::MakeScratchDir("ver")) + "\\plain.dll";
  test::WriteFile(fs::ToHostPath(other), "no version resource");
  EXPECT_EQ(GetFileVersion(other), "0.0.0.0");

  EXPECT_EQ(GetFileVersionString("", true),
            std::string(QM_VERSION_MAJOR < 10 ? "0" : "") + std::to_string(QM_VERSION_MAJOR) + "." +
                (QM_VERSION_MINOR < 10 ? "0" : "") + std::to_string(QM_VERSION_MINOR) + "." +
                (QM_VERSION_PATCH < 10 ? "0" : "") + std::to_string(QM_VERSION_PATCH) + "." +
                (QM_VERSION_TWEAK < 10 ? "0" : "") + std::to_string(QM_VERSION_TWEAK));
  const std::string cached = GetFileVersionString("", true);
  EXPECT_EQ(GetFileVersionString(other, true), cached);  // the cache holds while the flag is unchanged
  EXPECT_EQ(GetFileVersionString(other, false), "0.0.0.0");
  // The flag has not changed since the last call, so the answer is still that of the other file,
  // although the path now means the program itself.
  EXPECT_EQ(GetFileVersionString("", false), "0.0.0.0");
  // Flipping the flag discards the cached text, so the next call with false works out the
  // program's own version.
  GetFileVersionString("", true);
  EXPECT_EQ(GetFileVersionString("", false), own);
}
