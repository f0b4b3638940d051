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

void CRecentItem::Write(int i, const std::string* value) const {
  const std::string key = Key(i);
  WriteIniValue(iniFile_, section_, key, value ? IniText(*value) : std::nullopt);
}

// Own refusals carry the application title as source, so the operation's handler names itself.
void CRecentItem::RefuseReadOnly() const {
  if (IsFileReadOnly(iniFile_))
    throw Error(kErrOwn, std::string(kAppTitle), "File '" + iniFile_ + "': write permission denied");
}

void CRecentItem::RefuseBlank(const std::string& text) const {
  // A blank item would count as present at the first empty key and be pushed without end.
  if (text.empty()) throw Error(kErrOwn, std::string(kAppTitle), "Recent item not defined");
}

std::vector<std::string> CRecentItem::GetRecentItems() {
  try {
    std::vector<std::string> items;
    for (int i = 0; i < maxCount_; ++i) {
      std::string value = Read(i);
      if (value.empty()) break;
      if (checkExists_ && !IsFileExists(value, kExistsFile)) continue;
      items.push_back(value);
    }
    return items;
  } catch (...) {
    throw CurrentError().RethrownColon("GetRecentItems");
  }
}

bool CRecentItem::PushRecentItem(const std::string& item) {
  try {
    RefuseReadOnly();
    std::string text = std::string(TrimSpaces(item));
    RefuseBlank(text);
    if (IsItemExisting(text)) RemoveRecentItem(text);
    int n = GetItemCount();
    for (int i = n - 1; i >= 0; --i) {
      if (i + 1 == maxCount_) continue;
      std::string value = Read(i);
      Write(i + 1, &value);
    }
    Write(0, &text);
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
    for (int i = 0; i < maxCount_; ++i) {
      if (EqualsNoCase(Read(i), text)) {
        k = i;
        break;
      }
    }
    if (k < 0) return;
    for (int j = k; j <= maxCount_ - 2; ++j) {
      std::string next = Read(j + 1);
      Write(j, next.empty() ? nullptr : &next);
    }
    Write(maxCount_ - 1, nullptr);
  } catch (...) {
    throw CurrentError().RethrownColon("RemoveRecentItem");
  }
}

int16_t CRecentItem::GetItemCount() {
  try {
    int16_t n = 0;
    while (n < maxCount_ && !Read(n).empty()) ++n;
    return n;
  } catch (...) {
    throw CurrentError().RethrownColon("GetItemCount");
  }
}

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
