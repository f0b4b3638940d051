/*
 * Pins down how INI files are read and written, comparing returned values and the exact bytes on
 * disk. Tests build a file in a scratch folder, call the profile functions on it and read it back,
 * so both the lookup rules and the text left after a write are covered. Further tests run writers
 * in child processes and hold the section read and the batched write against the single calls.
 */
#include "platform/profile/Profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using qm::profile::GetProfileString;
using qm::profile::KeyNames;
using qm::profile::ReadValue;
using qm::profile::SectionNames;
using qm::profile::WriteProfileString;
using qm::test::ReadFile;
using qm::test::WriteFile;

namespace {

// An absent section or key is passed on as it is and asks for the list of names instead of a
// value. The length check holds only for ASCII text, because the function counts characters and
// out holds UTF-8 bytes.
std::string Get(const fs::path& f, qm::profile::OptText s, qm::profile::OptText k,
                qm::profile::OptText d = std::nullopt, size_t cap = 32768) {
  std::string out;
  size_t n = GetProfileString(f, s, k, d, cap, out);
  EXPECT_EQ(n, out.size());  // ASCII fixtures: characters == bytes
  return out;
}

fs::path Fixture(const std::string& text) {
  fs::path f = qm::test::MakeScratchDir("ini") / "a.ini";
  WriteFile(f, text);
  return f;
}

}  // namespace

TEST(Profile, ReadsWithWindowsRules) {
  fs::path f = Fixture(
      "top=ignored\r\n"
      "[Main]\r\n"
      "  Name = spaced value  \r\n"
      "; comment=1\r\n"
      "noequals\n"
      "Quoted=\"  in quotes \"\r\n"
      "Single='x'\r\n"
      "Half=\"x\r\n"
      "Empty=\r\n"
      "name=second\r\n"
      "[OTHER]\r\n"
      "k=v\r\n"
      "[main]\r\n"
      "Late=1\r\n");
  EXPECT_EQ(Get(f, "MAIN", "NAME"), "spaced value");
  EXPECT_EQ(Get(f, "main", "quoted"), "  in quotes ");
  EXPECT_EQ(Get(f, "Main", "Single"), "x");
  // Half has only its opening quote, and quotes are stripped only as a pair, so the value keeps
  // it.
  EXPECT_EQ(Get(f, "Main", "Half"), "\"x");
  EXPECT_EQ(Get(f, "Main", "Empty", "dflt"), "");
  EXPECT_EQ(Get(f, "Main", "Late", "dflt"), "dflt");       // only the first [Main] counts
  EXPECT_EQ(Get(f, "Main", "; comment", "dflt"), "dflt");  // comments are no keys
  // "top" stands before the first section header, so it belongs to no section and the default is
  // returned.
  EXPECT_EQ(Get(f, "Main", "top", "d  "), "d");            // trailing blanks of the default go
  EXPECT_EQ(Get(f, "Nope", "k"), "");
  // The explicit length keeps the embedded NULs that end each name: 5 + 7 + 7 + 5 + 6 = 30. The
  // second "name" is not listed again.
  EXPECT_EQ(Get(f, "Main", std::nullopt), std::string("Name\0Quoted\0Single\0Half\0Empty\0", 30));
  EXPECT_EQ(Get(f, std::nullopt, std::nullopt), std::string("Main\0OTHER\0", 11));
  EXPECT_EQ(Get(f, "Nope", std::nullopt), "");
  EXPECT_EQ(KeyNames(f, "other"), std::vector<std::string>{"k"});
  EXPECT_EQ(SectionNames(f), (std::vector<std::string>{"Main", "OTHER"}));
  // A key with nothing after its equals sign is present with an empty value, which must stay
  // distinct from a missing key.
  EXPECT_EQ(ReadValue(f, "Main", "Empty"), std::optional<std::string>(""));
  EXPECT_EQ(ReadValue(f, "Main", "Missing"), std::nullopt);
  EXPECT_EQ(Get(qm::test::TempDir() / "missing.ini", std::nullopt, std::nullopt), "");
}

TEST(Profile, BufferLimits) {
  fs::path f = Fixture("[S]\r\nlong=" + std::string(40000, 'x') + "\r\nk1=1\r\nk2=2\r\n");
  std::string out;
  // One character of the capacity is kept for the ending NUL, so 32768 gives 32767 of the 40000
  // characters.
  EXPECT_EQ(GetProfileString(f, "S", "long", std::nullopt, 32768, out), 32767u);
  EXPECT_EQ(out, std::string(32767, 'x'));
  EXPECT_EQ(GetProfileString(f, "S", "long", std::nullopt, 1048576, out), 40000u);
  // A list that does not fit is cut to capacity - 2 characters.
  EXPECT_EQ(GetProfileString(f, "S", std::nullopt, std::nullopt, 8, out), 6u);
  // 8 - 2 = 6 characters: "long", its NUL and the first letter of "k1".
  EXPECT_EQ(out, std::string("long\0k", 6));
  EXPECT_EQ(GetProfileString(f, "S", "k1", std::nullopt, 0, out), 0u);
  EXPECT_EQ(GetProfileString(f, "S", "k1", std::nullopt, 1, out), 0u);
}

TEST(Profile, WritesKeepTheRestOfTheFile) {
  fs::path dir = qm::test::MakeScratchDir("ini");
  fs::path f = dir / "new.ini";
  ASSERT_TRUE(WriteProfileString(f, "One", "a", "1"));  // file and section created
  ASSERT_TRUE(WriteProfileString(f, "Two", "b", "2"));
  ASSERT_TRUE(WriteProfileString(f, "one", "C", "3"));  // appended to the existing section
  ASSERT_TRUE(WriteProfileString(f, "ONE", "A", ""));   // empty value kept as a key
  // Sections and keys match without case and keep the spelling they were first written with:
  // writing "A" in "ONE" changes the value of "a" in [One].
  EXPECT_EQ(ReadFile(f), "[One]\r\na=\r\nC=3\r\n[Two]\r\nb=2\r\n");

  WriteFile(f, "; head\n[One]\n; note\na=1\n\n[Two]\nb=2\nb=dup\n[two]\nb=3\n");
  ASSERT_TRUE(WriteProfileString(f, "One", "new", "n"));
  // Every line end becomes CR LF on a write, and the new key goes before the blank line that
  // closes the section, not after it.
  EXPECT_EQ(ReadFile(f), "; head\r\n[One]\r\n; note\r\na=1\r\nnew=n\r\n\r\n[Two]\r\nb=2\r\nb=dup\r\n[two]\r\nb=3\r\n");
  ASSERT_TRUE(WriteProfileString(f, "two", "B", std::nullopt));  // every occurrence goes
  EXPECT_EQ(Get(f, "Two", "b", "gone"), "gone");
  EXPECT_EQ(Get(f, "One", "a"), "1");
  ASSERT_TRUE(WriteProfileString(f, "TWO", std::nullopt, std::nullopt));
  // Deleting the section takes [Two] and [two] with their headers. The blank line before them
  // belongs to [One] and stays.
  EXPECT_EQ(ReadFile(f), "; head\r\n[One]\r\n; note\r\na=1\r\nnew=n\r\n\r\n");
  ASSERT_TRUE(WriteProfileString(f, "One", "missing", std::nullopt));  // nothing to delete is fine
  EXPECT_TRUE(WriteProfileString(dir / "absent.ini", "S", std::nullopt, std::nullopt));
  EXPECT_FALSE(fs::exists(dir / "absent.ini"));
}

TEST(Profile, Windows1252OnDisk) {
  fs::path f = Fixture("[Sect\xC4]\r\nk\xE9y=gr\xFC\xDF \x80\r\n");
  // The file holds one byte per letter and the API speaks UTF-8: 0xC4 on disk is found by the
  // lower-case letter C3 A4, and 0x80 comes back as the euro sign E2 82 AC.
  EXPECT_EQ(ReadValue(f, "sect\xC3\xA4", "k\xC3\xA9y"), std::optional<std::string>("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"));
  std::string out;
  // Counts are characters of the file, not bytes of UTF-8.
  EXPECT_EQ(GetProfileString(f, "Sect\xC3\x84", "k\xC3\xA9y", std::nullopt, 100, out), 6u);
  // The letter C5 92 has a place in Windows-1252 and must reach the disk as the single byte 0x8C.
  ASSERT_TRUE(WriteProfileString(f, "Sect\xC3\x84", "n", "\xC5\x92uvre"));
  EXPECT_EQ(ReadFile(f), "[Sect\xC4]\r\nk\xE9y=gr\xFC\xDF \x80\r\nn=\x8Cuvre\r\n");
}

TEST(Profile, RefusedWrites) {
  fs::path f = Fixture("[S]\r\nk=v\r\n");
  ::chmod(f.c_str(), 0444);
  EXPECT_FALSE(WriteProfileString(f, "S", "k", "new"));
  EXPECT_FALSE(WriteProfileString(f, "S", std::nullopt, std::nullopt));
  ::chmod(f.c_str(), 0644);
  // The mode is back at 0644 here, so the refusals from here on come from the path or the texts
  // and not from a read-only file.
  EXPECT_FALSE(WriteProfileString(f.parent_path() / "no" / "x.ini", "S", "k", "v"));
  EXPECT_FALSE(WriteProfileString(f, std::nullopt, "k", "v"));
  // Texts that would add lines or sections to the file.
  EXPECT_FALSE(WriteProfileString(f, "S", "k", "v\r\n[Evil]"));
  EXPECT_FALSE(WriteProfileString(f, "S]x", "k", "v"));
  // Written as "a=b=v", this would read back as key "a" with the value "b=v".
  EXPECT_FALSE(WriteProfileString(f, "S", "a=b", "v"));
  EXPECT_FALSE(WriteProfileString(f, "S", ";k", "v"));
  // NUL would end the text for the Windows API: refused like a line break.
  EXPECT_FALSE(WriteProfileString(f, "S", "k", std::string_view("v\0x", 3)));
  // The length is given because a plain literal would end at the NUL and the key would arrive as a
  // valid "k".
  EXPECT_FALSE(WriteProfileString(f, "S", std::string_view("k\0", 2), "v"));
  EXPECT_FALSE(WriteProfileString(f, "S", "k", "v\r[Evil]"));
  EXPECT_EQ(ReadFile(f), "[S]\r\nk=v\r\n");
}

TEST(Profile, ALoneCarriageReturnEndsALine) {
  // The text mixes CR, CR LF and LF; each ends one line, and the write further down turns them all
  // into CR LF.
  fs::path f = Fixture("[A]\ra=1\rb=2\r\n[B]\nc=3\r");
  EXPECT_EQ(Get(f, "A", "a"), "1");
  EXPECT_EQ(Get(f, "A", "b"), "2");
  EXPECT_EQ(Get(f, "B", "c"), "3");
  EXPECT_EQ(SectionNames(f), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(WriteProfileString(f, "A", "b", "x"));
  EXPECT_EQ(ReadFile(f), "[A]\r\na=1\r\nb=x\r\n[B]\r\nc=3\r\n");
}

TEST(Profile, KeepsModeAndFollowsLinks) {
  fs::path dir = qm::test::MakeScratchDir("ini");
  WriteFile(dir / "real.ini", "[S]\r\n");
  ::chmod((dir / "real.ini").c_str(), 0640);
  // The target is relative, so it is resolved from the link's own folder. A writer that replaced
  // the link itself would leave real.ini unchanged.
  fs::create_symlink("real.ini", dir / "link.ini");
  ASSERT_TRUE(WriteProfileString(dir / "link.ini", "S", "k", "v"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadFile(dir / "real.ini"), "[S]\r\nk=v\r\n");
  struct stat st {};
  ::stat((dir / "real.ini").c_str(), &st);
  // A file created with the usual 0644 would show here, so the mode must have been carried over
  // from the old file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary files left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(Profile, OtherProcessesSeeEachWriteAndLoseNone) {
  fs::path f = qm::test::MakeScratchDir("ini") / "shared.ini";
  constexpr int kChildren = 4, kWrites = 25;
  EXPECT_EQ(qm::test::RunInChildren(kChildren,
                                    [&](int c) {
                                      bool ok = true;
                                      // The write stands before "&& ok", so a failed write does
                                      // not stop the later ones and is still remembered.
                                      for (int i = 0; i < kWrites; ++i)
                                        ok = WriteProfileString(f, "S",
                                                                "c" + std::to_string(c) + "_" + std::to_string(i),
                                                                std::to_string(i)) &&
                                             ok;
                                      return ok;
                                    }),
            0);
  // Each child writes keys of its own, 4 * 25 = 100 in all. Two writers working from the same old
  // text would lose one another's keys and lower the count.
  EXPECT_EQ(KeyNames(f, "S").size(), static_cast<size_t>(kChildren * kWrites));
  // A value written by another process is seen by the very next read.
  EXPECT_EQ(Get(f, "S", "c2_7"), "7");
  // The value was read in this process just before, so a copy kept in memory would still answer
  // "7" after the child's write.
  EXPECT_EQ(qm::test::RunInChildren(1, [&](int) { return WriteProfileString(f, "S", "c2_7", "changed"); }), 0);
  EXPECT_EQ(Get(f, "S", "c2_7"), "changed");
}

TEST(Profile, SectionReadFollowsTheSingleReads) {
  fs::path f = Fixture(
      "[Main]\r\n"
      "  Name = spaced value  \r\n"
      "; comment=1\r\n"
      "Quoted=\"  in quotes \"\r\n"
      "Empty=\r\n"
      "name=second\r\n"
      "Gr\xFC\xDF=\x80 5\r\n"
      "[main]\r\n"
      "Late=1\r\n");
  // The section read must follow the single reads: only the first [Main] counts, comments are left
  // out and the first of two equal keys wins.
  const qm::profile::SectionValues s = qm::profile::ReadSection(f, "MAIN");
  std::vector<std::string> names;
  for (const auto& kv : s.Entries()) {
    names.push_back(kv.key);
    EXPECT_EQ(std::optional<std::string>(kv.value), ReadValue(f, "Main", kv.key)) << kv.key;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Quoted", "Empty", "Gr\xC3\xBC\xC3\x9F"}));
  ASSERT_NE(s.Find("NAME"), nullptr);
  EXPECT_EQ(s.Find("NAME")->value, "spaced value");
  ASSERT_NE(s.Find("GR\xC3\x9C\xC3\x9F"), nullptr);  // Windows-1252 letters compare without case too
  EXPECT_EQ(s.Find("GR\xC3\x9C\xC3\x9F")->value, "\xE2\x82\xAC 5");
  EXPECT_EQ(s.Find("Late"), nullptr);
  EXPECT_EQ(s.Find("; comment"), nullptr);
  EXPECT_TRUE(qm::profile::ReadSection(f, "Nope").Entries().empty());
  EXPECT_TRUE(qm::profile::ReadSection(qm::test::TempDir() / "missing.ini", "Main").Entries().empty());
}

TEST(Profile, BatchWriteEqualsSingleWrites) {
  const std::string start = "; head\r\n[One]\r\n; note\r\na = 1\r\nq=\"x\"\r\n\r\n[Two]\r\nb=2\r\n[one]\r\nlate=x\r\n";
  // The pairs replace a key under another case, add a key and overwrite it within the batch,
  // repeat a value that differs only by its quotes, and pad a key with blanks. Each of them must
  // end as it does when written alone.
  const std::vector<qm::profile::KeyValue> batch = {
      {"A", "changed"}, {"new", "n"},   {"NEW", "again"}, {"q", "x"},      {"Gr\xC3\xBC\xC3\x9F", "\xE2\x82\xAC"},
      {"e", ""},        {" pad ", "p"}, {"PAD", "q"},     {"a", "changed"}};
  // "ONE" meets a file with both [One] and [one], while "Three" has to be created.
  for (const char* section : {"ONE", "Three"}) {
    SCOPED_TRACE(section);
    // Both files are named a.ini, so the comparison needs a separate folder from each Fixture
    // call.
    fs::path single = Fixture(start), batched = Fixture(start);
    for (const auto& kv : batch) ASSERT_TRUE(WriteProfileString(single, section, kv.key, kv.value));
    ASSERT_TRUE(qm::profile::WriteProfileStrings(batched, section, batch));
    EXPECT_EQ(ReadFile(batched), ReadFile(single));
  }
  fs::path dir = qm::test::MakeScratchDir("ini");
  ASSERT_TRUE(qm::profile::WriteProfileStrings(dir / "new.ini", "S", {{"k", "v"}, {"K", "w"}}));  // file created
  // The second pair finds the key added by the first and changes its value; the spelling "k"
  // stays.
  EXPECT_EQ(ReadFile(dir / "new.ini"), "[S]\r\nk=w\r\n");
}

TEST(Profile, BatchWriteIsAllOrNothing) {
  const std::string start = "[S]\r\nk=v\r\n";
  fs::path f = Fixture(start);
  using Batch = std::vector<qm::profile::KeyValue>;
  // One refused pair refuses the whole batch, wherever it stands.
  for (const Batch& batch :
       {Batch{{"ok", "1"}, {"a=b", "2"}}, Batch{{";k", "1"}, {"ok", "2"}}, Batch{{"ok", "1"}, {"[k", "2"}},
        Batch{{"ok", "1"}, {"k", "v\r\n[Evil]"}}, Batch{{"ok", "1"}, {"k\nx", "2"}}}) {
    // Most of these batches also hold a valid "ok" pair, so a batch written in part would show
    // when the file is compared with its start.
    EXPECT_FALSE(qm::profile::WriteProfileStrings(f, "S", batch)) << batch.back().key;
  }
  EXPECT_FALSE(qm::profile::WriteProfileStrings(f, "S]x", {{"ok", "1"}}));
  ::chmod(f.c_str(), 0444);
  EXPECT_FALSE(qm::profile::WriteProfileStrings(f, "S", {{"ok", "1"}, {"k", "w"}}));
  ::chmod(f.c_str(), 0644);
  EXPECT_FALSE(qm::profile::WriteProfileStrings(f.parent_path() / "no" / "x.ini", "S", {{"ok", "1"}}));
  EXPECT_EQ(ReadFile(f), start);
  EXPECT_EQ(std::distance(fs::directory_iterator(f.parent_path()), fs::directory_iterator()), 1);
  // An empty batch is a success that leaves the file alone.
  EXPECT_TRUE(qm::profile::WriteProfileStrings(f, "S", {}));
  EXPECT_EQ(ReadFile(f), start);
}
