/*
 * Names the numbered permissions and enables or disables menu items, toolbar buttons and controls
 * according to them. ApplyMyPermissions picks the rules by the form's name and passes each one as
 * a condition to a small setter, which looks up its target and enables it only if the condition
 * evaluates to true. Nothing is remembered between calls, so it has to run again whenever the
 * permissions, the project or the read-only state change.
 */
#include "privileges/modMyPermissions.h"

#include <functional>
#include <string>

#include "core/AppState.h"
#include "core/FileOperations.h"
#include "core/Options.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Form.h"
#include "platform/ui/UniMenu.h"
#include "platform/ui/UniToolbar.h"
#include "privileges/PrivilegeMgrModule.h"

namespace qm {

std::string GetPermissionName(int16_t permissionNo, bool translate) {
  // The position in this table is the permission number used in the checks, for example 4 for the
  // clash status rules and 7 for the administrator. Entries must therefore not be reordered or
  // removed; a new one goes at the end.
  static const char* const kNames[] = {
      "Envelope Builder and Interference Checker",
      "Load settings from file",
      "Options",
      "Save changes to PDS",
      "Change clash status (approve/unapprove)",
      "Clean history of all clashes in PDS",
      "Delete all clashes from PDS",
      "Administator mode",
      "Approval Filter",
      "Set clash description",
      "Unlock project/area marker file(s)",
  };
  // The upper bound follows the size of the table, so an added entry is accepted without a change
  // here.
  if (permissionNo < 0 || permissionNo >= static_cast<int16_t>(std::size(kNames))) return {};
  std::string text = kNames[permissionNo];
  if (!translate) return text;
  return FormatMessageText(text, true, true);
}

namespace {

using Condition = std::function<bool()>;

// A condition that raises counts as false: an unknown state never enables anything.
bool Evaluate(const Condition& condition) {
  try {
    return condition();
  } catch (...) {
    return false;
  }
}

// The condition is evaluated only once the item has been found, so a window without it costs no
// permission query or file access.
void SetMenuItem(ui::Form& frm, const std::string& key, const Condition& condition) {
  auto* menu = frm.FindControlAs<ui::UniMenu>("UniMenu1");
  ui::MenuItem* item = menu ? menu->Menus()(key) : nullptr;
  if (item) item->SetEnabled(Evaluate(condition));
}

void SetToolbarButton(ui::Form& frm, const std::string& key, const Condition& condition) {
  auto* toolbar = frm.FindControlAs<ui::ToolbarBase>("Toolbar");
  ui::ToolbarButton* button = toolbar ? toolbar->Buttons(key) : nullptr;
  if (button) button->SetEnabled(Evaluate(condition));
}

void SetControl(ui::Form& frm, const std::string& name, const Condition& condition) {
  if (ui::Control* control = frm.FindControl(name)) control->SetEnabled(Evaluate(condition));
}

}  // namespace

void ApplyMyPermissions(ui::Form& frm, bool readOnly) {
  try {
    const std::string name = frm.Name();
    auto P = [](int32_t n) { return IsPermissionGranted(n); };
    auto writable = [readOnly] { return !readOnly; };
    auto checkerPresent = [] { return IsFileExists(GetProgramFolder() + "\\Check.exe", kExistsFile); };
    auto projectOpen = [] { return GetCurrentProjectNo() != "NO_PROJECT"; };
    auto databaseLocated = [] { return !TrimSpaces(GetPermissionDBFileName("")).empty(); };
    // Both sides are evaluated, so a failing one disables the control whatever the other says.
    auto both = [](bool a, bool b) { return a && b; };

    // Without an open project this block is skipped and its controls keep the state they had; only
    // the general items at the end are set. This test runs outside Evaluate, so an error in it
    // ends the whole pass.
    if (projectOpen()) {
      if (name == "frmQuellmgr") {
        // Capturing by reference is fine here, because the setter evaluates the condition before
        // it returns and does not keep it.
        SetMenuItem(frm, "Menu_File_Check", [&] { return both(P(0), checkerPresent()); });
        // Holding the permission is not enough: with permission 4 granted but the project
        // read-only, both(true, false) disables these items.
        for (const char* key : {"Menu_Clash_ApproveReal", "Menu_Clash_ApproveFalse", "Menu_Clash_Unapprove"})
          SetMenuItem(frm, key, [&] { return both(P(4), writable()); });
        SetMenuItem(frm, "Menu_Clash_SetDescription", [&] { return both(P(9), writable()); });
        SetMenuItem(frm, "Menu_Tools_ApprovalFilter", [&] { return both(P(8), writable()); });
        // Saving depends on the read-only state alone; no permission is asked for.
        SetMenuItem(frm, "Menu_File_Save", writable);
        for (const char* key : {"Approve Real Clash", "Approve False Clash", "Unapprove Clash"})
          SetToolbarButton(frm, key, [&] { return both(P(4), writable()); });
        SetToolbarButton(frm, "Description", [&] { return both(P(9), writable()); });
        SetToolbarButton(frm, "ApprovalFilter", [&] { return both(P(8), writable()); });
        SetToolbarButton(frm, "SaveChanges", writable);
      } else if (name == "frmClashToolBar") {
        for (const char* key : {"Approve Real Clash", "Approve False Clash", "Unapprove Clash"})
          SetToolbarButton(frm, key, [&] { return both(P(4), writable()); });
        SetToolbarButton(frm, "Description", [&] { return both(P(9), writable()); });
      } else if (name == "frmCheck") {
        // These rules look at the permissions only, and readOnly plays no part in them.
        SetControl(frm, "cmdStart", [&] { return P(0); });
        SetMenuItem(frm, "Menu_Tools_CleanClashHistory", [&] { return P(5); });
        SetMenuItem(frm, "Menu_Tools_DeleteAllClashes", [&] { return P(6); });
      }
    }
    // Applies to every form but the clash toolbar, with or without a project. Loading settings
    // therefore tests for the project itself and is disabled when none is open.
    if (name != "frmClashToolBar") {
      SetMenuItem(frm, "Menu_File_LoadSettings", [&] { return both(P(1), projectOpen()); });
      // The menu item also needs a known permissions database; frmPrivilegeMgr::ShowMe checks
      // permission 7 once more when it is called.
      SetMenuItem(frm, "Menu_Tools_PrivilegeManager", [&] { return both(P(7), databaseLocated()); });
      SetMenuItem(frm, "Menu_Lang_Editor", [&] { return P(7); });
    }
  } catch (...) {
    // Never raises: whatever is left pending is dropped here.
  }
}

}  // namespace qm
