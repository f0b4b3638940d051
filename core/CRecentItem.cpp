/*
 * Keeps a most-recent-first list in one INI section, one key per item, numbered from "item0". No
 * list is held in memory: each call reads the keys again, so changes made elsewhere are seen. The
 * list ends at the first empty key, so pushing and removing must leave no gap between items.
 * Initialize has to run first, as it sets the file, section and size limit the other methods use.
 */
#include "core/CRecentItem.h"

#include "core/FileOperations.h"
#include "core/INIFileModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

std::string Key(int i) { return "item" + std::to_string(i); }

}  // namespace

void CRecentItem::Initialize(const std::string& iniFile, const std::string& section, int16_t maxCount,
                             bool checkExists) {
  iniFile_ = iniFile;
  section_ = section;
  maxCount_ = maxCount;
  checkExists_ = checkExists;
}

std::string CRecentItem::Read(int i) const {
  return GetIniValue(iniFile_, section_, Key(i), std::string_view{}, true, false);
}

// A null value hands the INI writer no value instead of a text, which is how RemoveRecentItem
// vacates a slot.
void CRecentItem::Write(int i, const std::string* value) const {
  const std::string key = Key(i);
  if (!WriteIniValue(iniFile_, section_, key, value ? IniText(*value) : std::nullopt)) RefuseUnwritten();
}

void CRecentItem::RefuseUnwritten() const {
  throw Error(kErrOwn, std::string(kAppTitle), "File '" + iniFile_ + "': the recent items cannot be written");
}

// Own refusals carry the application title as source, so the operation's handler names itself.
void CRecentItem::RefuseReadOnly() const {
  if (IsFileReadOnly(iniFile_))
    throw Error(kErrOwn, std::string(kAppTitle), "File '" + iniFile_ + "': write permission denied");
}

void CRecentItem::RefuseBlank(const std::string& text) const {
  // A blank item would count as present at the first empty key and be pushed without end.
  if (text.empty()) throw Error(kErrOwn, std::string(kAppTitle), "Recent item not defined");
  // One INI line per item: a line break (or NUL) cannot be stored.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw Error(kErrOwn, std::string(kAppTitle), "Recent item must not hold a line break");
}

std::vector<std::string> CRecentItem::GetRecentItems() {
  try {
    std::vector<std::string> items;
    for (int i = 0; i < maxCount_; ++i) {
      std::string value = Read(i);
      if (value.empty()) break;
      // A file that is missing now is only left out of the result; its key stays, so it shows
      // again once the file is back. Positions in the result can therefore differ from key
      // numbers.
      if (checkExists_ && !IsFileExists(value, kExistsFile)) continue;
      items.push_back(value);
    }
    return items;
  } catch (...) {
    throw CurrentError().RethrownColon("GetRecentItems");
  }
}

// The item goes to the front and an equal one, letter case aside, is dropped from its old place.
// With a limit of 3, pushing B onto A, B, C gives B, A, C; pushing D onto A, B, C gives D, A, B.
bool CRecentItem::PushRecentItem(const std::string& item) {
  try {
    RefuseReadOnly();
    std::string text = std::string(TrimSpaces(item));
    RefuseBlank(text);
    // The new list written in one step: either all of it or nothing changes.
    std::vector<profile::KeyValue> values{{Key(0), text}};
    const int n = GetItemCount();
    for (int i = 0; i < n && static_cast<int>(values.size()) < maxCount_; ++i) {
      std::string value = Read(i);
      // The key number is the number of values gathered so far, so skipping the duplicate leaves
      // no gap.
      if (!EqualsNoCase(value, text)) values.push_back({Key(static_cast<int>(values.size())), std::move(value)});
    }
    if (!WriteIniValues(iniFile_, section_, values)) RefuseUnwritten();
    return false;
  } catch (...) {
    throw CurrentError().RethrownColon("PushRecentItem");
  }
}

void CRecentItem::RemoveRecentItem(const std::string& item) {
  try {
    RefuseReadOnly();
    std::string text = std::string(TrimSpaces(item));
    RefuseBlank(text);
    int k = -1;
    // Looks through all slots without stopping at an empty one. Only the first match is removed.
    for (int i = 0; i < maxCount_; ++i) {
      if (EqualsNoCase(Read(i), text)) {
        k = i;
        break;
      }
    }
    // An item that is not in the list is no error, and nothing is written.
    if (k < 0) return;
    // Closes the gap from the front, reading each slot before the next pass overwrites it. With a
    // limit of 4, removing B from A, B, C, D moves C to slot 1 and D to slot 2.
    for (int j = k; j <= maxCount_ - 2; ++j) {
      std::string next = Read(j + 1);
      Write(j, next.empty() ? nullptr : &next);
    }
    // The last slot has no successor to copy from, so it is vacated separately.
    Write(maxCount_ - 1, nullptr);
  } catch (...) {
    throw CurrentError().RethrownColon("RemoveRecentItem");
  }
}

// Counts stored items up to the first empty key without checking that their files exist, so it can
// exceed the size of GetRecentItems.
int16_t CRecentItem::GetItemCount() {
  try {
    int16_t n = 0;
    while (n < maxCount_ && !Read(n).empty()) ++n;
    return n;
  } catch (...) {
    throw CurrentError().RethrownColon("GetItemCount");
  }
}

// Compares without regard to letter case and to blanks around the given item, the same match that
// pushing and removing use.
bool CRecentItem::IsItemExisting(const std::string& item) {
  try {
    std::string text = std::string(TrimSpaces(item));
    for (int i = 0; i < maxCount_; ++i)
      if (EqualsNoCase(Read(i), text)) return true;
    return false;
  } catch (...) {
    throw CurrentError().RethrownColon("IsItemExisting");
  }
}

}  // namespace qm
