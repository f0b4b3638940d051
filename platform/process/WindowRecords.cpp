#include "platform/process/WindowRecords.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fs/Site.h"

namespace qm::process {
namespace {

namespace sfs = std::filesystem;

sfs::path Folder() {
  sfs::path d = site::RunDir() / "windows";
  std::error_code ec;
  if (sfs::create_directory(d, ec)) ::chmod(d.c_str(), 0700);
  return d;
}

sfs::path FileOf(WindowHandle h) { return Folder() / (std::to_string(h) + ".win"); }

bool Alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

bool Read(const sfs::path& file, WindowRecord& r) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    try {
      if (key == "handle") r.handle = std::stoll(value);
      if (key == "pid") r.pid = std::stoi(value);
      if (key == "topmost") r.topMost = value == "1";
    } catch (...) {
      return false;
    }
    if (key == "title") r.title = value;
    if (key == "class") r.className = value;
  }
  return r.handle != 0;
}

// Written to a temporary name and renamed, so readers never see half a record.
void Write(const WindowRecord& r) {
  sfs::path file = FileOf(r.handle);
  sfs::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    std::string title = r.title;
    std::string cls = r.className;
    std::replace(title.begin(), title.end(), '\n', ' ');
    std::replace(cls.begin(), cls.end(), '\n', ' ');
    out << "handle=" << r.handle << "\npid=" << r.pid << "\ntopmost=" << (r.topMost ? 1 : 0) << "\ntitle=" << title
        << "\nclass=" << cls << "\n";
  }
  std::error_code ec;
  sfs::rename(tmp, file, ec);
}

}  // namespace

void PublishWindow(WindowHandle handle, const std::string& title, bool topMost, const std::string& className) {
  Write(WindowRecord{handle, static_cast<int>(::getpid()), title, topMost, className});
}

void WithdrawWindow(WindowHandle handle) {
  std::error_code ec;
  sfs::remove(FileOf(handle), ec);
}

std::vector<WindowRecord> ListWindowRecords() {
  std::vector<std::pair<sfs::file_time_type, WindowRecord>> found;
  std::error_code ec;
  for (const auto& e : sfs::directory_iterator(Folder(), ec)) {
    if (e.path().extension() != ".win") continue;
    WindowRecord r;
    if (Read(e.path(), r) && Alive(r.pid)) found.emplace_back(e.last_write_time(ec), r);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<WindowRecord> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

WindowRecord FindWindowRecordByClass(const std::string& className) {
  for (WindowRecord& r : ListWindowRecords())
    if (r.className.size() == className.size() &&
        std::equal(r.className.begin(), r.className.end(), className.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return r;
  return {};
}

bool SetRecordTopMost(WindowHandle handle, bool topMost) {
  WindowRecord r;
  if (!Read(FileOf(handle), r) || !Alive(r.pid)) return false;
  r.topMost = topMost;
  Write(r);
  return true;
}

}  // namespace qm::process
