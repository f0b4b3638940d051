/*
 * Translates a form's controls and menu in place and runs the menu that picks the language.
 * TranslateFormA decides by type name how each control is handled and passes texts to
 * TranslateText, which keeps the English source in the Tag, so a form can be translated again
 * after every switch. InitLanguageMenu must have built the language items before LanguageMenuClick
 * can move the check mark between them. A click stores the new language in the language module,
 * then calls TranslateForm on the loaded forms.
 */
#include "localisation/FormTranslation.h"

#include <QPointer>

#include <algorithm>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/INIFileModule.h"
#include "localisation/LanguageModule.h"
#include "localisation/MessageModule.h"
#include "localisation/frmLanguage.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UniToolbar.h"

namespace qm {

namespace {

// The added commas make whole names match only: "Line" is found as ",Line,", while "List" is not
// found although "ListBox" is in the list.
bool IsSkippedType(const std::string& type) {
  return kSkippedControlTypes.find("," + type + ",") != std::string_view::npos;
}

ui::UniMenu& MenuOf(ui::Form& frm) {
  auto* menu = frm.FindControlAs<ui::UniMenu>("UniMenu1");
  if (!menu) throw Error(438, std::string(kAppTitle), "Object doesn't support this property or method");
  return *menu;
}

// Compares name, array index and parent name instead of addresses, so an entry may come from
// another instance of the same form. Null entries and controls without a parent never match.
bool IsExcepted(const ui::Control& c, const ControlList& exceptControls) {
  for (const ui::Control* e : exceptControls) {
    if (e && e->Name() == c.Name() && GetControlIndex(*e) == GetControlIndex(c) && e->Parent() && c.Parent() &&
        e->Parent()->Name() == c.Parent()->Name()) {
      return true;
    }
    Pump();
  }
  return false;
}

// The first letter of every word upper case, the others lower case (words end at blanks, tabs
// and line breaks).
std::string ProperCase(std::string_view text) {
  std::string out;
  bool wordStart = true;
  for (size_t pos = 0; pos < text.size();) {
    // Whole code points are read, so letters beyond ASCII change case too. Only the characters
    // tested below end a word: "pt-BR" becomes "Pt-br".
    const char32_t c = NextCodePoint(text, pos);
    AppendUtf8(out, wordStart ? UpperChar(c) : LowerChar(c));
    wordStart = c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\0';
  }
  return out;
}

// Proper-case base names of the "*.ini" files of a folder, in listing order.
void AppendLanguageNames(const std::string& folder, std::vector<std::string>& names) {
  for (const std::string& path : FindFile(folder, "*", false)) {
    const std::string file = GetFileName(path);
    // The extension is compared in lower case, so "German.INI" counts. A file called just ".ini"
    // would leave no name and is passed over.
    if (file.size() <= 4 || LCase(file.substr(file.size() - 4)) != ".ini") continue;
    std::string name = ProperCase(file.substr(0, file.size() - 4));
    // The comparison covers all names gathered so far, so the call for the user's folder adds only
    // what the language folder lacks.
    const bool known =
        std::any_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsNoCase(n, name); });
    if (!known) names.push_back(std::move(name));
  }
}

// The result tells whether text could be read, flag receives the value. "true" in any case and
// nonzero numbers such as "-1" give true, "0" gives false. Blank or non-numeric text returns
// false, and SetProperty then leaves the property alone.
bool ToFlag(const std::string& text, bool& flag) {
  const std::string t(TrimSpaces(text));
  if (EqualsNoCase(t, "True")) return flag = true, true;
  if (EqualsNoCase(t, "False")) return flag = false, true;
  try {
    flag = !t.empty() && std::stod(t) != 0;
    return !t.empty();
  } catch (...) {
    return false;
  }
}

void SetProperty(ui::MenuItem& item, const std::string& name, const std::string& text, bool flag, bool isFlag) {
  // Either kind of value fits either kind of property: a flag becomes the text "True" or "False",
  // a text goes through ToFlag.
  auto asText = [&] { return isFlag ? std::string(flag ? "True" : "False") : text; };
  auto asFlag = [&](bool& out) {
    if (isFlag) return out = flag, true;
    return ToFlag(text, out);
  };
  bool b = false;
  if (name == "Caption") {
    item.SetCaption(asText());
  } else if (name == "Shortcut") {
    item.SetShortcut(asText());
  } else if (name == "Tag") {
    item.SetTag(asText());
  } else if (name == "Enabled") {
    if (asFlag(b)) item.SetEnabled(b);
  } else if (name == "Checked") {
    if (asFlag(b)) item.SetChecked(b);
  } else if (name == "Visible") {
    if (asFlag(b)) item.SetVisible(b);
  }
}

void SetPropertyMirrored(ui::MenuItem* item, const std::string& name, const std::string& text, bool flag, bool isFlag,
                         ui::UniMenu* mirrorMenu) {
  // Errors end here, so if setting the twin fails the item still keeps its new value. A mirror
  // menu without the item's key is ignored.
  try {
    if (!item) return;
    SetProperty(*item, name, text, flag, isFlag);
    if (mirrorMenu) {
      if (ui::MenuItem* twin = mirrorMenu->Menus()(item->Key())) SetProperty(*twin, name, text, flag, isFlag);
    }
  } catch (...) {}
}

}  // namespace

void TranslateFormA(ui::Form& frm, const ControlList& exceptControls) {
  if (!IsTranslationActive()) return;
  try {
    // The form's font has to be set before the loop, because status bars and tab controls copy
    // frm.Font() there.
    if (const std::string font = GetLanguageFont(); !IsBlank(font)) frm.SetFontName(font);
  } catch (...) {}
  bool hasCaptionControl = false;
  const std::vector<ui::Control*> controls = frm.Controls();
  for (ui::Control* c : controls) {
    // Each control has its own try, so one that fails does not keep the others from being
    // translated.
    try {
      const std::string type = c->TypeName();
      if (type == "UniMenu") {
        TranslateMenuA(frm);
      } else if (type == "UniStatusBar") {
        c->SetFont(frm.Font());
      } else if (type == "UniCaption") {
        c->SetFontBold(true);
        hasCaptionControl = true;
      } else if (type == "UniToolbar") {
        if (auto* bar = dynamic_cast<ui::ToolbarBase*>(c)) {
          for (const auto& button : *bar) TranslateText(button.get(), "");
        }
      } else if (type == "UniTab") {
        c->SetFont(frm.Font());
        if (auto* tabs = dynamic_cast<ui::UniTab*>(c)) {
          // These tabs count from 1, those of SSTab below from 0.
          for (int i = 1; i <= tabs->TabCount(); ++i) TranslateText(&tabs->Tabs(i), "");
        }
      } else if (type == "SSTab") {
        c->SetFont(frm.Font());
        if (auto* tabs = dynamic_cast<ui::SSTab*>(c)) {
          for (int i = 0; i < tabs->TabCount(); ++i) TranslateText(&tabs->Tabs(i), "");
        }
      } else if (IsSkippedType(type)) {
      } else if (!exceptControls.empty() && IsExcepted(*c, exceptControls)) {
      } else {
        // exceptControls matters only for controls that get this far; menus, status bars,
        // captions, toolbars and tab controls are handled before the exceptions are looked at.
        TranslateText(c, "");
      }
    } catch (...) {}
  }
  try {
    // Windows 6.0 draws the title twice when a caption control shows it too.
    int32_t major = 0, minor = 0;
    const float version = GetWindowsVersion(major, minor);
    // With major + minor / 10 the range takes in 5.2 as well as 6.0.
    if (hasCaptionControl && version > 5.1f && version < 6.1f && !frm.Caption().empty()) frm.SetCaption("");
  } catch (...) {}
}

void TranslateMenuA(ui::Form& frm) {
  try {
    if (const std::string font = GetLanguageFont(); !IsBlank(font)) frm.SetFontName(font);
    ui::UniMenu& menu = MenuOf(frm);
    menu.SetFont(frm.Font());
    for (const auto& item : menu.Menus()) {
      // Skipping items without a Tag means TranslateText never fills it from the caption here, so
      // an item takes part only if its English text was put in the Tag beforehand.
      if (item->Tag().empty() || item->Caption() == "-") continue;
      // "#" stands for one digit and "*" for any rest, so "Menu_File_RecentM1" and
      // "Menu_File_RecentM12" both match.
      if (Like(item->Key(), "Menu_File_RecentM#*") || Like(item->Key(), "Menu_File_RecentProject#*")) continue;
      TranslateText(item.get(), "");
    }
  }
  QM_RETHROW("TranslateMenuA")
}

std::vector<std::string> GetLanguageNames() {
  std::vector<std::string> names;
  const std::string dir = GetLanguageDir();
  // Without the language folder the result is empty even if the user's copy of it holds files.
  if (!IsFileExists(dir, kExistsFolder)) return names;
  AppendLanguageNames(dir, names);
  // Texts met while the language folder was not writable went to the user's copy.
  if (const std::string userDir = GetUserLanguageDir();
      !userDir.empty() && !EqualsNoCase(userDir, dir) && IsFileExists(userDir, kExistsFolder)) {
    AppendLanguageNames(userDir, names);
  }
  return names;
}

void InitLanguageMenu(ui::Form& frm) {
  try {
    const std::string dir = GetLanguageDir();
    if (!IsFileExists(dir, kExistsFolder)) {
      throw Error(kErrNoLanguageDir, std::string(kAppTitle),
                  MessageTemplate("Directory with language config files: '%0%' not exists", {dir}));
    }
    ui::MenuItems& menus = MenuOf(frm).Menus();
    const std::vector<std::string> names = GetLanguageNames();
    // Keys are collected first and removed afterwards, since removing items from the collection
    // being walked would upset the iteration.
    std::vector<std::string> old;
    for (const auto& item : menus) {
      if (Like(item->Key(), "Menu_Lang_LL*")) old.push_back(item->Key());
    }
    for (const auto& key : old) menus.Remove(key);
    // With no language set this is "mnemonic", whose file the loop skips, so no item gets checked.
    const std::string current = LCase(GetCurrentLanguage());
    for (const auto& name : names) {
      if (EqualsNoCase(name, GetMnemonicName())) continue;
      const std::string key = std::string(kMenuLangItemPrefix) + name;
      ui::MenuItem* item = menus.Add(key, name, std::string(kMenuLang));
      if (!item) {
        // Null can mean a missing parent or a key already in use; only the missing parent is an
        // error.
        if (!menus(std::string(kMenuLang))) throw Error(35601, std::string(kAppTitle), "Element not found");
        continue;  // a second file of the same name in another case
      }
      if (LCase(item->Caption()) == current) {
        item->SetChecked(true);
        // LanguageMenuClick compares against this key, so a click on the language already checked
        // does nothing unless forced.
        SetSelectedLanguageItem(key);
      }
    }
  }
  QM_RETHROW("InitLanguageMenu")
}

void LanguageMenuClick(ui::Form& frm, const std::string& key, bool force, ui::UniMenu* mirrorMenu) {
  try {
    if (key == kMenuLangEditor) {
      frmLanguage editor;
      editor.Show(true);
    } else if (Like(key, "Menu_Lang_LL*") && (key != GetSelectedLanguageItem() || force)) {
      ui::Screen::SetMousePointer(ui::kPointerHourglass);
      if (key != GetSelectedLanguageItem()) {
        // A failure while switching is swallowed, so the forms are still translated, in whatever
        // language is set by then. With force and an unchanged key this block is left out.
        try {
          ui::MenuItems& menus = MenuOf(frm).Menus();
          for (const auto& item : menus) {
            if (item->Checked() && Like(item->Key(), "Menu_Lang_LL*")) {
              SetMenuItemProperty(item.get(), "Checked", false, mirrorMenu);
            }
          }
          ui::MenuItem* item = menus(key);
          if (!item) throw Error(35601, std::string(kAppTitle), "Element not found");
          SetMenuItemProperty(item, "Checked", true, mirrorMenu);
          SetSelectedLanguageItem(key);
          // InitLanguageMenu uses the language name as the caption, so it can serve as the file
          // name for SetLanguage.
          const std::string name = item->Caption();
          SetLanguage(name);
          WriteIniValue(GetLanguageSettingsIni(), "Language", "Language", name);
        } catch (...) {}
      }
      // Works on a copy because forms may close while others are translated or during Pump. A
      // QPointer turns null when its form is destroyed, which the test in the loop catches.
      std::vector<QPointer<ui::Form>> forms(ui::Forms().begin(), ui::Forms().end());
      for (const auto& f : forms) {
        try {
          if (f && f->IsLoaded()) f->TranslateForm();
        } catch (...) {}
        Pump();
      }
    }
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
  }
  // Placed after the catch so that the hourglass also goes away when something failed.
  if (ui::Screen::MousePointer() != ui::kPointerDefault) ui::Screen::SetMousePointer(ui::kPointerDefault);
}

void SetMenuItemProperty(ui::MenuItem* item, const std::string& propertyName, const std::string& value,
                         ui::UniMenu* mirrorMenu) {
  SetPropertyMirrored(item, propertyName, value, false, false, mirrorMenu);
}

// Without this overload a string literal would select the bool one, because pointer to bool is a
// standard conversion and beats building a std::string. Null is taken as empty text.
void SetMenuItemProperty(ui::MenuItem* item, const std::string& propertyName, const char* value,
                         ui::UniMenu* mirrorMenu) {
  SetPropertyMirrored(item, propertyName, value ? value : "", false, false, mirrorMenu);
}

void SetMenuItemProperty(ui::MenuItem* item, const std::string& propertyName, bool value, ui::UniMenu* mirrorMenu) {
  SetPropertyMirrored(item, propertyName, {}, value, true, mirrorMenu);
}

}  // namespace qm
