#pragma once
// A temporary site with a demo PDS project for the benchmarks that load clashes through the clash
// store: own HOME, XDG folders, TEMP and site, the RIS tools installed, batch mode, a run log and a
// user options file.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/AppState.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Application.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tools/site/lib/DemoProject.h"
#include "tools/site/lib/Install.h"

namespace qm::bench {

[[noreturn]] inline void Fail(const std::string& what) { throw std::runtime_error(what); }

// In a catch block: prints the error being handled and ends the run with exit code 1.
[[noreturn]] inline void ExitWithCurrentError() {
  try {
    throw;
  } catch (const Error& e) {
    std::fprintf(stderr, "error %d %s: %s\n", e.Number(), e.Source().c_str(), e.Description().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "error\n");
  }
  std::exit(1);
}

inline std::string Win(const std::filesystem::path& p) { return fs::ToWindowsPath(p); }

// Copies a database file over `to`, dropping any journal left beside it.
inline void CopyDbFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const char* tail : {"-journal", "-wal", "-shm"}) std::filesystem::remove(to.string() + tail);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// The positive number in environment variable `variable`, else `fallback`.
inline int SizeFromEnv(const char* variable, int fallback) {
  const char* v = std::getenv(variable);
  const int n = v && *v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

struct DemoSite {
  std::filesystem::path root;  // the temporary folder of the run
  std::filesystem::path bin;   // the build's program folder

  // Creates the site under a new folder named after `prefix` in the temporary folder.
  explicit DemoSite(const std::string& prefix) {
    namespace sfs = std::filesystem;
    bin = sitetool::OwnProgramFolder().parent_path() / "bin";
    std::string tmpl = (sfs::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) Fail("cannot create the temporary folder");
    root = tmpl;
    for (const char* d : {"home", "tmp", "site", "prog", "runtmp"}) sfs::create_directories(root / d);
    sfs::permissions(root / "tmp", sfs::perms::owner_all, sfs::perm_options::replace);
    auto set = [](const char* name, const sfs::path& value) { ::setenv(name, value.c_str(), 1); };
    set("HOME", root / "home");
    set("XDG_CONFIG_HOME", root / "home/.config");
    set("XDG_DATA_HOME", root / "home/.local/share");
    set("XDG_CACHE_HOME", root / "home/.cache");
    set("XDG_STATE_HOME", root / "home/.local/state");
    set("XDG_RUNTIME_DIR", root / "tmp");
    set("QUELLMARK_SITE", root / "site");
    set("TEMP", root / "tmp");
    set("TMP", root / "tmp");
    set("TMPDIR", root / "tmp");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::unsetenv("APPDATA");
    ::unsetenv("USERPROFILE");

    ui::EnsureApplication();
    SetProgramFolder(Win(root / "prog"));
    sitetool::InstallRisTools(root / "site", bin);
    BatchMode = true;
    gTempDir = Win(root / "runtmp") + "\\";
    InitLOGFile("", "", Win(root / "run.log"));
    SetUserIniFile(Win(root / "user.ini"));
    SetDGNSettingsReader(test::ReadUnitsOfSeedFile);
  }

  // Removes the folder unless QM_BENCH_KEEP is set.
  void Remove() const {
    std::error_code ec;
    if (std::getenv("QM_BENCH_KEEP") == nullptr) std::filesystem::remove_all(root, ec);
  }

  struct Project {
    sitetool::DemoProject demo;
    std::filesystem::path schemaFile;  // the project's RIS schema database
  };

  // Generates (replacing) the demo project of `clashes` clashes with up to `history` review rows per clash.
  Project MakeProject(int clashes, int history) const {
    sitetool::DemoOptions o;
    o.clashes = clashes;
    o.history = history;
    o.replace = true;
    o.binDir = bin;
    Project p;
    p.demo = sitetool::GenerateDemoProject(o);
    std::string schema = p.demo.schema;
    for (auto& c : schema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    p.schemaFile = root / "site" / "ris" / "schemas" / (schema + ".db");
    if (!std::filesystem::exists(p.schemaFile)) Fail("no schema file " + p.schemaFile.string());
    return p;
  }
};

}  // namespace qm::bench
