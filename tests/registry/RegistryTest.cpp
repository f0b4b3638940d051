/*
 * Exercises the text-file registry store through its public calls: creating, setting, enumerating
 * and querying keys and values, then checking both the returned status and the .reg file on disk.
 * The fixture writes a site.ini naming this computer and two servers and removes the registry
 * folder, so no test sees keys of another. An empty computer name means this computer; other names
 * lead to a store of their own or to kUnreachable. The last two tests cover a store that can't be
 * parsed and several children writing to one key.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs/Site.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace qm::registry;
using qm::test::ReadFile;
using qm::test::WriteFile;

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::site::Root();
    WriteFile(qm::test::SiteDir() / "site.ini",
              "[Computer]\nName=ws01\n[Servers]\nFILESRV=reachable\nDOWN=unreachable\n");
    // Stores left by an earlier test would change the sorted listings, the exact file text and the
    // count of files. A folder that doesn't exist is no error for remove_all.
    fs::remove_all(qm::test::SiteDir() / "registry");
  }
};

// Uses EXPECT because ASSERT needs a function returning void. On a failed status the test goes on
// and compares whatever names were filled in.
std::vector<std::string> SubKeys(uint32_t root, std::string_view path, std::string_view computer = "") {
  std::vector<std::string> names;
  EXPECT_EQ(EnumSubKeys(root, path, computer, names), Status::kOk);
  return names;
}

}  // namespace

TEST_F(Registry, StoreIsReadableTextAndRoundTrips) {
  const std::string key = "SOFTWARE\\Vendor\\Product";
  ASSERT_EQ(CreateKey(kLocalMachine, key, ""), Status::kOk);
  // Each entry picks a different written form. Odd is a kSz without its closing zero byte, so
  // quoting would lose that fact and it is written as hex(1). Ctl has the zero byte and is quoted,
  // with its control characters escaped. Blob, Raw and Ctl pass an explicit length because their
  // zero bytes would otherwise end the string early.
  const std::vector<Value> values = {
      SzValue("Path", "C:\\Program Files\\P \"x\""),
      SzValue("", "default"),
      SzValue("Home", "%USERPROFILE%\\x", kExpandSz),
      MultiSzValue("Shares", {"a", "b"}),
      MultiSzValue("None", {}),
      DwordValue("Count", 12),
      Value{"Blob", kBinary, std::string("\x01\xff\x00", 3)},
      Value{"Raw", kDwordBigEndian, std::string("\x00\x00\x00\x0c", 4)},
      Value{"Odd", kSz, "no terminator\nline"},
      Value{"Ctl", kSz, std::string("a\x01\tb\0", 5)},
  };
  for (const auto& v : values) ASSERT_EQ(SetValue(kLocalMachine, key, "", v), Status::kOk) << v.name;
  ASSERT_EQ(CreateKey(kCurrentUser, "Control Panel\\International", ""), Status::kOk);

  EXPECT_EQ(StorePath(""), qm::test::SiteDir() / "registry" / "WS01.reg");
  // Compared as one exact text. One CreateKey on the Product path also made SOFTWARE and Vendor,
  // each with its own section. The current user keys come first although they were created last,
  // while values stay in the order they were set. Count 12 appears as 0000000c.
  EXPECT_EQ(ReadFile(StorePath("")),
            "; Quellmark registry store\n"
            "\n[HKEY_CURRENT_USER\\Control Panel]\n"
            "\n[HKEY_CURRENT_USER\\Control Panel\\International]\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product]\n"
            "\"Path\"=\"C:\\\\Program Files\\\\P \\\"x\\\"\"\n"
            "@=\"default\"\n"
            "\"Home\"=expand:\"%USERPROFILE%\\\\x\"\n"
            "\"Shares\"=multi:\"a\",\"b\"\n"
            "\"None\"=multi:\n"
            "\"Count\"=dword:0000000c\n"
            "\"Blob\"=hex:01,ff,00\n"
            "\"Raw\"=hex(5):00,00,00,0c\n"
            "\"Odd\"=hex(1):6e,6f,20,74,65,72,6d,69,6e,61,74,6f,72,0a,6c,69,6e,65\n"
            "\"Ctl\"=\"a\\x01\\tb\"\n");

  std::vector<Value> read;
  // The trip back must restore type and bytes exactly, so a quoted string regains the zero byte
  // that the text doesn't show, and Odd stays without one.
  ASSERT_EQ(EnumValues(kLocalMachine, key, "", read), Status::kOk);
  ASSERT_EQ(read.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(read[i].name, values[i].name);
    EXPECT_EQ(read[i].type, values[i].type) << values[i].name;
    EXPECT_EQ(read[i].data, values[i].data) << values[i].name;
  }
}

TEST_F(Registry, NamesIgnoreCaseKeysSortValuesKeepOrder) {
  // The fourth path differs in case from Soft\Alpha, so it must reach that key and add x below it
  // instead of making a second one. The listing then shows Alpha in its first spelling.
  for (const char* k : {"Soft\\zeta", "Soft\\Alpha", "Soft\\beta", "SOFT\\ALPHA\\x"})
    ASSERT_EQ(CreateKey(kCurrentUser, k, ""), Status::kOk);
  EXPECT_EQ(SubKeys(kCurrentUser, "soft"), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  EXPECT_EQ(SubKeys(kCurrentUser, "soft\\alpha"), std::vector<std::string>{"x"});
  EXPECT_EQ(SubKeys(kCurrentUser, "Soft\\beta"), std::vector<std::string>{});

  ASSERT_EQ(SetValue(kCurrentUser, "soft", "", SzValue("Zed", "1")), Status::kOk);
  ASSERT_EQ(SetValue(kCurrentUser, "soft", "", SzValue("abc", "2")), Status::kOk);
  ASSERT_EQ(SetValue(kCurrentUser, "SOFT", "", DwordValue("ZED", 3)), Status::kOk);  // replaces in place
  std::vector<Value> values;
  ASSERT_EQ(EnumValues(kCurrentUser, "Soft", "", values), Status::kOk);
  ASSERT_EQ(values.size(), 2u);
  // Zed was last written as ZED with a dword: type and data changed, but the first spelling and
  // the first position stay.
  EXPECT_EQ(values[0].name, "Zed");
  EXPECT_EQ(values[0].type, kDword);
  EXPECT_EQ(values[1].name, "abc");

  Value v;
  EXPECT_EQ(QueryValue(kCurrentUser, "soft", "", "ABC", v), Status::kOk);
  EXPECT_EQ(QueryValue(kCurrentUser, "soft", "", "missing", v), Status::kNotFound);
  EXPECT_EQ(QueryValue(kCurrentUser, "nope", "", "abc", v), Status::kNotFound);
  EXPECT_EQ(SetValue(kCurrentUser, "nope", "", SzValue("a", "b")), Status::kNotFound);  // no implicit keys
  EXPECT_EQ(OpenKey(kCurrentUser, "", ""), Status::kOk);
  // The path holds two backslashes in a row. The empty name between them is refused as kInvalid
  // and not skipped, although soft\alpha exists.
  EXPECT_EQ(OpenKey(kCurrentUser, "soft\\\\alpha", ""), Status::kInvalid);
  EXPECT_EQ(OpenKey(0x80000003, "", ""), Status::kInvalid);
  EXPECT_EQ(OpenKey(kLocalMachine, "soft", ""), Status::kNotFound);  // roots are apart
}

TEST_F(Registry, ComputersOfTheSite) {
  ASSERT_EQ(CreateKey(kLocalMachine, "SYSTEM\\Shares", "FileSrv"), Status::kOk);
  EXPECT_TRUE(fs::exists(qm::test::SiteDir() / "registry" / "FILESRV.reg"));
  // Blanks around the computer name and its case don't matter; the file name uses the name in
  // capitals.
  EXPECT_EQ(OpenKey(kLocalMachine, "SYSTEM\\Shares", " filesrv "), Status::kOk);
  EXPECT_EQ(OpenKey(kLocalMachine, "SYSTEM\\Shares", ""), Status::kNotFound);  // a store of its own
  EXPECT_EQ(Connect(kLocalMachine, "WS01"), Status::kOk);                      // this computer by name
  EXPECT_EQ(Connect(kCurrentUser, "FILESRV"), Status::kInvalid);               // no remote current user
  // DOWN is listed as unreachable and UNLISTED isn't listed at all. The rest carry path
  // characters: if they were used to build a file name, they could lead to an existing store or
  // out of the registry folder.
  for (const char* name : {"DOWN", "UNLISTED", "..\\FILESRV", "../WS01", "\\\\FILESRV"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> names;
    Value v;
    EXPECT_EQ(Connect(kLocalMachine, name), Status::kUnreachable);
    EXPECT_EQ(CreateKey(kLocalMachine, "X", name), Status::kUnreachable);
    EXPECT_EQ(EnumSubKeys(kLocalMachine, "", name, names), Status::kUnreachable);
    EXPECT_EQ(QueryValue(kLocalMachine, "", name, "", v), Status::kUnreachable);
  }
  // A store file made for one of the refused names would raise this count.
  EXPECT_EQ(std::distance(fs::directory_iterator(qm::test::SiteDir() / "registry"), fs::directory_iterator()), 2);
}

TEST_F(Registry, DamagedStoreIsNeverOverwritten) {
  // The value bogus is neither quoted nor marked with a type, so the text can't be parsed.
  const std::string damaged = "; Quellmark registry store\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=bogus\n";
  WriteFile(StorePath(""), damaged);
  Value v;
  EXPECT_EQ(QueryValue(kLocalMachine, "A", "", "x", v), Status::kFailed);
  // Key B has nothing to do with the bad line, yet the call fails: writing rewrites the store, and
  // what couldn't be read would be lost.
  EXPECT_EQ(CreateKey(kLocalMachine, "B", ""), Status::kFailed);
  EXPECT_EQ(SetValue(kLocalMachine, "A", "", SzValue("y", "1")), Status::kFailed);
  EXPECT_EQ(ReadFile(StorePath("")), damaged);
}

TEST_F(Registry, ConcurrentWritersLoseNothing) {
  ASSERT_EQ(CreateKey(kCurrentUser, "Shared", ""), Status::kOk);
  constexpr int kChildren = 4, kWrites = 20;
  EXPECT_EQ(qm::test::RunInChildren(kChildren,
                                    [&](int c) {
                                      // SetValue stands before ok in the condition, so a child
                                      // goes on writing after a failure and still reports it.
                                      bool ok = true;
                                      for (int i = 0; i < kWrites; ++i)
                                        ok =
                                            SetValue(kCurrentUser, "Shared", "",
                                                     DwordValue("v" + std::to_string(c * 100 + i), i)) == Status::kOk &&
                                            ok;
                                      return ok;
                                    }),
            0);
  std::vector<Value> values;
  ASSERT_EQ(EnumValues(kCurrentUser, "Shared", "", values), Status::kOk);
  // Names are c * 100 + i, so child 2 writes v200 to v219 and no two children share a name. With 4
  // children and 20 writes, 80 values must remain; one writer saving over another's change would
  // leave fewer.
  EXPECT_EQ(values.size(), static_cast<size_t>(kChildren * kWrites));
}
