#pragma once
#include <string>

#include "platform/ui/UniMenu.h"

// The recent-project entries of a main window's File menu, kept in a section of Config.ini.
namespace qm {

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
