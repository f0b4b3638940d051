/*
 * Builds the menu of a main window, dispatches the commands such windows share and keeps the
 * numbered recent-project entries in step with a list stored in an INI section. AddMainMenu has to
 * run first, since it creates the ten hidden slots that RefreshRecentProjectMenu later captions
 * and shows by key. A click travels the other way: MainMenuClick reads the caption of the slot,
 * splits it back into project and file and hands both to the caller's loader.
 */
#include "workspace/RecentProjectMenu.h"

#include <vector>

#include "core/AppState.h"
#include "core/CRecentItem.h"
#include "core/ControlHelpers.h"
#include "core/LOGModule.h"
#include "core/ProcessModule.h"
#include "platform/runtime/Like.h"
#include "platform/ui/FormRegistry.h"
#include "privileges/PrivilegeMgrModule.h"
#include "privileges/frmPrivilegeMgr.h"
#include "privileges/modMyPermissions.h"
#include "shell/modMenu.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "workspace/ProjectSession.h"

namespace qm {

namespace {
// Parents stand before their children, because the rows are added in this order and name their
// parent by key.
constexpr MainMenuEntry kLanguageAndHelp[] = {
    {"Menu_Lang", "&Language", "", true, true},
    {"Menu_Lang_Editor", "Language editor", "Menu_Lang", true, true},
    {"Menu_Lang_Minus", "-", "Menu_Lang", true, true},
    {"Menu_Help", "&Help", "", true, true},
    {"Menu_Help_Manual", "Manual...", "Menu_Help", true, true},
    {"Menu_Help_Minus_0", "-", "Menu_Help", true, true},
    {"Menu_Help_About", "&About...", "Menu_Help", true, true},
};
}  // namespace

bool MainMenuClick(ui::Form& frm, ui::UniMenu& menu, const std::string& key, bool readOnly,
                   const std::function<void(const std::string& file, const std::string& project)>& loadProject) {
  if (key == "Menu_Tools_PrivilegeManager") {
    if (ui::FormObjectAs<frmPrivilegeMgr>("frmPrivilegeMgr").ShowMe(false)) {
      PrivilegeMyPermissionInit();
      ApplyMyPermissions(frm, readOnly);
    }
  } else if (key == "Menu_Help_Manual") ShowManual();
  else if (key == "Menu_Help_About") ShowAbout();
  else if (Like(key, "Menu_Lang*")) LanguageMenuClick(frm, key, false, nullptr);
  else if (Like(key, "Menu_File_RecentProject#*")) {
    // The caption, not the Tag, is the source here, so it must keep the form RecentProjectCaption
    // gives it. An unknown key yields an empty caption, for which ParseRecentProject raises its
    // error before loadProject is called.
    const ui::MenuItem* item = menu.Menus()(key);
    std::string project, file;
    ParseRecentProject(item ? item->Caption() : "", project, file);
    loadProject(file, project);
  } else return false;
  return true;
}

void OpenRunLogFile() {
  try {
    int32_t result = 0;
    ShellExec("Open", GetLOGFilePath(), "", "", result);
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void AddMainMenu(ui::UniMenu& menu, std::span<const MainMenuEntry> head, std::span<const MainMenuEntry> tail) {
  auto add = [&menu](const MainMenuEntry& e) {
    UniMenuAddItem(menu, e.key, e.caption, e.parent, e.tag, "", {}, {}, true, e.visible);
  };
  for (const MainMenuEntry& e : head) add(e);
  // Slots count from 1, so the keys end in 1 to 10, while the list that fills them later counts
  // from 0.
  for (int i = 1; i <= kRecentProjectSlots; ++i)
    UniMenuAddItem(menu, "Menu_File_RecentProject" + std::to_string(i), "-", "Menu_File", false, "", {}, {}, true,
                   false);
  for (const MainMenuEntry& e : tail) add(e);
  for (const MainMenuEntry& e : kLanguageAndHelp) add(e);
  if (ui::MenuItem* manual = menu.Menus()("Menu_Help_Manual")) manual->SetShortcut("F1");
}

void SetMenuItemProperty(ui::UniMenu& menu, const std::string& key, const std::string& propertyName,
                         const std::string& value) {
  try {
    if (ui::MenuItem* item = menu.Menus()(key)) SetMenuItemProperty(item, propertyName, value, nullptr);
  } catch (...) {}
}

// Without this overload a string literal would pick the bool version, as C++ prefers the built-in
// pointer-to-bool conversion to building a std::string; "Caption" would then receive a flag. A
// null pointer becomes empty text.
void SetMenuItemProperty(ui::UniMenu& menu, const std::string& key, const std::string& propertyName,
                         const char* value) {
  SetMenuItemProperty(menu, key, propertyName, std::string(value ? value : ""));
}

void SetMenuItemProperty(ui::UniMenu& menu, const std::string& key, const std::string& propertyName, bool value) {
  try {
    if (ui::MenuItem* item = menu.Menus()(key)) SetMenuItemProperty(item, propertyName, value, nullptr);
  } catch (...) {}
}

void RefreshRecentProjectMenu(ui::UniMenu& menu, const std::string& section, const std::string& item, bool remove) {
  try {
    CRecentItem recent;
    recent.Initialize(GetConfigIniFile(), section, kRecentProjectSlots, false);
    if (!item.empty()) {
      if (remove) recent.RemoveRecentItem(item);
      else recent.PushRecentItem(item);
    }
    const std::vector<std::string> items = recent.GetRecentItems();
    SetMenuItemProperty(menu, "Menu_File_MinusRecentProject", "Visible", !items.empty());
    for (int i = 0; i < kRecentProjectSlots; ++i) {
      const std::string key = "Menu_File_RecentProject" + std::to_string(i + 1);
      // With three items, slots 1 to 3 get caption, Tag and visibility, and slots 4 to 10 are
      // merely hidden, keeping their former caption and Tag.
      if (i < static_cast<int>(items.size())) {
        SetMenuItemProperty(menu, key, "Caption", RecentProjectCaption(i + 1, items[i]));
        SetMenuItemProperty(menu, key, "Tag", items[i]);
        SetMenuItemProperty(menu, key, "Visible", true);
      } else {
        SetMenuItemProperty(menu, key, "Visible", false);
      }
    }
  } catch (...) {
    const Error e = CurrentError();
    WriteStatus(e.Source() + ":" + e.Description());
  }
}

}  // namespace qm
