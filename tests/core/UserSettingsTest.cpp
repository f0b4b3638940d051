/*
 * Checks that GetSetting and SaveSetting keep text settings in the registry under the current
 * user's key. The tests write through one side and read through the other: settings saved by the
 * helpers are inspected with raw registry calls, and raw values planted by Put are read back
 * through GetSetting. All of them share one on-disk store, which the fixture deletes before each
 * test.
 */
#include <gtest/gtest.h>

#include "core/UserSettings.h"
#include "platform/fs/Site.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

using namespace qm;
namespace reg = qm::registry;

namespace {

constexpr const char* kKey = "Software\\Brelwick\\Quellmark\\Options";

class UserSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    site::Root();
    // remove_all does not fail when the folder is absent, so the first run needs no special case.
    std::filesystem::remove_all(test::SiteDir() / "registry");
  }
  // A failed ASSERT here returns only from Put, so the calling test carries on.
  static void Put(const reg::Value& v) {
    ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, kKey, ""), reg::Status::kOk);
    ASSERT_EQ(reg::SetValue(reg::kCurrentUser, kKey, "", v), reg::Status::kOk);
  }
};

}  // namespace

TEST_F(UserSettings, SavedTextIsStoredUnderTheUsersProgramKeyAndReadBack) {
  EXPECT_EQ(GetSetting(kSettingsAppName, "Options", "CurrentTip", "0"), "0");  // nothing stored yet
  ASSERT_TRUE(SaveSetting(kSettingsAppName, "Options", "CurrentTip", "12"));
  ASSERT_TRUE(SaveSetting(kSettingsAppName, "Options", "Empty", ""));
  EXPECT_EQ(GetSetting(kSettingsAppName, "Options", "currenttip", "0"), "12");
  EXPECT_EQ(GetSetting(kSettingsAppName, "Options", "Empty", "x"), "");  // stored empty is not missing
  EXPECT_EQ(GetSetting(kSettingsAppName, "Other", "CurrentTip", "d"), "d");
  EXPECT_EQ(GetSetting("Check", "Options", "CurrentTip", "d"), "d");
  // A number is kept as text, not turned into a double word.
  reg::Value v;
  ASSERT_EQ(reg::QueryValue(reg::kCurrentUser, kKey, "", "CurrentTip", v), reg::Status::kOk);
  EXPECT_EQ(v.type, reg::kSz);
  // The length 3 takes in the literal's terminating NUL, which is stored as part of the data.
  EXPECT_EQ(v.data, std::string("12", 3));
  EXPECT_NE(reg::OpenKey(reg::kLocalMachine, kKey, ""), reg::Status::kOk);
}

TEST_F(UserSettings, ValuesOfOtherTypesAndBadNames) {
  Put(reg::DwordValue("Number", 0xFFFFFFFEu));
  Put(reg::Value{"Blob", reg::kBinary, "\x01\x02"});
  Put(reg::SzValue("Cut", std::string("ab\0cd", 5)));
  // 0xFFFFFFFE reads as a signed 32-bit number: 4294967294 - 4294967296 = -2.
  EXPECT_EQ(GetSetting(kSettingsAppName, "Options", "Number", "d"), "-2");
  EXPECT_EQ(GetSetting(kSettingsAppName, "Options", "Blob", "d"), "d");
  // The text ends at the first NUL, so the five stored bytes give "ab".
  EXPECT_EQ(GetSetting(kSettingsAppName, "Options", "Cut", "d"), "ab");
  // Names that would reach another key are refused, and nothing is written.
  EXPECT_FALSE(SaveSetting(kSettingsAppName, "..\\Run", "x", "1"));
  EXPECT_FALSE(SaveSetting("", "Options", "x", "1"));
  EXPECT_FALSE(SaveSetting(kSettingsAppName, "Options", "", "1"));
  EXPECT_EQ(GetSetting(kSettingsAppName, "..\\Run", "x", "d"), "d");
  // Had "..\\Run" been resolved as a path, it would have climbed out of Quellmark to this key.
  EXPECT_NE(reg::OpenKey(reg::kCurrentUser, "Software\\Brelwick\\Run", ""), reg::Status::kOk);
}

TEST_F(UserSettings, DamagedStoreGivesTheDefaultAndRefusesWrites) {
  ASSERT_TRUE(SaveSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", "0"));
  const std::filesystem::path store = reg::StorePath("");
  test::WriteFile(store, "this is no registry store\n[unclosed");
  // The saved value was "0", so getting "1" shows that the default was used.
  EXPECT_EQ(GetSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", "1"), "1");
  EXPECT_FALSE(SaveSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", "0"));
  EXPECT_EQ(test::ReadFile(store), "this is no registry store\n[unclosed");
}
