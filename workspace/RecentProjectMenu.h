#pragma once
#include <functional>
#include <span>
#include <string>

#include "platform/ui/Form.h"
#include "platform/ui/UniMenu.h"

// The menus of the main windows and the recent-project entries of their File menus, kept in a
// section of Config.ini.
namespace qm {

// One item of a main window's menu: key, caption, parent key ("" for the menu bar), whether the
// caption is kept for re-translation, whether it is created visible.
struct MainMenuEntry {
  const char* key;
  const char* caption;
  const char* parent;
  bool tag;
  bool visible;
};
// Adds `head`, then the hidden recent-project placeholders "Menu_File_RecentProject1" .. 10, then
// `tail`, then the Language and Help menus, all enabled; "Menu_Help_Manual" gets the shortcut F1.
void AddMainMenu(ui::UniMenu& menu, std::span<const MainMenuEntry> head, std::span<const MainMenuEntry> tail);

// The commands both main windows share: the privilege manager (then the window's permissions
// again), the manual, About, the Language menu and the recent-project entries, which open their
// project through `loadProject(file, project)`. False for any other key; errors reach the caller.
bool MainMenuClick(ui::Form& frm, ui::UniMenu& menu, const std::string& key, bool readOnly,
                   const std::function<void(const std::string& file, const std::string& project)>& loadProject);

// Opens the run's log file through the shell; errors are shown.
void OpenRunLogFile();

// Sets a property of the menu item with that key: "Caption", "Shortcut", "Tag" (text) or
// "Enabled", "Checked", "Visible" (flag). Other names, a missing key and every error do nothing.
void SetMenuItemProperty(ui::UniMenu& menu, const std::string& key, const std::string& propertyName,
                         const std::string& value);
void SetMenuItemProperty(ui::UniMenu& menu, const std::string& key, const std::string& propertyName, const char* value);
void SetMenuItemProperty(ui::UniMenu& menu, const std::string& key, const std::string& propertyName, bool value);

// Pushes the item (project + "|||" + control file) to the top of the list in `section`, or removes
// it; an empty item changes nothing. Then fills "Menu_File_RecentProject1" .. 10 with the list
// (caption "&n project (file)", Tag the item), hides the rest and shows the separator
// "Menu_File_MinusRecentProject" only when there are items. An error stops the update and becomes
// one status line "source:description".
void RefreshRecentProjectMenu(ui::UniMenu& menu, const std::string& section, const std::string& item, bool remove);

}  // namespace qm
