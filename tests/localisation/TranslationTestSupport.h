#pragma once
#include <gtest/gtest.h>

#include <algorithm>

#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "localisation/CMD5.h"
#include "localisation/LanguageModule.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestEnv.h"

// A program folder with its Language folder, a configuration folder, a run log, the localisation
// state of a new run, and a scripted message box.
namespace qm::test {

namespace sfs = std::filesystem;

inline std::string Win(const sfs::path& p) { return fs::ToWindowsPath(p); }
inline std::string TextKey(const std::string& english) { return CMD5().DigestStrToHexStr(english, false); }

class TranslationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    root_ = MakeScratchDir("translation");
    sfs::create_directories(LangDir());
    appData_ = std::make_unique<ScopedEnv>("APPDATA", Win(root_ / "appdata"));
    ResetLocalisationForTests(Win(root_ / "prog"));
    InitLOGFile("", "", Win(root_ / "run.log"));
    BatchMode = false;
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes_.push_back(r.prompt);
      if (answers_.empty()) {
        ADD_FAILURE() << "unexpected box: " << r.prompt;
        return 1;
      }
      const int a = answers_.front();
      answers_.erase(answers_.begin());
      return a;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHandler({});
    for (ui::Form* f : std::vector<ui::Form*>(ui::Forms())) f->Unload();
    std::error_code ec;
    for (const auto& e : sfs::recursive_directory_iterator(root_, ec)) fs::SetReadOnly(e.path(), false, ec);
  }

  sfs::path LangDir() const { return root_ / "prog" / "Language"; }
  sfs::path ConfigIni() const { return root_ / "appdata" / "Brelwick" / "Quellmark" / "Config.ini"; }
  std::string Ini(const sfs::path& file, const std::string& section, const std::string& key) const {
    return GetIniValue(Win(file), section, key, std::nullopt);
  }
  void SetIni(const sfs::path& file, const std::string& section, const std::string& key, const std::string& value) {
    sfs::create_directories(file.parent_path());
    ASSERT_NE(WriteIniValue(Win(file), section, key, value), 0);
  }
  // Enters an English text into the master key file, English.ini and, when given, German.ini.
  void Text(const std::string& english, const std::string& german = "") {
    SetIni(LangDir() / "Mnemonic.ini", "General", TextKey(english), EncodeLanguageText(english));
    SetIni(LangDir() / "English.ini", "General", TextKey(english), EncodeLanguageText(english));
    if (!german.empty()) SetIni(LangDir() / "German.ini", "General", TextKey(english), EncodeLanguageText(german));
  }
  // Translation on, the language of the settings file chosen as at start-up.
  void StartIn(const std::string& language) {
    SetIni(ConfigIni(), "Language", "Language", language);
    EnableTranslation();
    InitLanguage(Win(ConfigIni()));
  }
  // Runs `step` once the next modal window has started its event loop.
  static void WhenModal(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

  sfs::path root_;
  std::unique_ptr<ScopedEnv> appData_;
  std::vector<std::string> boxes_;  // prompts of the message boxes shown
  std::vector<int> answers_;        // answers the next boxes give
};

}  // namespace qm::test
