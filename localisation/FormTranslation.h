#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "localisation/ControlLocking.h"
#include "platform/ui/Form.h"
#include "platform/ui/UniMenu.h"

// Translation of whole forms and their menus, and the Language menu of the main windows.
namespace qm {

// Types whose texts are never looked up (",Type," occurs in the list).
inline constexpr std::string_view kSkippedControlTypes =
    ",CommonDialog,Timer,StatusBar,ImageList,Line,TreeView,ListBox,UniText,TextBox,PictureBox,UniImageList,MonthView,"
    "TDBGrid,TDBDropDown,";

// Keys of the Language menu on a form's UniMenu1.
inline constexpr std::string_view kMenuLang = "Menu_Lang";
inline constexpr std::string_view kMenuLangEditor = "Menu_Lang_Editor";
inline constexpr std::string_view kMenuLangMinus = "Menu_Lang_Minus";
inline constexpr std::string_view kMenuLangItemPrefix = "Menu_Lang_LL";  // + language name

// Error number raised by InitLanguageMenu when the language folder is missing.
inline constexpr int32_t kErrNoLanguageDir = static_cast<int32_t>(0x80040000u);

// Translates the form's controls and its menu into the current language and gives them the
// language font; does nothing while translation is off. Controls of exceptControls (same name,
// control index and form name) are left alone. Never raises.
void TranslateFormA(ui::Form& frm, const ControlList& exceptControls = {});

// Translates the items of the form's UniMenu1 that carry their English text in the Tag (separators
// and recent-file items excepted).
void TranslateMenuA(ui::Form& frm);

// The names of the language files in the language folder ("*.ini", extension in any case), in
// proper case and in listing order, "Mnemonic" included; names of files only in the user's copy of
// the folder follow. Empty when the folder is missing.
std::vector<std::string> GetLanguageNames();

// Rebuilds the "Menu_Lang_LL<name>" items under "Menu_Lang" of the form's UniMenu1, one per language
// file, and checks the current language's item. Raises kErrNoLanguageDir when the language folder
// does not exist (the menu is then left as it was).
void InitLanguageMenu(ui::Form& frm);

// A click on an item of the Language menu: "Menu_Lang_Editor" opens the language editor modally; a
// "Menu_Lang_LL<name>" item other than the checked one switches the language, writes the choice to
// the settings file and re-translates every loaded form (force re-translates without a switch).
// Other keys do nothing. Errors are shown through the message box.
void LanguageMenuClick(ui::Form& frm, const std::string& key, bool force, ui::UniMenu* mirrorMenu);

// Sets "Caption", "Shortcut", "Tag" (text) or "Enabled", "Checked", "Visible" (flag) of the item
// and of the mirror menu's item with the same key. Other names, and errors, do nothing.
void SetMenuItemProperty(ui::MenuItem* item, const std::string& propertyName, const std::string& value,
                         ui::UniMenu* mirrorMenu);
void SetMenuItemProperty(ui::MenuItem* item, const std::string& propertyName, const char* value,
                         ui::UniMenu* mirrorMenu);
void SetMenuItemProperty(ui::MenuItem* item, const std::string& propertyName, bool value, ui::UniMenu* mirrorMenu);

}  // namespace qm
