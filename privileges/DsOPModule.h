#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/DsObjectPicker.h"

// Choosing Windows users and groups with the directory object picker.
namespace qm {

// One chosen object.
struct DsOpObject {
  std::string ObjectClass;   // the picker's class ("user", "group", "computer" ...)
  std::string ObjectDomain;  // the domain, or the computer, that holds the account
  std::string ObjectName;    // the account name
};

// Texts of a selection are cut to this many characters.
inline constexpr size_t kDsOpTextLimit = 128;

// The picker with one scope (this computer only when it is its own logon server, the joined and
// external domains) and the filters of users and groups; scopeFlags are added to
// WANT_PROVIDER_WINNT. Returns the chosen objects in the picker's order; cancelling gives none.
// Errors leave with "ShowDsOp" in front of their source.
std::vector<DsOpObject> ShowDsOp(ui::WindowHandle hwndParent, uint32_t scopeFlags, bool multiSelect);

// The objects of a fetched selection list: domain from the ADsPath, name from the principal name
// (else the picker's name), every text cut to 128 characters; none when the first name is blank.
std::vector<DsOpObject> DsOpObjectsFromSelection(const std::vector<ui::DsSelection>& items);

// The GUID of a brace-enclosed GUID text; all zero when the text is none.
ui::Guid Str2GUID(const std::string& text);

}  // namespace qm
