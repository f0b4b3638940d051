// pdsperl: the perl of the PDS shell. Every argument that names an existing file by a Windows path
// is handed on as its host path; then /usr/bin/perl runs with the module that opens files by
// Windows paths (pdsperl_paths.pm beside the program). No shell is involved.
//   pdsperl -S SCRIPT ARGS...   SCRIPT is looked up along PATH as the system reads it (the
//                               machine's Windows entries, then host folders), names matched
//                               without case.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"

namespace sfs = std::filesystem;

namespace {

constexpr const char* kPerl = "/usr/bin/perl";

bool LooksLikeWindowsPath(const std::string& a) {
  if (a.size() >= 2 && std::isalpha(static_cast<unsigned char>(a[0])) && a[1] == ':') return true;
  return a.find('\\') != std::string::npos;
}

// The first file of that name in the folders of PATH, in their order; empty when none has it.
sfs::path FindScript(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::error_code ec;
  for (const sfs::path& folder : qm::process::PathFolders(path ? path : "")) {
    // Names match without case, as in the machine's folders.
    sfs::path file = folder / name;
    try {
      if (!sfs::exists(file, ec)) file = qm::fs::ToHostPath(file.string());
    } catch (const std::exception&) {}
    if (sfs::is_regular_file(file, ec)) return file;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  sfs::path self = sfs::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> args{kPerl};
  if (!ec) args.push_back("-I" + self.parent_path().string());
  args.push_back("-Mpdsperl_paths");
  try {
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-S") == 0) {
      // A name with a folder part is taken as it stands.
      const std::string name = argv[2];
      first = 2;
      if (name.find_first_of("/\\") == std::string::npos) {
        sfs::path script = FindScript(name);
        if (script.empty()) {
          std::fprintf(stderr, "pdsperl: script '%s' not found along PATH\n", name.c_str());
          return 2;
        }
        args.push_back(script.string());
        first = 3;
      }
    }
    for (int i = first; i < argc; ++i) {
      std::string a = argv[i];
      if (LooksLikeWindowsPath(a)) {
        sfs::path host = qm::fs::ToHostPath(a);
        if (sfs::is_regular_file(host, ec)) a = host.string();
      }
      args.push_back(a);
    }
    std::string drives;
    for (char c = 'a'; c <= 'z'; ++c) {
      sfs::path folder = qm::site::DriveFolder(c);
      if (sfs::is_directory(folder, ec)) drives += std::string(drives.empty() ? "" : ";") + c + "=" + folder.string();
    }
    ::setenv("QM_PDSPERL_DRIVES", drives.c_str(), 1);
    ::setenv("QM_PDSPERL_UNC", (qm::site::Root() / "unc").c_str(), 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdsperl: %s\n", e.what());
    return 1;
  }
  std::vector<char*> argvOut;
  for (std::string& a : args) argvOut.push_back(a.data());
  argvOut.push_back(nullptr);
  ::execv(kPerl, argvOut.data());
  std::fprintf(stderr, "pdsperl: cannot run %s: %s\n", kPerl, std::strerror(errno));
  return 127;
}
