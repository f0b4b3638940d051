/*
 * Keeps the shared window list entirely on disk as small key=value text files, so each query reads
 * the folder again and nothing is cached between calls. Changes take the folder lock, read the
 * record, alter it and replace its file by a rename; readers take no lock and rely on that rename
 * to see whole records. The SetRecord functions and TouchRecord pass through Request into
 * UpdateWindowRecord, while listings and class lookups go through LiveRecords. Records whose
 * process has ended are skipped when read, not deleted.
 */
#include "platform/process/WindowRecords.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fs/FileLock.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"

namespace qm::process {
namespace {

namespace sfs = std::filesystem;

sfs::path Folder() {
  sfs::path d = site::RunDir() / "windows";
  std::error_code ec;
  // Only the call that really creates the folder sets its mode; an existing folder keeps the mode
  // it has.
  if (sfs::create_directory(d, ec)) ::chmod(d.c_str(), 0700);
  return d;
}

sfs::path FileOf(WindowHandle h) { return Folder() / (std::to_string(h) + ".win"); }

// Held across every read-change-write of a record, by every process and thread (each takes it
// through an open of its own, so threads of one process exclude each other too). Without the folder
// the change goes on unlocked, as before there was a lock.
class RecordsLock {
 public:
  RecordsLock() {
    try {
      lock_ = fs::WriterLock(Folder() / "records.lock");
    } catch (...) {}
  }

 private:
  fs::WriterLock lock_;
};

// An ended process not yet reaped has no windows.
bool Alive(int pid) { return Exists(pid); }

std::string RectText(const WindowRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Takes numbers and commas in turn, as in "10,20,300,400". A missing number or another separator
// throws, which makes Read reject the whole record; text after the fourth number is ignored.
WindowRect RectFrom(const std::string& text) {
  WindowRect r;
  std::istringstream in(text);
  char c1 = 0, c2 = 0, c3 = 0;
  in >> r.left >> c1 >> r.top >> c2 >> r.right >> c3 >> r.bottom;
  if (!in || c1 != ',' || c2 != ',' || c3 != ',') throw std::invalid_argument("rectangle");
  return r;
}

// Lines may come in any order: unknown keys are skipped and absent ones keep the defaults of
// WindowRecord. On false, `r` may already be partly filled, so callers pass a local one.
bool Read(const sfs::path& file, WindowRecord& r) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Splitting at the first '=' keeps later ones in the value: "title=a=b" gives the title "a=b".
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
    try {
      if (key == "parent") r.parent = std::stoll(value);
      if (key == "order") r.order = std::stoi(value);
      if (key == "visible") r.visible = value == "1";
      if (key == "show") r.showCmd = std::stoi(value);
      if (key == "restoremax") r.restoreMaximised = value == "1";
      if (key == "normal") r.normal = RectFrom(value);
      if (key == "current") r.current = RectFrom(value);
      if (key == "request") r.request = std::stoll(value);
    } catch (...) {
      return false;
    }
  }
  return r.handle != 0;
}

// Written to a temporary name and renamed, so readers never see half a record.
void Write(const WindowRecord& r) {
  sfs::path file = FileOf(r.handle);
  sfs::path tmp = file;
  // The name ends like ".win.tmp4711", whose extension is ".tmp4711", so LiveRecords passes over
  // it. The process id keeps the temporary files of two programs apart even when the lock could
  // not be taken.
  tmp += ".tmp" + std::to_string(::getpid());
  {
    // The inner block closes the stream, and so flushes it, before the rename puts the file in
    // place.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    std::string title = r.title;
    std::string cls = r.className;
    // A line break inside a title would start a new line that Read could take for another key,
    // such as "pid=1".
    std::replace(title.begin(), title.end(), '\n', ' ');
    std::replace(cls.begin(), cls.end(), '\n', ' ');
    out << "handle=" << r.handle << "\npid=" << r.pid << "\ntopmost=" << (r.topMost ? 1 : 0) << "\ntitle=" << title
        << "\nclass=" << cls << "\nparent=" << r.parent << "\norder=" << r.order << "\nvisible=" << (r.visible ? 1 : 0)
        << "\nshow=" << r.showCmd << "\nnormal=" << RectText(r.normal) << "\ncurrent=" << RectText(r.current)
        << "\nrestoremax=" << (r.restoreMaximised ? 1 : 0) << "\nrequest=" << r.request << "\n";
  }
  std::error_code ec;
  sfs::rename(tmp, file, ec);
}

}  // namespace

WindowHandle NewWindowHandle() {
  static std::atomic<WindowHandle> counter{0};
  // The mask keeps the counter out of the process id's bits: the first handle of process 5 is 5 *
  // 16777216 + 1 = 83886081.
  return (static_cast<WindowHandle>(::getpid()) << 24) | (++counter & 0xFFFFFF);
}

void PublishWindow(WindowHandle handle, const std::string& title, bool topMost, const std::string& className) {
  // Fields not passed here keep their defaults, so publishing a handle again this way also resets
  // its parent, placement and request count.
  WindowRecord r;
  r.handle = handle, r.title = title, r.topMost = topMost, r.className = className;
  PublishWindowRecord(r);
}

void PublishWindowRecord(const WindowRecord& record) {
  WindowRecord r = record;
  r.pid = static_cast<int>(::getpid());
  RecordsLock lock;
  Write(r);
}

void WithdrawWindow(WindowHandle handle) {
  RecordsLock lock;
  std::error_code ec;
  sfs::remove(FileOf(handle), ec);
}

bool UpdateWindowRecord(WindowHandle handle, const std::function<bool(WindowRecord&)>& change) {
  if (handle == 0) return false;
  RecordsLock lock;
  WindowRecord r;
  // Reading after the lock is taken lets change() see the latest record. change() runs with the
  // lock still held, so it must not call anything here that takes the lock again.
  if (!Read(FileOf(handle), r) || !Alive(r.pid)) return false;
  // True means that the record exists, even when change() declined and nothing was written.
  if (change(r)) Write(r);
  return true;
}

namespace {

std::vector<WindowRecord> LiveRecords(bool topLevel, WindowHandle parent) {
  std::vector<std::pair<sfs::file_time_type, WindowRecord>> found;
  std::error_code ec;
  for (const auto& e : sfs::directory_iterator(Folder(), ec)) {
    if (e.path().extension() != ".win") continue;
    WindowRecord r;
    if (!Read(e.path(), r) || !Alive(r.pid)) continue;
    // With topLevel set, `parent` is ignored.
    if (topLevel ? r.parent != 0 : r.parent != parent) continue;
    // Each write replaces the file, so "newest" means last written: any change, even a bare touch,
    // moves a window to the front.
    found.emplace_back(e.last_write_time(ec), r);
  }
  if (topLevel)
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  else
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      // The handle breaks ties, so the result does not depend on directory order: (order 1, handle
      // 7), (0, 9), (0, 8) comes out as 8, 9, 7.
      return a.second.order != b.second.order ? a.second.order < b.second.order : a.second.handle < b.second.handle;
    });
  std::vector<WindowRecord> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// A change another program asks for, counted as the record's next request.
template <class Change>
bool Request(WindowHandle handle, Change change) {
  // The count rises under the same lock as the change, and even when the change alters nothing;
  // TouchRecord depends on that.
  return UpdateWindowRecord(handle, [&](WindowRecord& r) {
    change(r);
    ++r.request;
    return true;
  });
}

// Where Windows puts a minimised top-level window.
constexpr WindowRect kIconicRect{-32000, -32000, -31840, -31972};

}  // namespace

std::vector<WindowRecord> ListWindowRecords() { return LiveRecords(true, 0); }

std::vector<WindowRecord> ChildWindowRecords(WindowHandle parent) {
  // Top-level records carry parent 0, so without this check they would be returned as children.
  if (parent == 0) return {};
  return LiveRecords(false, parent);
}

bool ReadWindowRecord(WindowHandle handle, WindowRecord& record) {
  WindowRecord r;
  if (handle == 0 || !Read(FileOf(handle), r) || !Alive(r.pid)) return false;
  record = r;
  return true;
}

WindowRecord FindWindowRecordByClass(const std::string& className) {
  // The list is newest first, so the first match is the newest.
  for (WindowRecord& r : ListWindowRecords())
    if (r.className.size() == className.size() &&
        std::equal(r.className.begin(), r.className.end(), className.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return r;
  return {};
}

bool SetRecordTopMost(WindowHandle handle, bool topMost) {
  return Request(handle, [&](WindowRecord& r) { r.topMost = topMost; });
}

bool TouchRecord(WindowHandle handle) {
  return Request(handle, [](WindowRecord&) {});
}

// Minimised as Windows minimises: a maximised window is remembered as such for the restore.
void Minimise(WindowRecord& r) {
  // Minimising twice must not lose the remembered state: from maximised the first call sets
  // restoreMaximised, and the second skips this line instead of clearing it.
  if (r.showCmd != kShowMinimized) r.restoreMaximised = r.showCmd == kShowMaximized;
  r.showCmd = kShowMinimized;
  if (r.parent == 0) r.current = kIconicRect;
}

bool SetRecordShow(WindowHandle handle, int showCmd) {
  return Request(handle, [&](WindowRecord& r) {
    switch (showCmd) {
      // showCmd stays as it is, so a window hidden while maximised is still maximised when shown
      // again.
      case kShowHide: r.visible = false; return;
      case kShowShow:
      case kShowNA: r.visible = true; return;
      case kShowMinimized:
      case kShowMinimize:
      case kShowMinNoActive:
        r.visible = true;
        Minimise(r);
        return;
      case kShowMaximized: r.visible = true, r.showCmd = kShowMaximized, r.restoreMaximised = false; return;
      default:  // normal, no-activate, restore
        r.visible = true;
        // After maximise and minimise, one restore returns to maximised and clears the flag; a
        // second then gives the normal state and rectangle.
        if (r.showCmd == kShowMinimized && r.restoreMaximised) {
          r.showCmd = kShowMaximized;
        } else {
          r.showCmd = kShowNormal, r.current = r.normal;
        }
        r.restoreMaximised = false;
    }
  });
}

bool SetRecordPlacement(WindowHandle handle, int showCmd, const WindowRect& normal) {
  return Request(handle, [&](WindowRecord& r) {
    // Stored for every command, so a window placed as minimised, maximised or hidden still has the
    // rectangle a later restore uses.
    r.normal = normal;
    if (showCmd == kShowMinimized || showCmd == kShowMinimize || showCmd == kShowMinNoActive) {
      Minimise(r);
    } else if (showCmd == kShowMaximized) {
      r.showCmd = kShowMaximized, r.restoreMaximised = false;
    } else if (showCmd != kShowHide) {
      r.showCmd = kShowNormal, r.current = normal, r.restoreMaximised = false;
    }
    // The show command applies as ShowWindow's would.
    r.visible = showCmd != kShowHide;
  });
}

}  // namespace qm::process
