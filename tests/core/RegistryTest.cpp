/*
 * Checks the registry helpers in both directions: values planted through the lower-level reg calls
 * are read and listed by the helpers, and values written by SetRegValue are read back with the raw
 * query. SetUp writes a site.ini that names this computer and two servers, one reachable and one
 * not, which the tests for other computers depend on. Failures are expected as false, an empty
 * string or an empty list.
 */
#include <gtest/gtest.h>

#include "core/RegistryModule.h"
#include "platform/fs/Site.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

using namespace qm;
namespace reg = qm::registry;

namespace {

class RegistryModule : public ::testing::Test {
 protected:
  void SetUp() override {
    site::Root();
    test::WriteFile(test::SiteDir() / "site.ini", "[Computer]\nName=WS01\n[Servers]\nFS1=reachable\nOFF=unreachable\n");
    // Deleting the stored registry keeps keys written by one test from reaching the next.
    std::filesystem::remove_all(test::SiteDir() / "registry");
  }
  // The empty server name addresses this computer. A failed ASSERT returns from this helper alone,
  // so the calling test still runs on.
  static void Put(const reg::Value& v, std::string_view key = "Soft\\Test") {
    ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, key, ""), reg::Status::kOk);
    ASSERT_EQ(reg::SetValue(reg::kLocalMachine, key, "", v), reg::Status::kOk);
  }
  static reg::Value Stored(std::string_view name, std::string_view key = "Soft\\Test") {
    reg::Value v;
    EXPECT_EQ(reg::QueryValue(reg::kLocalMachine, key, "", name, v), reg::Status::kOk) << name;
    return v;
  }
};

}  // namespace

TEST_F(RegistryModule, SetRegValueClassifiesValues) {
  struct Case {
    const char* text;
    uint32_t type;
    reg::Value expected;
  };
  // Text that reads as a number becomes a DWORD, other text a trimmed string. Halves go to the
  // even neighbour, so 1.5 and 2.5 both give 2. -7 is kept as its two's complement pattern
  // 0xFFFFFFF9, and a lone separator counts as text.
  const Case cases[] = {
      {"12", reg::kDword, reg::DwordValue("", 12)},
      {" -7 ", reg::kDword, reg::DwordValue("", static_cast<uint32_t>(-7))},
      {"1.5", reg::kDword, reg::DwordValue("", 2)},
      {"2.5", reg::kDword, reg::DwordValue("", 2)},
      {"1.2.3", reg::kSz, reg::SzValue("", "1.2.3")},
      {"abc", reg::kSz, reg::SzValue("", "abc")},
      {".", reg::kSz, reg::SzValue("", ".")},
      {",", reg::kSz, reg::SzValue("", ",")},
      {"  padded  ", reg::kSz, reg::SzValue("", "padded")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The cases share the value v, so the stored type has to change along with the text.
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, "A\\B\\C", "v", c.text));
    reg::Value v;
    ASSERT_EQ(reg::QueryValue(reg::kCurrentUser, "A\\B\\C", "", "v", v), reg::Status::kOk);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(v.data, c.expected.data);
  }
  ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, "A\\B\\C", "n", 500000.0));
  EXPECT_EQ(std::get<int32_t>(GetRegValue(HKEY_CURRENT_USER, "A\\B\\C", "n")), 500000);
  // 4294967296 is 2^32, one more than a DWORD can hold. The write fails for text and double alike
  // and leaves no value behind, so the read below finds nothing.
  EXPECT_FALSE(SetRegValue(HKEY_CURRENT_USER, "A\\B\\C", "big", "4294967296"));
  EXPECT_FALSE(SetRegValue(HKEY_CURRENT_USER, "A\\B\\C", "big", 4294967296.0));
  EXPECT_EQ(std::get<std::string>(GetRegValue(HKEY_CURRENT_USER, "A\\B\\C", "big")), "");
  EXPECT_TRUE(IsRegKeyExists(HKEY_CURRENT_USER, "a\\b"));  // the whole path was created
}

TEST_F(RegistryModule, GetRegValueConvertsByType) {
  Put(reg::SzValue("sz", "  abc "));
  Put(reg::MultiSzValue("multi", {"a", "b"}));
  Put(reg::SzValue("exp", "%TEMP%\\x", reg::kExpandSz));
  Put(reg::Value{"bin", reg::kBinary, std::string("\x01\x02", 2)});
  Put(reg::DwordValue("dw", 0xFFFFFFFE));
  Put(reg::Value{"be", reg::kDwordBigEndian, std::string("\x01\x00\x00\x00", 4)});
  Put(reg::Value{"qw", reg::kQword, std::string(8, '\x01')});

  // std::get throws when the result holds another type, so these reads check the kind of result as
  // well as its content.
  auto text = [](const char* name, bool first) {
    return std::get<std::string>(GetRegValue(HKEY_LOCAL_MACHINE, "Soft\\Test", name, "", first));
  };
  EXPECT_EQ(text("sz", true), "abc");
  // With first set to false, string ends show up as semicolons. The blank after abc survives
  // because a semicolon follows it, while the leading blanks are trimmed. The list a, b has two
  // string ends and one list end, hence "a;b;;".
  EXPECT_EQ(text("sz", false), "abc ;");
  EXPECT_EQ(text("multi", true), "a");
  EXPECT_EQ(text("multi", false), "a;b;;");
  // The variable is handed back as stored, not expanded.
  EXPECT_EQ(text("exp", true), "%TEMP%\\x");
  // An unsupported type and a missing value both give an empty string, so a caller cannot tell
  // them apart.
  EXPECT_EQ(text("qw", false), "");
  EXPECT_EQ(text("missing", false), "");
  // The two stored bytes come back with a zero byte behind them, which counts towards the size.
  EXPECT_EQ(std::get<std::vector<uint8_t>>(GetRegValue(HKEY_LOCAL_MACHINE, "Soft\\Test", "bin")),
            (std::vector<uint8_t>{1, 2, 0}));
  // 0xFFFFFFFE read as a signed 32-bit number is -2. Key and value names match in any case.
  EXPECT_EQ(std::get<int32_t>(GetRegValue(HKEY_LOCAL_MACHINE, "soft\\test", "DW")), -2);
  EXPECT_EQ(std::get<int32_t>(GetRegValue(HKEY_LOCAL_MACHINE, "Soft\\Test", "be")), 1);
}

TEST_F(RegistryModule, NameListsAndTheirEmptyForms) {
  Put(reg::SzValue("", "default"), "K");
  Put(reg::SzValue("first", "1"), "K");
  Put(reg::SzValue("big", std::string(2001, 'x')), "K");  // data beyond the buffer ends the listing
  Put(reg::SzValue("after", "2"), "K");
  EXPECT_EQ(GetRegValueNames(HKEY_LOCAL_MACHINE, "K"), std::vector<std::string>{"first"});

  Put(reg::SzValue("a", "1"), "L");
  // The default value has an empty name. It is skipped without ending the listing, so b still
  // follows a.
  Put(reg::SzValue("", "default"), "L");
  Put(reg::SzValue("b", "2"), "L");
  EXPECT_EQ(GetRegValueNames(HKEY_LOCAL_MACHINE, "L"), (std::vector<std::string>{"a", "b"}));

  ASSERT_TRUE(CreateRegKey(HKEY_LOCAL_MACHINE, "Tree\\Beta"));
  ASSERT_TRUE(CreateRegKey(HKEY_LOCAL_MACHINE, "Tree\\alpha\\deep"));
  // The order ignores case: alpha comes before Beta, although Beta was created first and sorts
  // lower by character code. Only direct children are listed, so deep is absent.
  EXPECT_EQ(GetRegSubKeys(HKEY_LOCAL_MACHINE, "tree"), (std::vector<std::string>{"alpha", "Beta"}));
  // An existing key with nothing to list gives one empty string, a missing key an empty vector.
  // Callers can tell the two apart only by this.
  EXPECT_EQ(GetRegSubKeys(HKEY_LOCAL_MACHINE, "Tree\\Beta"), std::vector<std::string>{""});
  EXPECT_EQ(GetRegValueNames(HKEY_LOCAL_MACHINE, "Tree\\Beta"), std::vector<std::string>{""});
  EXPECT_TRUE(GetRegSubKeys(HKEY_LOCAL_MACHINE, "Tree\\Missing").empty());
  EXPECT_TRUE(GetRegValueNames(HKEY_LOCAL_MACHINE, "Tree\\Missing").empty());
}

TEST_F(RegistryModule, OtherComputers) {
  ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, "SYSTEM\\Shares", "Data", "D:\\data", "FS1"));
  EXPECT_EQ(std::get<std::string>(GetRegValue(HKEY_LOCAL_MACHINE, "SYSTEM\\Shares", "data", "fs1", true)), "D:\\data");
  EXPECT_FALSE(IsRegKeyExists(HKEY_LOCAL_MACHINE, "SYSTEM\\Shares"));  // not on this computer
  // A blank computer name means this computer, and an empty path the root key itself.
  EXPECT_TRUE(IsRegKeyExists(HKEY_LOCAL_MACHINE, "", "  "));

  // OFF is listed as unreachable and NOWHERE is not listed at all; both must fail in the same
  // quiet way, without an exception.
  for (const char* computer : {"OFF", "NOWHERE"}) {
    SCOPED_TRACE(computer);
    EXPECT_FALSE(IsRegKeyExists(HKEY_LOCAL_MACHINE, "SYSTEM\\Shares", computer));
    EXPECT_EQ(std::get<std::string>(GetRegValue(HKEY_LOCAL_MACHINE, "SYSTEM\\Shares", "Data", computer)), "");
    EXPECT_FALSE(SetRegValue(HKEY_LOCAL_MACHINE, "SYSTEM\\Shares", "Data", "x", computer));
    EXPECT_FALSE(CreateRegKey(HKEY_LOCAL_MACHINE, "SYSTEM\\New", computer));
    EXPECT_TRUE(GetRegSubKeys(HKEY_LOCAL_MACHINE, "SYSTEM", computer).empty());
    EXPECT_TRUE(GetRegValueNames(HKEY_LOCAL_MACHINE, "SYSTEM\\Shares", computer).empty());
  }
}
