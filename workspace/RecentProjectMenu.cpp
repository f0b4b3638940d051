#include "workspace/RecentProjectMenu.h"

#include <vector>

#include "core/AppState.h"
#include "core/CRecentItem.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "workspace/ProjectSession.h"

namespace qm {

void SetMenuItemProperty(ui::UniMenu& menu, const std::string& key, const std::string& propertyName,
                         const std::string& value) {
  try {
    if (ui::MenuItem* item = menu.Menus()(key)) SetMenuItemProperty(item, propertyName, value, nullptr);
  } catch (...) {}
}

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
