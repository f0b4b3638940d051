// The language editor with 2,000 texts in each of three language files: filling the grid for a
// target language, and saving it. Runs in a temporary site and home, offscreen.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/Globals.h"
#include "core/LOGModule.h"
#include "localisation/CMD5.h"
#include "localisation/LanguageModule.h"
#include "localisation/frmLanguage.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

namespace sfs = std::filesystem;

namespace {

// Texts per language file, and also the least number of grid rows that BM_Fill accepts.
constexpr int kKeys = 2000;

// Order matters in the constructor: folders, environment and language files must exist before the
// application and the localisation start. The destructor removes the whole folder.
struct Setup {
  sfs::path root;
  Setup() {
    std::string dir = (sfs::temp_directory_path() / "qm_bench_language_XXXXXX").string();
    root = ::mkdtemp(dir.data());
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("QUELLMARK_SITE", (root / "site").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    sfs::create_directories(root / "home");
    sfs::create_directories(root / "prog/Language");
    ::setenv("APPDATA", qm::fs::ToWindowsPath(root / "appdata").c_str(), 1);
    // Each key is the digest of the English text, so entry i has the same key in all three files.
    // For i = 7 the key comes from "Text 7", with the value "Text auf Deutsch 7" in the German
    // file.
    auto write = [&](const char* file, const std::string& prefix) {
      std::ofstream out(root / "prog/Language" / file, std::ios::binary);
      out << "[Language]\r\nFont=Arial\r\n[General]\r\n";
      for (int i = 0; i < kKeys; ++i) {
        const std::string english = "Text " + std::to_string(i);
        out << qm::CMD5().DigestStrToHexStr(english, false) << "=" << prefix << i << "\r\n";
      }
    };
    write("Mnemonic.ini", "Text ");
    write("English.ini", "Text ");
    write("German.ini", "Text auf Deutsch ");
    qm::ui::EnsureApplication();
    qm::ResetLocalisationForTests(qm::fs::ToWindowsPath(root / "prog"));
    qm::InitLOGFile("", "", qm::fs::ToWindowsPath(root / "run.log"));
    qm::BatchMode = false;
    // Answers message boxes in code, so that none waits for a click during a run.
    qm::ui::SetMessageBoxHandler([](const qm::ui::MessageBoxRequest&) { return 6; });  // Yes
    qm::EnableTranslation();
    qm::InitLanguage(qm::fs::ToWindowsPath(root / "appdata/Config.ini"));
  }
  ~Setup() {
    std::error_code ec;
    sfs::remove_all(root, ec);
  }
};

Setup& Env() {
  static Setup s;
  return s;
}

// Calls the form's handlers directly, as user actions and the timer would. The target language is
// set before the click handler that acts on it.
std::unique_ptr<qm::frmLanguage> Filled() {
  auto ed = std::make_unique<qm::frmLanguage>();
  ed->Show();
  ed->Timer1_Timer();
  ed->cmbTo.SetText("German");
  ed->cmbTo_Click();
  return ed;
}

// Each iteration builds, fills and unloads a new editor, so creating the form is part of the time.
void BM_Fill(benchmark::State& state) {
  Env();
  for (auto _ : state) {
    auto ed = Filled();
    if (ed->UniGrid1.Rows() < kKeys) state.SkipWithError("rows missing");
    ed->Unload();
  }
}

// The editor is filled once outside the loop, so only saving is timed; later iterations save the
// same texts again.
void BM_Save(benchmark::State& state) {
  Env();
  auto ed = Filled();
  for (auto _ : state) ed->cmdSave_Click();
  ed->Unload();
}

}  // namespace

BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
