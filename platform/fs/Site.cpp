#include "platform/fs/Site.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/fs/FsError.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace sfs = std::filesystem;

namespace qm::site {
namespace {

constexpr const char* kDefaultIni =
    "; Quellmark site: the workstation and the network it sees.\n"
    "[Computer]\n"
    "; Name=, Domain=, LanGroup=\n"
    "\n"
    "[Drives]\n"
    "; letter=host folder, relative to the site or absolute\n"
    "C=drives/c\n"
    "\n"
    "[Servers]\n"
    "; name=reachable|unreachable; shares live in unc/<name>/<share>\n";

// The site's state is never destroyed: objects that end with the process (the global RIS object
// removing its temporary folder) still convert paths through it after the other statics are gone.
std::mutex g_mutex;
std::set<sfs::path>& g_ready = *new std::set<sfs::path>;  // roots known to exist in this process

using IniSections = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

std::string Trim(std::string_view s) { return std::string(TrimChars(s, " \t\r\n")); }

sfs::path DefaultRoot(const std::function<const char*(const char*)>& variable) {
  if (const char* s = variable("QUELLMARK_SITE"); s && *s) return sfs::path(s);
  if (const char* x = variable("XDG_DATA_HOME"); x && *x) return sfs::path(x) / "quellmark/site";
  // Never a shared folder such as /tmp: another user could prepare the site there.
  const char* home = variable("HOME");
  if (!home || *home != '/')
    throw Error(75, "Site", "No site folder: HOME is not set; set QUELLMARK_SITE, XDG_DATA_HOME or HOME");
  return sfs::path(home) / ".local/share/quellmark/site";
}

sfs::path DefaultRoot() {
  return DefaultRoot([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

// Sections by upper-case name, keys in file order.
IniSections ParseIni(const sfs::path& file) {
  IniSections sections;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  int current = -1;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string name = UCase(Trim(line.substr(1, line.size() - 2)));
      current = -1;
      for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].first == name) current = static_cast<int>(i);
      if (current < 0) {
        sections.push_back({name, {}});
        current = static_cast<int>(sections.size()) - 1;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (current < 0 || eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    sections[current].second.push_back({key, Trim(line.substr(eq + 1))});
  }
  return sections;
}

// site.ini may be edited at any time, but every path conversion asks it: the parsed file is kept
// while its identity, size and modification time stay the same. A file changed within the last
// two seconds is read again each time, since a change may not move its coarse time stamp.
IniSections CurrentIni(const sfs::path& file) {
  static std::mutex mutex;
  static sfs::path& cachedFile = *new sfs::path;
  static struct stat cachedStat {};
  static IniSections& cached = *new IniSections;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  std::lock_guard lock(mutex);
  const bool recent = std::time(nullptr) - st.st_mtim.tv_sec < 2;
  if (recent || file != cachedFile || st.st_ino != cachedStat.st_ino || st.st_dev != cachedStat.st_dev ||
      st.st_size != cachedStat.st_size || st.st_mtim.tv_sec != cachedStat.st_mtim.tv_sec ||
      st.st_mtim.tv_nsec != cachedStat.st_mtim.tv_nsec) {
    cached = ParseIni(file);
    cachedFile = file;
    cachedStat = st;
  }
  return cached;
}

void MakeDir(const sfs::path& p, sfs::perms mode) {
  std::error_code ec;
  sfs::create_directories(p, ec);
  if (ec && !sfs::is_directory(p)) throw qm::fs::FsError(ec).Rethrown("InitSite");
  sfs::permissions(p, mode, ec);
}

}  // namespace

void InitSite(const sfs::path& dir) {
  MakeDir(dir, sfs::perms::owner_all | sfs::perms::group_read | sfs::perms::group_exec | sfs::perms::others_read |
                   sfs::perms::others_exec);
  for (const char* sub : {"registry", "drives", "drives/c", "unc"}) {
    std::error_code ec;
    sfs::create_directories(dir / sub, ec);
    if (ec && !sfs::is_directory(dir / sub)) throw qm::fs::FsError(ec).Rethrown("InitSite");
  }
  MakeDir(dir / "run", sfs::perms::owner_all);
  sfs::path ini = dir / "site.ini";
  if (!sfs::exists(ini)) {
    // Written beside and linked into place, so two first uses at once never see half a file.
    // Named per process and per loaded copy of this code (a plug-in may carry its own).
    sfs::path tmp =
        dir / (".site.ini." + std::to_string(::getpid()) + "." + std::to_string(reinterpret_cast<uintptr_t>(&g_mutex)));
    {
      std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
      o << kDefaultIni;
      if (!o) throw Error(75, "InitSite", "Path/File access error");
    }
    if (::link(tmp.c_str(), ini.c_str()) != 0 && errno != EEXIST) {
      std::error_code ec(errno, std::generic_category());
      ::unlink(tmp.c_str());
      throw qm::fs::FsError(ec).Rethrown("InitSite");
    }
    ::unlink(tmp.c_str());
  }
}

sfs::path Root() {
  sfs::path root = DefaultRoot();
  std::lock_guard lock(g_mutex);
  if (!g_ready.count(root) || !sfs::exists(root / "site.ini")) {
    if (!sfs::exists(root / "site.ini") || !sfs::is_directory(root / "run")) InitSite(root);
    g_ready.insert(root);
  }
  return root;
}

sfs::path ConfiguredRoot() { return sfs::absolute(DefaultRoot()).lexically_normal(); }

sfs::path ConfiguredRoot(const std::function<const char*(const char*)>& variable) {
  return sfs::absolute(DefaultRoot(variable)).lexically_normal();
}

sfs::path QueueDir() { return DefaultRoot() / "queue"; }

sfs::path RunDir() {
  sfs::path run = Root() / "run";
  if (!sfs::is_directory(run)) MakeDir(run, sfs::perms::owner_all);
  return run;
}

std::vector<std::pair<std::string, std::string>> Section(const std::string& section) {
  std::string name = UCase(section);
  for (auto& s : CurrentIni(Root() / "site.ini"))
    if (s.first == name) return std::move(s.second);
  return {};
}

std::string Setting(const std::string& section, const std::string& key) {
  for (const auto& [k, v] : Section(section))
    if (EqualsNoCase(k, key)) return v;
  return {};
}

sfs::path DriveFolder(char letter) {
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  sfs::path root = Root();
  std::string mapped = Setting("Drives", std::string(1, up));
  if (mapped.empty()) return root / "drives" / std::string(1, static_cast<char>(std::tolower(up)));
  sfs::path p = sfs::path(mapped).is_absolute() ? sfs::path(mapped) : root / mapped;
  p = p.lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

}  // namespace qm::site
