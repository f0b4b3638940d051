// pdsperl: the perl of the PDS shell. Every argument that names an existing file by a Windows path
// is handed on as its host path; then /usr/bin/perl runs with the module that opens files by
// Windows paths (pdsperl_paths.pm beside the program). No shell is involved.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/Path.h"
#include "platform/fs/Site.h"

namespace sfs = std::filesystem;

namespace {

constexpr const char* kPerl = "/usr/bin/perl";

bool LooksLikeWindowsPath(const std::string& a) {
  if (a.size() >= 2 && std::isalpha(static_cast<unsigned char>(a[0])) && a[1] == ':') return true;
  return a.find('\\') != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  sfs::path self = sfs::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> args{kPerl};
  if (!ec) args.push_back("-I" + self.parent_path().string());
  args.push_back("-Mpdsperl_paths");
  try {
    for (int i = 1; i < argc; ++i) {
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
