#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Form.h"

// Locking a form's controls while a long operation runs on the window thread.
namespace qm {

using ControlList = std::vector<const ui::Control*>;

// Disables what the user could start something with on frm, or on every visible loaded form, and
// shows the hourglass. Returns the lock key that UnlockFormControls takes back.
std::string LockFormControls(const ControlList& exceptControls = {}, ui::Form* frm = nullptr);
// Re-enables exactly what the lock of that key disabled (everything not kept when restoreAll) and
// restores the pointer. An empty or unknown key restores nothing.
void UnlockFormControls(const std::string& state, const ControlList& exceptControls = {}, ui::Form* frm = nullptr,
                        bool restoreAll = false);

// The control's index within its control array as text, "" when it is not in one.
std::string GetControlIndex(const ui::Control& control);

// major + minor / 10 of the Windows version the program runs on, read once per run.
float GetWindowsVersion(int32_t& major, int32_t& minor);

// The disabled list stored under a lock key (";"-joined entries); nothing for an unknown key.
std::optional<std::string> LockedItems(const std::string& key);
size_t LockCount();

// Replaces where the Windows version is read from (tests) and forgets the cached version. The
// source returns false when the version cannot be read.
void SetWindowsVersionSource(std::function<bool(int32_t& major, int32_t& minor)> source);

}  // namespace qm
