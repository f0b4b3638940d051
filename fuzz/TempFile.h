#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A file of the given name in a folder of its own under TMPDIR, made on the first call and removed
// when the process ends; for targets whose reader takes a file. One name per target.
inline std::filesystem::path FuzzTempFile(const char* name) {
  struct Folder {
    std::filesystem::path dir;
    Folder() {
      const char* tmp = std::getenv("TMPDIR");
      std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm_fuzz_XXXXXX";
      if (!::mkdtemp(d.data())) std::abort();
      dir = d;
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static Folder folder;
  return folder.dir / name;
}
