/*
 * Shows the Windows directory object picker and turns what the user chose into records of class,
 * domain and name. ShowDsOp creates the picker, hands it one scope, runs the dialog and asks the
 * returned data object for the selection list, whose memory block must be locked before it is
 * read. DsOpObjectsFromSelection copies the locked items into strings of their own, so the result
 * outlives the block. A single clean-up step serves both the normal and the failing way out.
 */
#include "privileges/DsOPModule.h"

#include "core/IdentityModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// The cut comes before the conversion, so the limit counts UTF-16 units and the UTF-8 result can
// be longer than 128 bytes.
std::string Cut(const std::u16string& text) { return Utf16ToUtf8(std::u16string_view(text).substr(0, kDsOpTextLimit)); }

// WinNT://DOMAIN/name gives DOMAIN, WinNT://DOMAIN/COMPUTER/name gives COMPUTER.
std::string DomainOfPath(std::string path) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) path.erase(slash);
  slash = path.rfind('/');
  if (slash != std::string::npos) path.erase(0, slash + 1);
  size_t colon = path.rfind(':');
  if (colon != std::string::npos && colon > 0) path.erase(colon);
  return std::string(TrimSpaces(path));
}

DsOpObject ObjectOf(const ui::DsSelection& s) {
  DsOpObject o;
  o.ObjectDomain = DomainOfPath(Cut(s.pwzADsPath));
  std::string upn = Cut(s.pwzUPN);
  // A principal name such as ann@corp gives ann. Without an @, or with one at the very start, the
  // picker's name is taken.
  size_t at = upn.find('@');
  o.ObjectName = at != std::string::npos && at > 0 ? upn.substr(0, at) : Cut(s.pwzName);
  o.ObjectClass = Cut(s.pwzClass);
  return o;
}

}  // namespace

std::vector<DsOpObject> DsOpObjectsFromSelection(const std::vector<ui::DsSelection>& items) {
  std::vector<DsOpObject> out;
  for (const ui::DsSelection& s : items) out.push_back(ObjectOf(s));
  // Only the first item decides; a blank name further down the list is kept.
  if (!out.empty() && TrimSpaces(out[0].ObjectName).empty()) out.clear();
  return out;
}

ui::Guid Str2GUID(const std::string& text) {
  ui::Guid g;
  ui::CLSIDFromString(text, g);
  return g;
}

std::vector<DsOpObject> ShowDsOp(ui::WindowHandle hwndParent, uint32_t scopeFlags, bool multiSelect) {
  std::vector<DsOpObject> result;
  std::shared_ptr<ui::DsObjectPicker> picker;
  std::shared_ptr<ui::DsSelectionBlock> block;
  bool locked = false;
  // The block is unlocked before it is freed, and only if Lock had succeeded. Errors in here are
  // swallowed so that they cannot replace the result or the error already on its way out.
  auto finish = [&] {
    try {
      if (block) {
        if (locked) block->Unlock();
        block->Free();
      }
      if (picker) picker->Release();
    } catch (...) {}
  };
  try {
    if (ui::CoCreateDsObjectPicker(Str2GUID(ui::kCLSID_DsObjectPicker), 3, Str2GUID(ui::kIID_IDsObjectPicker),
                                   picker) != ui::kS_OK ||
        !picker)
      throw OwnError(kAppTitle, "CoCreateInstance failed");

    ui::DsScopeInitInfo scope;
    scope.cbSize = 40;
    scope.flType = ui::kDSOP_SCOPE_TYPE_UPLEVEL_JOINED_DOMAIN | ui::kDSOP_SCOPE_TYPE_DOWNLEVEL_JOINED_DOMAIN |
                   ui::kDSOP_SCOPE_TYPE_GLOBAL_CATALOG | ui::kDSOP_SCOPE_TYPE_EXTERNAL_UPLEVEL_DOMAIN |
                   ui::kDSOP_SCOPE_TYPE_EXTERNAL_DOWNLEVEL_DOMAIN | ui::kDSOP_SCOPE_TYPE_USER_ENTERED_UPLEVEL_SCOPE |
                   ui::kDSOP_SCOPE_TYPE_USER_ENTERED_DOWNLEVEL_SCOPE;
    // Both names are lower-cased because Windows computer names ignore letter case.
    if (LCase(GetMyComputerName()) == LCase(GetLogonServerName())) scope.flType |= ui::kDSOP_SCOPE_TYPE_TARGET_COMPUTER;
    scope.flScope = scopeFlags | ui::kDSOP_SCOPE_FLAG_WANT_PROVIDER_WINNT;
    scope.flBothModes = 0x3FF;
    scope.flDownlevel = ui::kDSOP_DOWNLEVEL_FILTER_USERS | ui::kDSOP_DOWNLEVEL_FILTER_LOCAL_GROUPS |
                        ui::kDSOP_DOWNLEVEL_FILTER_GLOBAL_GROUPS;
    ui::DsInitInfo init;
    init.cbSize = 28;
    init.aDsScopeInfos.push_back(scope);
    init.flOptions = ui::kDSOP_FLAG_SKIP_TARGET_COMPUTER_DC_CHECK | (multiSelect ? ui::kDSOP_FLAG_MULTISELECT : 0);

    std::optional<int32_t> hr = picker->Initialize(init);
    // An empty result and any code but S_OK both stop here, so the dialog is never run on a picker
    // that was not initialised.
    if (!hr || *hr != ui::kS_OK) throw OwnError(kAppTitle, "DispCallFunc1 failed");

    std::shared_ptr<ui::DsDataObject> data;
    hr = picker->InvokeDialog(hwndParent, data);
    if (!hr) throw OwnError(kAppTitle, "DispCallFunc2 failed");
    // Unlike above, another code is no error here: a cancelled dialog skips this part and the
    // empty result is returned.
    if (*hr == ui::kS_OK && data) {
      ui::DsFormatEtc format{ui::RegisterClipboardFormat(ui::kCFSTR_DSOP_DS_SELECTION_LIST), ui::kDVASPECT_CONTENT, -1,
                             ui::kTYMED_HGLOBAL};
      ui::DsStgMedium medium;
      hr = data->GetData(format, medium);
      if (!hr) throw OwnError(kAppTitle, "DispCallFunc3 failed");
      // Taken over before the code is tested, so that finish frees the memory whatever GetData
      // reported.
      block = medium.hGlobal;
      if (*hr == ui::kS_OK) {
        const std::vector<ui::DsSelection>* items = block ? block->Lock() : nullptr;
        if (!items) throw OwnError(kAppTitle, "GlobalLock failed");
        locked = true;
        result = DsOpObjectsFromSelection(*items);
      }
    }
  } catch (...) {
    finish();
    throw CurrentError().Rethrown("ShowDsOp");
  }
  finish();
  return result;
}

}  // namespace qm
