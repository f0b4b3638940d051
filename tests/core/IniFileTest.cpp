/*
 * Tests the INI functions by the values they return and by the exact bytes they leave on disk.
 * Each test creates its own IniFile in a scratch folder, hands the Windows spelling of its path to
 * the functions and looks at the file through the host spelling. The helpers Value and KeyList fix
 * the flags for the two common ways to read: one value, or a list of names joined by ";".
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "core/INIFileModule.h"
#include "tests/support/TestEnv.h"

using qm::GetIniSection2Array;
using qm::GetIniValue;
using qm::WriteIniValue;
using qm::test::ReadFile;
using qm::test::WriteFile;

namespace {

// The Windows path text of a host path ("/" becomes "\").
std::string Win(const std::filesystem::path& p) {
  std::string s = p.string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

struct IniFile {
  std::filesystem::path host;
  std::string win;
  explicit IniFile(const std::string& content = {}) {
    host = qm::test::MakeScratchDir("ini") / "Config.ini";
    win = Win(host);
    // Without content no file is created; such an object serves as a missing file, or as one that
    // the first write has to create.
    if (!content.empty()) WriteFile(host, content);
  }
};

std::string Value(const IniFile& f, const char* section, const char* key, qm::IniText def = std::nullopt) {
  // The final false keeps the cut at 32767 characters; LongValuesAreCutToTheBuffer shows the
  // difference.
  return GetIniValue(f.win, section, key, def, true, false);
}
std::string KeyList(const IniFile& f, qm::IniText section) {
  // Without a key the result lists the section's keys; without a section as well, it lists the
  // section names.
  return GetIniValue(f.win, section, std::nullopt, std::nullopt, false, false);
}

}  // namespace

TEST(IniFile, OneValue) {
  // Blanks are trimmed outside the quotes, the quotes are dropped, and then the blanks inside them
  // go too: "  q " gives q. A key that is present but empty wins over the default, and a default
  // that is used gets trimmed as well.
  IniFile f("[S]\r\nempty=\r\nspaced=   v  \r\nQuoted=\"  q \"\r\n");
  EXPECT_EQ(Value(f, "S", "empty", "dflt"), "");
  EXPECT_EQ(Value(f, "s", "SPACED", "dflt"), "v");
  EXPECT_EQ(Value(f, "S", "quoted"), "q");
  EXPECT_EQ(Value(f, "S", "missing", "  d  "), "d");
  EXPECT_EQ(Value(f, "S", "missing"), "");
  EXPECT_EQ(Value(f, "Other", "spaced", "d"), "d");
  IniFile none;
  EXPECT_EQ(Value(none, "S", "k", "d"), "d");
}

TEST(IniFile, KeyListsAndSectionArrays) {
  IniFile f("[A]\r\nk1=one\r\nk2= two \r\nk3=\r\n[Empty]\r\n[B]\r\nx=1\r\n");
  EXPECT_EQ(KeyList(f, "a"), "k1;k2;k3");
  EXPECT_EQ(KeyList(f, std::nullopt), "A;Empty;B");
  EXPECT_EQ(GetIniValue(f.win, "A", std::nullopt, std::nullopt, false, true), "k1;k2;k3");

  std::vector<std::string> keys, values;
  GetIniSection2Array(f.win, "A", keys, values);
  EXPECT_EQ(keys, (std::vector<std::string>{"k1", "k2", "k3"}));
  EXPECT_EQ(values, (std::vector<std::string>{"one", "two", ""}));

  std::vector<std::string> untouched{"keep"};
  // The final true asks for the keys only and leaves the values array as it was.
  GetIniSection2Array(f.win, "B", keys, untouched, true);
  EXPECT_EQ(keys, std::vector<std::string>{"x"});
  EXPECT_EQ(untouched, std::vector<std::string>{"keep"});

  IniFile missing;
  for (auto [file, section] : {std::pair{f.win, "Empty"}, std::pair{f.win, "Nope"}, std::pair{missing.win, "A"}}) {
    SCOPED_TRACE(section);
    EXPECT_EQ(GetIniValue(file, section, std::nullopt, std::nullopt, false, false), "");
    // Old contents make it visible that both arrays are emptied when the section is empty, unknown
    // or in a missing file.
    keys = {"stale"}, values = {"stale"};
    GetIniSection2Array(file, section, keys, values);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(values.empty());
  }
}

TEST(IniFile, LongValuesAreCutToTheBuffer) {
  IniFile f("[S]\r\nlong=" + std::string(40000, 'x') + "\r\n");
  EXPECT_EQ(Value(f, "S", "long").size(), 32767u);
  // The last flag lifts the limit, so the whole value comes back.
  EXPECT_EQ(GetIniValue(f.win, "S", "long", std::nullopt, true, true).size(), 40000u);
  std::vector<std::string> keys, values;
  GetIniSection2Array(f.win, "S", keys, values);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].size(), 32767u);
}

TEST(IniFile, WriteCreatesChangesAndDeletes) {
  IniFile f;
  EXPECT_NE(WriteIniValue(f.win, "S", "a", "1"), 0);
  EXPECT_NE(WriteIniValue(f.win, "S", "b", "2"), 0);
  EXPECT_NE(WriteIniValue(f.win, "T", "c", "3"), 0);
  // An empty text is a value: the key stays, as "a=". Only a missing value, as further down,
  // deletes the key.
  EXPECT_NE(WriteIniValue(f.win, "S", "a", ""), 0);
  // The changed key keeps its place, and b went to the end of its own section, not of the file.
  EXPECT_EQ(ReadFile(f.host), "[S]\r\na=\r\nb=2\r\n[T]\r\nc=3\r\n");
  EXPECT_EQ(Value(f, "S", "a", "d"), "");

  EXPECT_NE(WriteIniValue(f.win, "S", "b", std::nullopt), 0);  // only that key
  EXPECT_EQ(ReadFile(f.host), "[S]\r\na=\r\n[T]\r\nc=3\r\n");
  EXPECT_NE(WriteIniValue(f.win, "s", std::nullopt, std::nullopt), 0);  // the whole section
  EXPECT_EQ(ReadFile(f.host), "[T]\r\nc=3\r\n");
  EXPECT_EQ(KeyList(f, std::nullopt), "T");
}

TEST(IniFile, WriteFailuresReturnZero) {
  IniFile f("[S]\r\nk=v\r\n");
  ::chmod(f.host.c_str(), 0444);
  EXPECT_EQ(WriteIniValue(f.win, "S", "k", "w"), 0);
  ::chmod(f.host.c_str(), 0644);
  // The write does not create a missing parent folder.
  EXPECT_EQ(WriteIniValue(Win(f.host.parent_path() / "missing" / "x.ini"), "S", "k", "v"), 0);
  // A line break in a value would start a new line in the file and be read as another entry, so
  // the write is refused and the old value stays.
  EXPECT_EQ(WriteIniValue(f.win, "S", "k", "two\r\nlines"), 0);
  EXPECT_EQ(Value(f, "S", "k"), "v");
}

TEST(IniFile, AnsiTextsRoundTrip) {
  IniFile f;
  // The texts come in as UTF-8 and are stored as Windows-1252: C3 BC becomes FC, C3 9F becomes DF,
  // and the euro sign becomes 80. The literals are split because an "e" right after \x9F would be
  // read as one more hex digit.
  ASSERT_NE(WriteIniValue(f.win, "Sprache",
                          "Gr\xC3\xBC\xC3\x9F"
                          "e",
                          "\xE2\x82\xAC 5"),
            0);
  EXPECT_EQ(ReadFile(f.host),
            "[Sprache]\r\nGr\xFC\xDF"
            "e=\x80 5\r\n");
  // The key is found with a capital Ü, so ignoring case reaches beyond ASCII.
  EXPECT_EQ(Value(f, "SPRACHE",
                  "GR\xC3\x9C\xC3\x9F"
                  "E"),
            "\xE2\x82\xAC 5");
}

TEST(IniFile, ValueWrittenByAnotherProcessIsSeen) {
  IniFile f("[S]\r\nk=old\r\n");
  // This first read matters: anything kept in memory from it would be out of date after the
  // child's write.
  EXPECT_EQ(Value(f, "S", "k"), "old");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // _exit ends the child without running the test program's exit handlers or flushing output
  // buffers copied from the parent. The exit status carries the result of the write.
  if (pid == 0) ::_exit(WriteIniValue(f.win, "S", "k", "new") != 0 ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Value(f, "S", "k"), "new");
}

TEST(IniFile, SectionReadAndBatchWriteMatchTheSingleForms) {
  IniFile f("[S]\r\nspaced=   v  \r\nQuoted=\"  q \"\r\nempty=\r\nlong=" + std::string(40000, 'x') +
            "\r\na;b=joined\r\na=1\r\n");
  const qm::profile::SectionValues s = qm::GetIniSection(f.win, "s");
  ASSERT_EQ(s.Entries().size(), 6u);
  // Each entry of the section read must equal the single read of its key, including the cut of the
  // 40,000-character value.
  for (const auto& kv : s.Entries()) EXPECT_EQ(kv.value, Value(f, "S", kv.key.c_str())) << kv.key;
  ASSERT_NE(s.Find("QUOTED"), nullptr);
  EXPECT_EQ(s.Find("QUOTED")->value, "q");
  EXPECT_TRUE(qm::GetIniSection(f.win, "Nope").Entries().empty());

  // The arrays split the key list at ";" as before: "a;b" reads as the keys "a" and "b".
  std::vector<std::string> keys, values;
  GetIniSection2Array(f.win, "S", keys, values);
  EXPECT_EQ(keys, (std::vector<std::string>{"spaced", "Quoted", "empty", "long", "a", "b", "a"}));
  // The values follow the split names: "a" finds the real key a, while "b" does not exist and
  // gives an empty text.
  EXPECT_EQ(values[4], "1");
  EXPECT_EQ(values[5], "");

  IniFile w("[S]\r\nk=v\r\n");
  // One value that cannot be written refuses the whole batch; k keeps its old value although its
  // own new one was valid.
  EXPECT_EQ(qm::WriteIniValues(w.win, "S", {{"k", "w"}, {"n", "two\r\nlines"}}), 0);
  EXPECT_EQ(ReadFile(w.host), "[S]\r\nk=v\r\n");
  EXPECT_NE(qm::WriteIniValues(w.win, "S", {{"k", "w"}, {"n", ""}}), 0);
  EXPECT_EQ(ReadFile(w.host), "[S]\r\nk=w\r\nn=\r\n");
}

// Keys of a saved model tree hold chr(1) and chr(2); their sections hold whatever the caller's
// suffix holds, path characters included; such a section may list more keys than any buffer.
TEST(IniFile, TreeKeysPathSectionsAndLongKeyLists) {
  IniFile f;
  const std::string section = "Check_P1Check\\\\srv\\x/y:z";
  // The literal is split after \x02, because the following 1 would otherwise count as part of the
  // hex escape.
  const std::string key = std::string("Discipline\x02") + "1\x01Model\x02P-1";
  EXPECT_NE(WriteIniValue(f.win, section, key, "-1"), 0);
  EXPECT_NE(WriteIniValue(f.win, section, "Models", "0"), 0);
  EXPECT_EQ(GetIniValue(f.win, section, key, "", true, false), "-1");
  std::vector<std::string> keys, values;
  GetIniSection2Array(f.win, section, keys, values);
  EXPECT_EQ(keys, (std::vector<std::string>{key, "Models"}));
  EXPECT_EQ(values, (std::vector<std::string>{"-1", "0"}));

  // 40,000 keys are far more than the 32767 characters at which a single value is cut, so a key
  // list held to that limit would lose names.
  std::vector<qm::profile::KeyValue> many;
  for (int i = 0; i < 40000; ++i)
    many.push_back(
        {"Discipline\x02"
         "1\x01"
         "Area\x02" +
             std::to_string(i),
         ""});
  ASSERT_NE(qm::WriteIniValues(f.win, "Expand_big", many), 0);
  GetIniSection2Array(f.win, "Expand_big", keys, values);
  ASSERT_EQ(keys.size(), many.size());  // about 1.3 MB of key names
  EXPECT_EQ(keys.back(), many.back().key);
  GetIniSection2Array(f.win, "Expand_big", keys, values, true);
  EXPECT_EQ(keys.size(), many.size());
}

TEST(IniFile, KeysMadeFromItemTexts) {
  struct Case {
    std::string text;
    bool asItIs;
  };
  // A text stays its own key if the file can hold it as it is. Coded are texts with "=", blanks at
  // either end, a leading ";" or "[", line breaks, characters outside Windows-1252, and the empty
  // text. A text that already looks like a coded key is coded too, as decoding would otherwise
  // turn it into something else.
  const Case cases[] = {
      {"P-101", true},
      {"Area 5 (north)", true},
      {"Discipline\x02"
       "1\x01Model\x02X",
       true},
      {"caf\xC3\xA9", true},
      {"a=b", false},
      {" lead", false},
      {"trail\t", false},
      {";comment", false},
      {"[section]", false},
      {"two\r\nlines", false},
      {"", false},
      {"~~~414243", false},
      {"\xE6\x97\xA5", false},
      {"quote\"s and 'q'", true},
  };
  IniFile f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string key = qm::IniKeyFromText(c.text);
    EXPECT_EQ(key == c.text, c.asItIs);
    EXPECT_EQ(qm::TextFromIniKey(key), c.text);
    ASSERT_NE(WriteIniValue(f.win, "Items", key, "1"), 0);
    // The key has to work in a real file, not just convert back in memory.
    EXPECT_EQ(GetIniValue(f.win, "Items", key, "", true, false), "1");
  }
  std::vector<std::string> keys, values;
  GetIniSection2Array(f.win, "Items", keys, values);
  // An equal count shows that no two texts were given the same key; the loop then finds the texts
  // again in the order written.
  ASSERT_EQ(keys.size(), std::size(cases));
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(qm::TextFromIniKey(keys[i]), cases[i].text);
  EXPECT_EQ(qm::TextFromIniKey("~~~4G"), "~~~4G");  // not a hex form: as it is
}
