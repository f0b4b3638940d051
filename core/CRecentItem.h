#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

// A most-recent-first list of texts kept in one section of an INI file ("item0" newest, then
// "item1" ...). Nothing is held in memory: every call reads and writes the file, so windows and
// program instances sharing the file see each other's changes.
class CRecentItem {
 public:
  // Must be called before anything else.
  void Initialize(const std::string& iniFile, const std::string& section, int16_t maxCount, bool checkExists);
  // The items, newest first; with checkExists only those that are existing files. Empty on failure
  // (which is raised with "GetRecentItems" in front of its source).
  std::vector<std::string> GetRecentItems();
  // Makes item (trimmed) the newest entry, case-insensitively replacing an equal one; a full list
  // loses its oldest. A blank item, one holding a line break and a read-only file are refused with
  // error 1, and so is a list the file does not take; the list then stays as it was. Returns false.
  bool PushRecentItem(const std::string& item);
  // Removes item (trimmed, any case) and closes the gap; nothing happens when it is not listed.
  void RemoveRecentItem(const std::string& item);

 private:
  int16_t GetItemCount();
  bool IsItemExisting(const std::string& item);
  std::string Read(int i) const;
  void Write(int i, const std::string* value) const;
  void RefuseReadOnly() const;
  void RefuseBlank(const std::string& text) const;
  [[noreturn]] void RefuseUnwritten() const;

  std::string iniFile_;
  std::string section_;
  int16_t maxCount_ = 0;
  bool checkExists_ = false;
};

}  // namespace qm
