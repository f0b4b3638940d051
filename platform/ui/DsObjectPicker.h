#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Form.h"

// The directory object picker: the dialog in which the user chooses users and groups of this
// computer and of the site's directory. It is reached as the system reaches the Windows component:
// create it by its class and interface identifiers, initialise it with one scope, show it, fetch
// the selection list from the data object it returns and lock the list's memory block. Tests put a
// scripted picker in place (SetDsObjectPickerFactory) and can make every stage fail.
namespace qm::ui {

struct Guid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  std::array<uint8_t, 8> Data4{};
  bool operator==(const Guid&) const = default;
};

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (hex digits in any case) into `guid`; anything else
// leaves it all zero and gives a failure code (CO_E_CLASSSTRING).
int32_t CLSIDFromString(const std::string& text, Guid& guid);

inline constexpr const char* kCLSID_DsObjectPicker = "{17D6CCD8-3B7B-11D2-B9E0-00C04FD8DBF7}";
inline constexpr const char* kIID_IDsObjectPicker = "{0c87e64e-3b7a-11d2-b9e0-00c04fd8dbf7}";
inline constexpr const char* kCFSTR_DSOP_DS_SELECTION_LIST = "CFSTR_DSOP_DS_SELECTION_LIST";

inline constexpr int32_t kS_OK = 0, kS_FALSE = 1;
inline constexpr int32_t kE_FAIL = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kREGDB_E_CLASSNOTREG = static_cast<int32_t>(0x80040154u);
inline constexpr int32_t kCO_E_CLASSSTRING = static_cast<int32_t>(0x800401F3u);
inline constexpr int32_t kDV_E_FORMATETC = static_cast<int32_t>(0x80040064u);

// Scope types, scope flags, filters and options as the picker numbers them.
inline constexpr uint32_t kDSOP_SCOPE_TYPE_TARGET_COMPUTER = 0x1, kDSOP_SCOPE_TYPE_UPLEVEL_JOINED_DOMAIN = 0x2,
                          kDSOP_SCOPE_TYPE_DOWNLEVEL_JOINED_DOMAIN = 0x4, kDSOP_SCOPE_TYPE_GLOBAL_CATALOG = 0x10,
                          kDSOP_SCOPE_TYPE_EXTERNAL_UPLEVEL_DOMAIN = 0x20,
                          kDSOP_SCOPE_TYPE_EXTERNAL_DOWNLEVEL_DOMAIN = 0x40,
                          kDSOP_SCOPE_TYPE_USER_ENTERED_UPLEVEL_SCOPE = 0x100,
                          kDSOP_SCOPE_TYPE_USER_ENTERED_DOWNLEVEL_SCOPE = 0x200;
inline constexpr uint32_t kDSOP_SCOPE_FLAG_WANT_PROVIDER_WINNT = 0x2, kDSOP_SCOPE_FLAG_DEFAULT_FILTER_USERS = 0x40,
                          kDSOP_SCOPE_FLAG_DEFAULT_FILTER_GROUPS = 0x80;
inline constexpr uint32_t kDSOP_FILTER_USERS = 0x2, kDSOP_FILTER_GROUPS_MASK = 0x3F4;  // builtin, principals, groups
inline constexpr uint32_t kDSOP_DOWNLEVEL_FILTER_USERS = 0x80000001u, kDSOP_DOWNLEVEL_FILTER_LOCAL_GROUPS = 0x80000002u,
                          kDSOP_DOWNLEVEL_FILTER_GLOBAL_GROUPS = 0x80000004u;
inline constexpr uint32_t kDSOP_FLAG_MULTISELECT = 0x1, kDSOP_FLAG_SKIP_TARGET_COMPUTER_DC_CHECK = 0x2;
inline constexpr uint16_t kDVASPECT_CONTENT = 1;
inline constexpr uint32_t kTYMED_HGLOBAL = 1;

// DSOP_SCOPE_INIT_INFO; texts that Windows passes as pointers are texts (an empty text, never none).
struct DsScopeInitInfo {
  uint32_t cbSize = 0;
  uint32_t flType = 0;
  uint32_t flScope = 0;
  uint32_t flBothModes = 0;
  uint32_t flMixedModeOnly = 0;
  uint32_t flNativeModeOnly = 0;
  uint32_t flDownlevel = 0;
  std::u16string pwzDcName;
  std::u16string pwzADsPath;
  int32_t hr = 0;
};

// DSOP_INIT_INFO.
struct DsInitInfo {
  uint32_t cbSize = 0;
  std::u16string pwzTargetComputer;
  std::vector<DsScopeInitInfo> aDsScopeInfos;  // cDsScopeInfos is its size
  uint32_t flOptions = 0;
  std::vector<std::u16string> apwzAttributeNames;  // cAttributesToFetch is its size
};

// One DS_SELECTION entry: the raw texts the picker reports.
struct DsSelection {
  std::u16string pwzName;
  std::u16string pwzADsPath;
  std::u16string pwzClass;
  std::u16string pwzUPN;
};

// The global memory block of a fetched selection: a DS_SELECTION_LIST.
class DsSelectionBlock {
 public:
  explicit DsSelectionBlock(std::vector<DsSelection> items, bool lockable = true)
      : items_(std::move(items)), lockable_(lockable) {}
  // nullptr when the block cannot be locked.
  const std::vector<DsSelection>* Lock();
  void Unlock();
  void Free() { freed_ = true; }
  int LockCount() const { return locks_; }
  bool Freed() const { return freed_; }

 private:
  std::vector<DsSelection> items_;
  bool lockable_;
  int locks_ = 0;
  bool freed_ = false;
};

struct DsFormatEtc {
  uint32_t cfFormat = 0;
  uint16_t dwAspect = 0;
  int32_t lindex = 0;
  uint32_t tymed = 0;
};
struct DsStgMedium {
  uint32_t tymed = 0;
  std::shared_ptr<DsSelectionBlock> hGlobal;
};

// The data object InvokeDialog delivers. A call that cannot be made answers std::nullopt.
class DsDataObject {
 public:
  virtual ~DsDataObject() = default;
  virtual std::optional<int32_t> GetData(const DsFormatEtc& format, DsStgMedium& medium) = 0;
};

// The picker. A call that cannot be made answers std::nullopt; otherwise the result code.
class DsObjectPicker {
 public:
  virtual ~DsObjectPicker() = default;
  virtual std::optional<int32_t> Initialize(const DsInitInfo& info) = 0;
  // S_OK with the data object of the selection, S_FALSE when the user cancelled.
  virtual std::optional<int32_t> InvokeDialog(WindowHandle parent, std::shared_ptr<DsDataObject>& data) = 0;
  virtual void Release() {}
};

// The clipboard format registered under `name` (RegisterClipboardFormat): the same number for the
// same name (without case) for the run, from 0xC000 on.
uint32_t RegisterClipboardFormat(const std::string& name);

// Creates the picker of class `clsid` with interface `iid` (CoCreateInstance); S_OK and the picker,
// or a failure code (REGDB_E_CLASSNOTREG for another class or interface) and none.
int32_t CoCreateDsObjectPicker(const Guid& clsid, uint32_t clsContext, const Guid& iid,
                               std::shared_ptr<DsObjectPicker>& picker);

// Replaces how pickers are made (tests); an empty factory restores the dialog of the computer's
// and the directory's users and groups.
using DsObjectPickerFactory = std::function<std::shared_ptr<DsObjectPicker>()>;
void SetDsObjectPickerFactory(DsObjectPickerFactory factory);

// The ADsPath the picker gives an account with the WinNT provider: "WinNT://DOMAIN/name" for a
// directory account, "WinNT://DOMAIN/COMPUTER/name" for an account of this computer (DOMAIN is its
// workgroup then).
std::string WinNTPath(const std::string& domain, const std::string& computer, const std::string& name);

}  // namespace qm::ui
