/*
 * Checks how texts are looked up in per-language INI files, where each entry is keyed by the MD5
 * digest of its English wording, and how missing entries are written back. Most fixture tests seed
 * language files with SetIni, choose a language through a settings file or SetLanguage, translate
 * texts or controls, and read the INI files back. The localisation state is shared by the whole
 * process, so the fixture resets it against a new scratch folder before each test. A language's
 * file must exist before InitLanguage chooses it, otherwise English is taken.
 */
#include "localisation/LanguageModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/FileOperationModule.h"
#include "core/INIFileModule.h"
#include "core/RegistryModule.h"
#include "localisation/CMD5.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/UniToolbar.h"
#include "tests/support/TestEnv.h"

namespace {

namespace sfs = std::filesystem;
using qm::test::ReadFile;
using qm::test::ScopedEnv;
using qm::test::WriteFile;

// Digest of "Are you sure?", spelled out rather than computed with Key(), so that a change in the
// digest fails the tests instead of altering both sides alike.
constexpr const char* kAreYouSureKey = "729A51874FE901B092899E9E8B31C97A";

std::string Win(const sfs::path& p) { return qm::fs::ToWindowsPath(p); }
// Gives the INI key of an English text. CMD5 digests the text as Windows-1252, so the UTF-8 bytes
// themselves are not what is hashed.
std::string Key(const std::string& text) { return qm::CMD5().DigestStrToHexStr(text, false); }
// A missing key reads as "", so a comparison with "" cannot tell an absent entry from an empty
// one.
std::string Ini(const sfs::path& file, const std::string& section, const std::string& key) {
  return qm::GetIniValue(Win(file), section, key, std::nullopt);
}
// The ASSERT needs a void function and leaves only this helper: after a failed write the test is
// marked as failed, but the calling test body runs on.
void SetIni(const sfs::path& file, const std::string& section, const std::string& key, const std::string& value) {
  sfs::create_directories(file.parent_path());
  ASSERT_NE(qm::WriteIniValue(Win(file), section, key, value), 0);
}
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A program folder in a suite folder, a configuration folder, and the localisation state of a new run.
class Language : public ::testing::Test {
 protected:
  // APPDATA points into the scratch folder, so settings and the user's language files never touch
  // the real profile. The Language folder is not created here; tests that start without one depend
  // on that.
  void SetUp() override {
    root_ = qm::test::MakeScratchDir("lang");
    suite_ = root_ / "suite";
    prog_ = suite_ / "prog";
    sfs::create_directories(prog_);
    appData_ = std::make_unique<ScopedEnv>("APPDATA", Win(root_ / "appdata"));
    qm::ResetLocalisationForTests(Win(prog_));
  }
  void TearDown() override {
    std::error_code ec;
    // Some tests make this folder read-only; the flag is cleared so that the scratch folder can be
    // deleted or reused. An error from clearing it is ignored.
    if (sfs::exists(LangDir())) qm::fs::SetReadOnly(LangDir(), false, ec);
  }

  sfs::path LangDir() const { return prog_ / "Language"; }
  // Where new texts are expected when LangDir() cannot be written. It lies under the APPDATA value
  // set in SetUp.
  sfs::path UserLangDir() const { return root_ / "appdata" / "Brelwick" / "Quellmark" / "Language"; }
  // Does not exist until ChooseLanguage writes it; tests that skip that call run InitLanguage
  // without a settings file.
  sfs::path ConfigIni() const { return root_ / "appdata" / "Config.ini"; }
  void ChooseLanguage(const std::string& name) { SetIni(ConfigIni(), "Language", "Language", name); }

  sfs::path root_, suite_, prog_;
  // Held by pointer so that a test can end the override before the fixture is destroyed.
  std::unique_ptr<ScopedEnv> appData_;
};

// Text that Windows-1252 can hold is stored plain. Other text becomes "~~~" plus the hex of its
// UTF-16 little-endian bytes: U+65E5 U+672C gives E5 65 2C 67. A final 00 byte is dropped, so
// U+0410 and "a" (10 04 61 00) give 100461. Line breaks also force encoding, since an INI value
// has to stay on one line, and so does plain text that already starts with the marker, which
// decoding would otherwise misread.
TEST(LanguageText, EncodingOfStoredValues) {
  struct Case {
    std::string text, stored;
  };
  const Case cases[] = {
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       "Gr\xC3\xB6\xC3\x9F"
       "e"},                                        // Western European stays plain
      {"\xE6\x97\xA5\xE6\x9C\xAC", "~~~E5652C67"},  // two CJK characters
      {"\xD0\x90"
       "a",
       "~~~100461"},                                       // the trailing 00 byte is dropped
      {"Price in \xE2\x82\xAC", "Price in \xE2\x82\xAC"},  // Windows-1252 holds the euro sign
      {"\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x94 \xC5\x93", "\xE2\x80\x9CQuoted\xE2\x80\x9D \xE2\x80\x94 \xC5\x93"},
      {"\xC4\x80"
       "1",
       "~~~000131"},                       // last character below U+0100
      {"~~~41", "~~~7E007E007E00340031"},  // looks encoded: encoded
      {"Line 1\r\nLine 2", "~~~4C0069006E006500200031000D000A004C0069006E006500200032"},
      {"", ""},
  };
  // Each row is checked in both directions, so no stored form may lose anything of its text.
  for (const auto& c : cases) {
    EXPECT_EQ(qm::EncodeLanguageText(c.text), c.stored) << c.text;
    EXPECT_EQ(qm::DecodeLanguageText(c.stored), c.text) << c.stored;
  }
  EXPECT_EQ(qm::DecodeLanguageText("~~~e5652c67"), "\xE6\x97\xA5\xE6\x9C\xAC");  // lower-case digits
  EXPECT_EQ(qm::DecodeLanguageText("~~~1004617"),
            "\xD0\x90"
            "a");                                           // odd digit ignored
  EXPECT_EQ(qm::DecodeLanguageText("~~~ZZ12"), "~~~ZZ12");  // not hex: unchanged
  // Such text is stored plain now, but the encoded form must still be readable: AC 20 is U+20AC,
  // and the single byte 31 gets its dropped 00 back and becomes "1".
  EXPECT_EQ(qm::DecodeLanguageText("~~~AC2031"),
            "\xE2\x82\xAC"
            "1");  // encoded by earlier versions
  EXPECT_EQ(qm::DecodeLanguageText("~~"), "~~");
  EXPECT_EQ(qm::DecodeLanguageText("~~~"), "");
}

TEST(LanguageText, TranslatableAndWide) {
  EXPECT_TRUE(qm::IsTranslatable("File 1"));
  EXPECT_TRUE(qm::IsTranslatable("z"));
  // The accented letters of the last sample do not count, so a text needs a plain ASCII letter to
  // be translatable. A bare placeholder such as %0% has none either.
  for (const char* t : {"", "-", "123", "%0%", "\xC3\xA9\xC3\xA0"}) EXPECT_FALSE(qm::IsTranslatable(t)) << t;
  EXPECT_FALSE(qm::HasWideCharacters(""));
  EXPECT_FALSE(qm::HasWideCharacters("caf\xC3\xA9 \xC3\xBF"));  // up to U+00FF
  EXPECT_TRUE(qm::HasWideCharacters("\xC4\x80"));               // U+0100
  // This test is stricter than the storage rule: the euro sign counts as wide here, yet
  // EncodeLanguageText leaves it plain because Windows-1252 contains it.
  EXPECT_TRUE(qm::HasWideCharacters("a\xE2\x82\xAC"));          // the euro sign is U+20AC
}

TEST_F(Language, FirstLookupOnAnEmptyFolderKeysTheTextInBothFiles) {
  qm::EnableTranslation();
  qm::InitLanguage(Win(ConfigIni()));  // no settings file: English
  EXPECT_EQ(qm::GetCurrentLanguage(), "English");
  // InitLanguage has already created English.ini with its font, before any text is looked up.
  EXPECT_EQ(Ini(LangDir() / "English.ini", "Language", "Font"), "Tahoma");
  EXPECT_EQ(qm::GetLanguageFont(), "Tahoma");

  // A failed file helper's stored error outlives the lookup of a new text.
  qm::StoreFileOpError("CopyFileA", qm::Error(70, "", "Permission denied"));
  // The first call finds no entry and writes one; the second must find it. Both return the English
  // wording.
  EXPECT_EQ(qm::TranslateText("Are you sure?"), "Are you sure?");
  EXPECT_EQ(qm::TranslateText("Are you sure?"), "Are you sure?");
  const qm::FileOpError kept = qm::GetFileOpError();
  EXPECT_EQ(kept.ErrNumber, 70);
  EXPECT_EQ(kept.ErrSource, "CopyFileA");
  EXPECT_EQ(kept.ErrDescription, "Permission denied");
  for (const char* file : {"Mnemonic.ini", "English.ini"}) {
    EXPECT_EQ(Ini(LangDir() / file, "General", kAreYouSureKey), "Are you sure?") << file;
    // Reading the value would not reveal a second entry with the same key, so occurrences are
    // counted in the raw file.
    EXPECT_EQ(Count(ReadFile(LangDir() / file), kAreYouSureKey), 1u) << file;
  }
  EXPECT_EQ(qm::GetLanguageFile(), Win(LangDir()) + "\\English.ini");
  EXPECT_EQ(qm::GetMnemonicFile(), Win(LangDir()) + "\\Mnemonic.ini");
  EXPECT_EQ(qm::GetLanguageSettingsIni(), Win(ConfigIni()));
}

TEST_F(Language, TranslationsAreReturnedDecoded) {
  const auto german = LangDir() / "German.ini";
  SetIni(german, "Language", "Font", "Arial");
  SetIni(german, "General", kAreYouSureKey, "~~~E5652C67");
  SetIni(german, "General", Key("Cancel"), "Abbrechen");
  SetIni(german, "General", Key("Broken"), "~~~XY");
  SetIni(german, "General", Key("Blank"), "   ");
  ChooseLanguage("German");
  qm::InitLanguage(Win(ConfigIni()));
  EXPECT_EQ(qm::GetCurrentLanguage(), "German");
  EXPECT_EQ(qm::GetLanguageFont(), "Arial");

  EXPECT_EQ(qm::TranslateText("Are you sure?"), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(qm::TranslateText("Cancel"), "Abbrechen");
  // Digits that are not hex after the marker are no error: the stored value comes back unchanged.
  EXPECT_EQ(qm::TranslateText("Broken"), "~~~XY");
  // A blank translation is replaced by the English text and the text stays untranslated.
  EXPECT_EQ(qm::TranslateText("Blank"), "Blank");
  EXPECT_EQ(Ini(german, "General", Key("Blank")), "Blank");
  // The master key file gets every text once, with the English wording.
  EXPECT_EQ(Ini(LangDir() / "Mnemonic.ini", "General", kAreYouSureKey), "Are you sure?");
  // Adding the key to the master file must not overwrite a translation that already exists in the
  // language file.
  EXPECT_EQ(Ini(german, "General", kAreYouSureKey), "~~~E5652C67");
}

TEST_F(Language, TextsWithoutLettersAreNotKeyed) {
  qm::SetLanguage("English");
  for (const char* t : {"", "-", "123", " 4.5 "}) EXPECT_EQ(qm::TranslateText(t), t);
  // SetLanguage does not create English.ini as InitLanguage does, so the missing files show that
  // the lookups wrote nothing.
  EXPECT_FALSE(sfs::exists(LangDir() / "Mnemonic.ini"));
  EXPECT_FALSE(sfs::exists(LangDir() / "English.ini"));
}

TEST_F(Language, WithoutALanguageTheMasterFileIsTheLanguageFile) {
  EXPECT_EQ(qm::GetCurrentLanguage(), "Mnemonic");
  EXPECT_EQ(qm::GetLanguageFile(), qm::GetMnemonicFile());
  // The master file exists but lacks the text looked up next, so the new key is added to a file
  // already in use.
  SetIni(LangDir() / "Mnemonic.ini", "General", Key("Other"), "Other");
  EXPECT_EQ(qm::TranslateText("Open project"), "Open project");
  EXPECT_EQ(qm::TranslateText("Open project"), "Open project");
  // Master file and language file are the same here; writing the key once for each role would
  // leave it in the file twice.
  EXPECT_EQ(Count(ReadFile(LangDir() / "Mnemonic.ini"), Key("Open project")), 1u);
  qm::SetLanguage("  ");
  EXPECT_EQ(qm::GetCurrentLanguage(), "Mnemonic");
}

TEST_F(Language, UnknownOrUnsafeLanguageNamesFallBackToEnglish) {
  for (const char* name : {"Klingon", "..\\..\\evil", "sub/German"}) {
    // Each name needs a fresh state, or the English chosen in the previous round could hide a
    // wrong result.
    qm::ResetLocalisationForTests(Win(prog_));
    ChooseLanguage(name);
    qm::InitLanguage(Win(ConfigIni()));
    EXPECT_EQ(qm::GetCurrentLanguage(), "English") << name;
    EXPECT_EQ(Ini(ConfigIni(), "Language", "Language"), name);  // the settings file is not changed
  }
  qm::TranslateText("Hello");
  // Seen from prog/Language, the name "..\..\evil" leads to suite_/evil.ini. Neither that file nor
  // one a level higher may appear.
  EXPECT_FALSE(sfs::exists(root_ / "evil.ini"));
  EXPECT_FALSE(sfs::exists(suite_ / "evil.ini"));
}

TEST_F(Language, ReadOnlyFolderSendsNewTextsToTheUsersCopy) {
  const auto german = LangDir() / "German.ini";
  SetIni(german, "Language", "Font", "Arial");
  SetIni(german, "General", Key("Cancel"), "Abbrechen");
  // Kept to prove later that the installed file is unchanged byte for byte.
  const std::string shipped = ReadFile(german);
  std::error_code ec;
  // Has to follow the seeding, because from here on the folder counts as not writable.
  qm::fs::SetReadOnly(LangDir(), true, ec);
  ASSERT_FALSE(ec);
  ChooseLanguage("German");
  qm::InitLanguage(Win(ConfigIni()));
  EXPECT_EQ(qm::GetCurrentLanguage(), "German");
  EXPECT_EQ(qm::GetLanguageFont(), "Arial");

  EXPECT_EQ(qm::TranslateText("Are you sure?"), "Are you sure?");
  EXPECT_EQ(qm::TranslateText("Cancel"), "Abbrechen");  // the shipped translation
  EXPECT_FALSE(sfs::exists(LangDir() / "Mnemonic.ini"));
  EXPECT_EQ(ReadFile(german), shipped);
  EXPECT_EQ(Ini(UserLangDir() / "Mnemonic.ini", "General", kAreYouSureKey), "Are you sure?");
  EXPECT_EQ(Ini(UserLangDir() / "German.ini", "General", kAreYouSureKey), "Are you sure?");
  // The user's file receives new texts only. Installed translations are not copied into it, so a
  // lookup has to consult both places.
  EXPECT_EQ(Ini(UserLangDir() / "German.ini", "General", Key("Cancel")), "");

  // A translation made in the user's copy is found there.
  SetIni(UserLangDir() / "German.ini", "General", kAreYouSureKey, "Sind Sie sicher?");
  EXPECT_EQ(qm::TranslateText("Are you sure?"), "Sind Sie sicher?");
  EXPECT_EQ(qm::ReadLanguageValue(qm::GetLanguageFile(), "General", kAreYouSureKey), "Sind Sie sicher?");
  EXPECT_FALSE(qm::IsLanguageDirWritable());
}

TEST_F(Language, ReadOnlyEmptyFolderGetsEnglishInTheUsersCopy) {
  sfs::create_directories(LangDir());
  std::error_code ec;
  qm::fs::SetReadOnly(LangDir(), true, ec);
  qm::InitLanguage(Win(ConfigIni()));
  EXPECT_EQ(qm::GetCurrentLanguage(), "English");
  EXPECT_FALSE(sfs::exists(LangDir() / "English.ini"));
  // With no language file anywhere, InitLanguage creates English.ini in the user's folder, and the
  // font is then read from there.
  EXPECT_EQ(Ini(UserLangDir() / "English.ini", "Language", "Font"), "Tahoma");
  EXPECT_EQ(qm::GetLanguageFont(), "Tahoma");
}

TEST_F(Language, NoEnglishFileThatCanBeMadeRaises) {
  sfs::create_directories(LangDir());
  std::error_code ec;
  qm::fs::SetReadOnly(LangDir(), true, ec);
  // With APPDATA and USERPROFILE both empty there is no user folder to fall back on, so
  // English.ini can be created in neither place.
  appData_.reset();
  ScopedEnv noAppData("APPDATA", "");
  ScopedEnv noProfile("USERPROFILE", "");
  try {
    qm::InitLanguage(Win(ConfigIni()));
    FAIL() << "no error";
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 1);
    // The description carries the message template and its argument separately, joined by "|||";
    // %0% is still unfilled.
    EXPECT_EQ(e.Description(), "Language definition file '%0%' not found|||" + Win(LangDir()) + "\\English.ini");
    // rfind with position 0 matches only at the start, so the source may continue after the
    // routine's name.
    EXPECT_EQ(e.Source().rfind("InitLanguage", 0), 0u) << e.Source();
  }
}

TEST_F(Language, HostSuiteMovesTheLanguageFolderAndTheSettings) {
  // Without the suite's program nothing changes.
  WriteFile(suite_ / "Qora.ini", "");
  qm::SetOmnixInfo();
  EXPECT_EQ(qm::GetLanguageDir(), Win(LangDir()) + "\\");

  WriteFile(suite_ / "Qora.exe", "");
  sfs::create_directories(suite_ / "Language");
  const auto suiteConfig = suite_ / "qora-user.ini";
  SetIni(suiteConfig, "Language", "Language", "English");
  ASSERT_TRUE(qm::SetRegValue(qm::HKEY_CURRENT_USER, "Software\\Varizevero\\PD_QORA", "ConfigFile", Win(suiteConfig)));
  qm::SetOmnixInfo();
  EXPECT_EQ(qm::GetLanguageDir(), Win(suite_ / "Language") + "\\");
  // Only the language folder moves to the suite; this path stays in the program's own folder.
  EXPECT_EQ(qm::GetAppMnemonicFile(), Win(prog_) + "\\Language\\Mnemonic.ini");
  qm::InitLanguage(Win(ConfigIni()));
  // The suite's settings file, registered above, takes precedence over the path passed to
  // InitLanguage.
  EXPECT_EQ(qm::GetLanguageSettingsIni(), Win(suiteConfig));

  qm::TranslateText("Hello");
  EXPECT_EQ(Ini(suite_ / "Language" / "Mnemonic.ini", "General", Key("Hello")), "Hello");
  EXPECT_FALSE(sfs::exists(LangDir() / "Mnemonic.ini"));
}

TEST_F(Language, ControlsKeepTheirEnglishTextInTheTag) {
  qm::ui::EnsureApplication();
  const auto german = LangDir() / "German.ini";
  SetIni(german, "Language", "Font", "Arial");
  SetIni(german, "General", Key("Name"), "Name (de)");
  // The access key mark is part of the hashed text, so "&Open" and "Open" have different keys. The
  // translation may place the mark before another letter.
  SetIni(german, "General", Key("&Open"), "\xC3\x96&ffnen");
  SetIni(german, "General", Key("&Title"), "&Titel");
  SetIni(german, "General", Key("Print"), "Drucken");
  qm::SetLanguage("German");

  qm::ui::Form form("frmTest");
  qm::ui::UniText txt(form, "txtName");
  txt.SetText("Name");
  qm::ui::Label lbl(form, "lblOpen");
  lbl.SetCaption("&Open");
  qm::ui::UniCaption cap(form, "capTitle");
  cap.SetCaption("&Title");
  qm::ui::UniButton btn(form, "btnPrint");
  btn.SetToolTipText("Print");
  qm::ui::Label num(form, "lblCount");
  num.SetCaption("123");

  // With an empty second argument the control supplies the text itself. The English wording goes
  // into Tag before the translation replaces what is shown.
  EXPECT_EQ(qm::TranslateText(&txt, ""), "Name (de)");
  EXPECT_EQ(txt.Text(), "Name (de)");
  EXPECT_EQ(txt.Tag(), "Name");
  qm::TranslateText(&lbl, "");
  EXPECT_EQ(lbl.Caption(), "\xC3\x96&ffnen");
  EXPECT_EQ(lbl.FontName(), "Arial");
  qm::TranslateText(&cap, "");
  EXPECT_EQ(cap.Caption(), "Titel");  // a caption bar shows no access keys
  qm::TranslateText(&btn, "");
  // Without a caption the tooltip is translated instead, and the caption must stay empty.
  EXPECT_EQ(btn.ToolTipText(), "Drucken");
  EXPECT_EQ(btn.Caption(), "");
  // A toolbar button without caption is keyed and translated by its tooltip.
  qm::ui::UniToolbar bar(form, "tbMain");
  qm::ui::ToolbarButton* tbPrint = bar.AddButton("Menu_File_Print", "", qm::ui::kButtonDefault, {}, "Print");
  EXPECT_EQ(qm::TranslateText(tbPrint, ""), "Drucken");
  EXPECT_EQ(tbPrint->ToolTipText(), "Drucken");
  EXPECT_EQ(tbPrint->Tag(), "Print");
  EXPECT_EQ(tbPrint->Caption(), "");
  // A text without letters is not keyed, but the control still gets its Tag and the language's
  // font.
  EXPECT_EQ(qm::TranslateText(&num, ""), "123");
  EXPECT_EQ(num.Caption(), "123");
  EXPECT_EQ(num.Tag(), "123");
  EXPECT_EQ(num.FontName(), "Arial");
  EXPECT_FALSE(sfs::exists(LangDir() / "Mnemonic.ini") && Ini(LangDir() / "Mnemonic.ini", "General", Key("123")) != "");

  // Back to English: the lookup starts from the Tag, not from the translated caption.
  SetIni(LangDir() / "English.ini", "Language", "Font", "Tahoma");
  qm::SetLanguage("English");
  qm::TranslateText(&lbl, "");
  EXPECT_EQ(lbl.Caption(), "&Open");
  EXPECT_EQ(lbl.FontName(), "Tahoma");
  EXPECT_EQ(Ini(LangDir() / "English.ini", "General", Key("&Open")), "&Open");
  // A lookup that started from the displayed caption would have added the German wording as a new
  // English text.
  EXPECT_EQ(Ini(LangDir() / "English.ini", "General", Key("\xC3\x96&ffnen")), "");
}

}  // namespace
