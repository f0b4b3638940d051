#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A file of the given name in a folder of its own under TMPDIR (made once per process), for targets
// whose reader takes a file.
inline std::filesystem::path FuzzTempFile(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm_fuzz_XXXXXX";
  if (!::mkdtemp(dir.data())) std::abort();
  return std::filesystem::path(dir) / name;
}
