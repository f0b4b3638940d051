/*
 * Pins down the path and name helpers with tables of inputs and results, then the protocol by
 * which file helpers report errors. A helper clears one shared error record on success and stores
 * the caught error in it on failure; callers read the record or raise it again as an exception.
 * The tests store into that shared record themselves before they read it, so they do not depend on
 * each other's order.
 */
#include "core/FileOperationModule.h"

#include <gtest/gtest.h>

#include <set>

namespace qm {
namespace {

struct PathCase {
  const char* in;
  const char* want;
};

// Takes a plain function pointer, so just helpers with exactly this signature fit. The result is a
// std::string, so the comparison with the wanted text goes by content, not by pointer.
void ExpectAll(std::string (*fn)(std::string_view), std::initializer_list<PathCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(fn(c.in), c.want) << "input: '" << c.in << "'";
}

// The result ends in a backslash or is empty, and slashes come back as backslashes. A trailing
// backslash does not count as a level: "C:\dir\" gives its parent "C:\", and "dir\" has no parent
// and gives "". A drive is its own folder, with or without the backslash.
TEST(FileOperationModule, GetFileFolder) {
  ExpectAll(GetFileFolder, {
                               {"C:\\dir\\file.txt", "C:\\dir\\"},
                               {"C:\\dir\\", "C:\\"},
                               {"C:", "C:\\"},
                               {"C:\\", "C:\\"},
                               {"C:/", "C:\\"},
                               {"file.txt", ""},
                               {"", ""},
                               {"dir\\", ""},
                               {"C:/a/b.txt", "C:\\a\\"},
                               {"\\\\srv\\share\\f.txt", "\\\\srv\\share\\"},
                               {"\\tmp\\x", "\\tmp\\"},
                               {"\\", ""},
                           });
}

// The name is what follows the last separator, and the last dot within that name splits base and
// extension. So the dot in the folder "dir.d" is ignored, "archive.tar.gz" gives "archive.tar" and
// "gz", and ".profile" has an empty base and the extension "profile".
TEST(FileOperationModule, FileNameParts) {
  ExpectAll(GetFileName, {
                             {"C:\\dir\\", ""},
                             {"C:\\dir\\file.txt", "file.txt"},
                             {"C:/a/b.txt", "b.txt"},
                             {"file.txt", "file.txt"},
                             {"", ""},
                         });
  ExpectAll(GetFileBaseName, {
                                 {"archive.tar.gz", "archive.tar"},
                                 {".profile", ""},
                                 {"C:\\dir.d\\file", "file"},
                                 {"C:/x/name.", "name"},
                                 {"C:\\dir\\file.txt", "file"},
                             });
  ExpectAll(GetFileExtension, {
                                  {"name.", ""},
                                  {"C:\\dir.d\\file", ""},
                                  {"archive.tar.gz", "gz"},
                                  {".profile", "profile"},
                                  {"C:/a/b.TXT", "TXT"},
                              });
}

// Text that is empty or all blanks gets no backslash, while a leading blank before other text is
// kept. AddQuotes only wraps: quotes inside the text are neither escaped nor doubled.
TEST(FileOperationModule, AddBackslashAndQuotes) {
  ExpectAll(AddBackslash, {
                              {"   ", "   "},
                              {"", ""},
                              {"C:/a", "C:\\a\\"},
                              {"C:\\a\\", "C:\\a\\"},
                              {"C:\\a/", "C:\\a\\"},
                              {" x", " x\\"},
                          });
  ExpectAll(AddQuotes, {
                           {"", "\"\""},
                           {"C:\\a b\\c.exe", "\"C:\\a b\\c.exe\""},
                           {"say \"hi\"", "\"say \"hi\"\""},
                       });
}

// The result is the highest valid index, thus size minus one, and -1 for an empty vector. An
// optional without a vector gives -1 as well, so callers can't tell the two apart.
TEST(FileOperationModule, GetArrayUBound) {
  EXPECT_EQ(GetArrayUBound(std::vector<std::string>{}), -1);
  EXPECT_EQ(GetArrayUBound(std::vector<std::string>{""}), 0);
  EXPECT_EQ(GetArrayUBound(std::vector<int>{1, 2, 3}), 2);
  EXPECT_EQ(GetArrayUBound(std::optional<std::vector<int>>{}), -1);
  EXPECT_EQ(GetArrayUBound(std::optional<std::vector<int>>{std::vector<int>{}}), -1);
  EXPECT_EQ(GetArrayUBound(std::optional<std::vector<int>>{std::vector<int>{7}}), 0);
}

TEST(FileOperationModule, HasSpecialChars) {
  struct Case {
    const char* text;
    bool allowBlank;
    const char* extra;
    bool want;
    const char* forbidden;
  } cases[] = {
      {"my name", false, "", true, "\\/:*?\"<>| "},
      {"my name", true, "", false, "\\/:*?\"<>|"},
      {"a;b", true, ";", true, "\\/:*?\"<>|;"},
      {"ab", true, ";", false, "\\/:*?\"<>|;"},
      {"a|b", true, "", true, "\\/:*?\"<>|"},
      {"x\"", true, "", true, "\\/:*?\"<>|"},
      {"C:", true, "", true, "\\/:*?\"<>|"},
      {"\u00E4\u00F6", true, "\u00FC", false, "\\/:*?\"<>|\u00FC"},
      {"gr\u00FC\u00DF", true, "\u00FC", true, "\\/:*?\"<>|\u00FC"},
  };
  // The set of forbidden characters is reported whether or not one was found: the fixed ones, then
  // the extra ones or the blank. The umlaut rows need a comparison by whole characters: in UTF-8
  // all three letters begin with the same byte, so a search by bytes would wrongly find "ü" in
  // "äö".
  for (const auto& c : cases) {
    std::string forbidden = "unset";
    EXPECT_EQ(HasSpecialChars(c.text, forbidden, c.allowBlank, c.extra), c.want) << c.text;
    EXPECT_EQ(forbidden, c.forbidden) << c.text;
  }
  std::string forbidden = "unset";
  // Empty text is answered before the set is built, so the caller's string keeps its old value.
  EXPECT_FALSE(HasSpecialChars("", forbidden, false, ";"));
  EXPECT_EQ(forbidden, "unset");
}

TEST(FileOperationModule, TempNames) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = GetTempNameA();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_of("\\/:*?\"<>| "), std::string::npos) << name;
    EXPECT_EQ(GetFileExtension(name), "tmp");
    // The insertion reports false for a name already in the set, which makes a repeat within the
    // 1000 names fail.
    EXPECT_TRUE(seen.insert(name).second) << "repeated " << name;
  }
  const std::string base = GetTempBaseName();
  EXPECT_FALSE(base.empty());
  EXPECT_EQ(base.find('.'), std::string::npos);
}

// A file helper written the way every helper of the module is written.
bool SampleHelper(bool fail, const char* inner) {
  try {
    if (fail) {
      // With an inner name the error looks as if a called function had raised it; without one it
      // is the helper's own, with an empty source and a message whose parameter is carried
      // separately.
      if (inner) throw Error(53, inner, "File not found");
      throw OwnError("", kMsgFileNotExists, {"C:\\x.txt"});
    }
    // Clearing on success matters because the record would otherwise still show the failure of an
    // earlier call.
    ClearFileOpError();
    return true;
  } catch (...) {
    // The call is handed only the helper's name, so it has to stand inside the handler, where the
    // caught exception is still the current one.
    StoreCaughtFileOpError("CopyFileA");
    return false;
  }
}

// The three rows cover the source: an empty one becomes the helper's name, "IsFileAlreadyInUse" is
// appended after a colon, and the unknown "Quellmark" is dropped. An own error has number 1, and
// its parameter follows the message text after "|||".
TEST(FileOperationModule, StoredErrorProtocol) {
  struct Case {
    const char* inner;
    int32_t number;
    const char* source;
    const char* description;
  } cases[] = {
      {nullptr, 1, "CopyFileA", "File '%0%' not exists|||C:\\x.txt"},
      {"IsFileAlreadyInUse", 53, "CopyFileA: IsFileAlreadyInUse", "File not found"},
      {"Quellmark", 53, "CopyFileA", "File not found"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(SampleHelper(true, c.inner));
    for (int round = 0; round < 2; ++round) {  // raising leaves the record as it is
      try {
        RaiseFileOpError();
        ADD_FAILURE() << "nothing raised";
      } catch (const Error& e) {
        EXPECT_EQ(e.Number(), c.number);
        EXPECT_EQ(e.Source(), c.source);
        EXPECT_EQ(e.Description(), c.description);
      }
    }
    int32_t n = 0;
    std::string s, d;
    GetFileOpError(n, s, d);
    EXPECT_EQ(n, c.number);
    EXPECT_EQ(s, c.source);
    EXPECT_EQ(d, c.description);
  }
  EXPECT_TRUE(SampleHelper(false, nullptr));
  EXPECT_NO_THROW(RaiseFileOpError());
  const FileOpError r = GetFileOpError();
  EXPECT_EQ(r.ErrNumber, 0);
  EXPECT_EQ(r.ErrSource, "");
  EXPECT_EQ(r.ErrDescription, "");
}

TEST(FileOperationModule, StoreWithLineAndCallerChain) {
  // A line number given as the last argument is appended to the name, here as "ReplaceInFile:12".
  StoreFileOpError("ReplaceInFile", Error(75, "", "Path/File access error"), 12);
  EXPECT_EQ(GetFileOpError().ErrSource, "ReplaceInFile:12");
  // A caller re-raising the stored error gets the helper's name in its own chain.
  StoreFileOpError("CreateFolderA", OwnError("", kMsgDirExistsAlready, {"C:\\t"}));
  try {
    try {
      RaiseFileOpError();
    }
    // The macro supplies the handler for the inner try, so it must follow the closing brace
    // directly. It puts the caller's name in front of the stored source and throws on to the outer
    // try; FAIL is reached only if nothing was thrown.
    QM_RETHROW("CreateTempDir")
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Source(), "CreateTempDir: CreateFolderA");
    EXPECT_EQ(e.Description(), "Directory '%0%' exists already|||C:\\t");
  }
  EXPECT_EQ(FileExistsTimeoutDescription(120000),
            "Checking if file exists failed (timeout 120000 milliseconds is reached)");
}

// The saved source already holds the chain "CopyFileA: IsFileAlreadyInUse", so putting it back
// must not add a name a second time. This lets a caller do other file work in between and still
// report the first error.
TEST(FileOperationModule, SetPutsASavedRecordBackUnchanged) {
  StoreFileOpError("CopyFileA", Error(70, "IsFileAlreadyInUse", "Permission denied"));
  const FileOpError saved = GetFileOpError();
  ClearFileOpError();
  SetFileOpError(saved);
  const FileOpError back = GetFileOpError();
  EXPECT_EQ(back.ErrNumber, 70);
  EXPECT_EQ(back.ErrSource, "CopyFileA: IsFileAlreadyInUse");
  EXPECT_EQ(back.ErrDescription, "Permission denied");
  SetFileOpError(FileOpError{0, "ignored", "ignored"});  // number 0 means no error at all
  EXPECT_EQ(GetFileOpError().ErrSource, "");
  EXPECT_NO_THROW(RaiseFileOpError());
}

}  // namespace
}  // namespace qm
