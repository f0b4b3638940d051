/*
 * Checks the translation of whole forms and the Language menu that switches it. SampleForm and
 * MainForm supply controls and menu items with known English texts, and the Translation fixture
 * writes matching entries into language files in a scratch folder. A test normally builds its
 * forms, calls StartIn to choose a language and switch translation on, then runs TranslateFormA or
 * a menu click and reads the captions back. The chosen language, the selected menu item and the
 * Windows version source are shared by the process, so the fixtures set them up anew for each
 * test.
 */
#include "localisation/FormTranslation.h"

#include <QCoreApplication>

#include <memory>

#include "localisation/ControlLocking.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TDBGrid.h"
#include "platform/ui/Timer.h"
#include "platform/ui/UniMenu.h"
#include "platform/ui/UniToolbar.h"
#include "tests/localisation/TranslationTestSupport.h"

namespace qm::test {
namespace {

// A form with one control of each kind the translation treats differently.
struct SampleForm : ui::Form {
  // The member initialisers below run before this body, so the controls already exist when it
  // fills them. Many share the text "Name", which has a translation: a control that still shows
  // "Name" afterwards was skipped, not merely unknown to the language file.
  explicit SampleForm(const std::string& name = "frmSample") : Form(name) {
    SetCaption("Sample");
    title.SetCaption("Title &Bar");
    lblName.SetCaption("Name");
    cmdSave.SetCaption("Save");
    txtName.SetText("Name");
    lstItems.AddItem("Name");
    fraBox.SetCaption("Name");
    bar.AddButton("open", "Open");
    tabs.AddTab("Name");
    grid.SetCaption("Name");
  }
  // A language switch reaches a loaded form through this override; the counter lets a test tell
  // one pass from two or none.
  void TranslateForm() override {
    ++translated;
    TranslateFormA(*this);
  }
  int translated = 0;
  ui::UniCaption title{*this, "UniCaption1"};
  ui::UniLabel lblName{*this, "lblName"};
  ui::CommandButton cmdSave{*this, "cmdSave"};
  ui::TextBox txtName{*this, "txtName"};
  ui::ListBox lstItems{*this, "lstItems"};
  ui::Frame fraBox{*this, "fraBox"};
  ui::UniToolbar bar{*this, "Toolbar1"};
  ui::UniTab tabs{*this, "UniTab1"};
  ui::UniStatusBar status{*this, "UniStatusBar1"};
  ui::Timer timer{*this, "Timer1"};
  ui::TDBGrid grid{*this, "TDBGrid"};
};

// A main window with the Language menu its menu builder makes.
struct MainForm : SampleForm {
  // Builds the items through a helper that copies the caption into the Tag, because an item
  // without a Tag is not translated.
  explicit MainForm(const std::string& name) : SampleForm(name) {
    auto add = [&](const char* key, const char* caption, const char* parent) {
      menu.Menus().Add(key, caption, parent)->SetTag(caption);
    };
    add("Menu_File", "&File", "");
    add("Menu_File_Sep", "-", "Menu_File");
    // The recent-file items carry a translatable text and a Tag on purpose, so that only their
    // keys can be the reason they are left alone.
    add("Menu_File_RecentM1", "Name", "Menu_File");
    add("Menu_File_RecentProject2", "Name", "Menu_File");
    // Added without the helper, hence without a Tag.
    menu.Menus().Add("Menu_File_Untagged", "Name", "Menu_File");
    add("Menu_Lang", "&Language", "");
    add("Menu_Lang_Editor", "Language editor", "Menu_Lang");
    add("Menu_Lang_Minus", "-", "Menu_Lang");
  }
  // Gives the keys of the language items in menu order, with a star after a checked one, so that
  // one comparison covers presence, order and check mark: "Menu_Lang_LLGerman*".
  std::vector<std::string> LanguageItems() const {
    std::vector<std::string> keys;
    for (const auto& item : menu.Menus())
      if (item->Key().starts_with("Menu_Lang_LL")) keys.push_back(item->Key() + (item->Checked() ? "*" : ""));
    return keys;
  }
  ui::UniMenu menu{*this, "UniMenu1"};
};

class Translation : public TranslationTest {
 protected:
  // The base set-up must run first, since it creates the scratch folder that the Text and SetIni
  // calls write to.
  void SetUp() override {
    TranslationTest::SetUp();
    Text("Name", "Name DE");
    Text("Save", "Speichern");
    // Split after \x96 because the next letter, f, would be read as part of the hex escape.
    Text("Open",
         "\xC3\x96"
         "ffnen");
    Text("&File", "&Datei");
    Text("Title &Bar", "Titel");
    SetIni(LangDir() / "German.ini", "Language", "Font", "DejaVu Serif");
    // French gets just this one text, so a lookup of "Save" in French finds nothing.
    SetIni(LangDir() / "French.ini", "General", TextKey("Name"), "Nom");
    // The comma expression stores both numbers and then returns true. A fixed 5.1 makes the
    // caption checks independent of the machine running the tests.
    SetWindowsVersionSource([](int32_t& major, int32_t& minor) { return major = 5, minor = 1, true; });
  }
  void TearDown() override {
    SetWindowsVersionSource({});
    TranslationTest::TearDown();
  }
};

TEST_F(Translation, FormTextsFontsAndSkippedControls) {
  SampleForm f;
  StartIn("German");
  TranslateFormA(f);
  EXPECT_EQ(f.FontName(), "DejaVu Serif");
  EXPECT_EQ(f.lblName.Caption(), "Name DE");
  EXPECT_EQ(f.lblName.FontName(), "DejaVu Serif");
  EXPECT_EQ(f.cmdSave.Caption(), "Speichern");
  EXPECT_EQ(f.fraBox.Caption(), "Name DE");
  EXPECT_EQ(f.bar.Buttons(1)->Caption(),
            "\xC3\x96"
            "ffnen");
  EXPECT_EQ(f.tabs.Tabs(1).Caption(), "Name DE");
  // The tab strip and the status bar are compared with the form itself, whose font was changed
  // just before.
  EXPECT_EQ(f.tabs.Font().family(), f.Font().family());
  EXPECT_EQ(f.status.Font().family(), f.Font().family());
  // The caption control is made bold but not looked up; skipped types keep their contents.
  EXPECT_TRUE(f.title.FontBold());
  EXPECT_EQ(f.title.Caption(), "Title &Bar");
  EXPECT_EQ(f.txtName.Text(), "Name");
  // An empty Tag shows that the text box was passed over altogether: translated controls store
  // their English text there.
  EXPECT_EQ(f.txtName.Tag(), "");
  EXPECT_EQ(f.lstItems.List(0), "Name");
  EXPECT_EQ(f.grid.Caption(), "Name");  // the grid's caption line shows data
  EXPECT_EQ(f.Caption(), "Sample");     // Windows 5.1 keeps the form's own caption

  // A second translation starts from the English text kept in the Tag.
  EXPECT_EQ(f.lblName.Tag(), "Name");
  // By now the label shows "Name DE", and a lookup by that text would fail. The Tag still holds
  // "Name", which leads to "Nom".
  SetLanguage("French");
  TranslateFormA(f);
  EXPECT_EQ(f.lblName.Caption(), "Nom");
  EXPECT_EQ(f.cmdSave.Caption(), "Save");  // French does not know it yet: English again
  // Looking up an unknown text also enters it in the language file, so a missing translation
  // leaves a key behind that can be filled in.
  EXPECT_NE(Ini(LangDir() / "French.ini", "General", TextKey("Save")), "");
}

// Choosing a language is not enough: without EnableTranslation the captions, Tags and fonts all
// stay as they were.
TEST_F(Translation, NothingChangesWhileTranslationIsOff) {
  SampleForm f;
  const std::string font = f.FontName();
  SetLanguage("German");
  TranslateFormA(f);
  EXPECT_EQ(f.lblName.Caption(), "Name");
  EXPECT_EQ(f.lblName.Tag(), "");
  EXPECT_EQ(f.FontName(), font);
  EXPECT_FALSE(f.title.FontBold());
}

TEST_F(Translation, ExceptedControlsAreLeftAlone) {
  SampleForm f;
  SampleForm other("frmOther");
  StartIn("German");
  // Exceptions are matched as control objects, not by name.
  TranslateFormA(f, {&f.lblName, &other.cmdSave});
  EXPECT_EQ(f.lblName.Caption(), "Name");
  EXPECT_EQ(f.cmdSave.Caption(), "Speichern");  // same name, but on another form
}

TEST_F(Translation, CaptionOfTheFormOnlyOnWindows60) {
  const struct {
    int major, minor;
    bool kept;
  } cases[] = {{5, 1, true}, {6, 0, false}, {6, 1, true}};
  StartIn("German");
  for (const auto& c : cases) {
    // The lambda copies c because the source stays installed after this pass of the loop, until it
    // is replaced or TearDown clears it.
    SetWindowsVersionSource([c](int32_t& major, int32_t& minor) { return major = c.major, minor = c.minor, true; });
    // A new form for each case, since the 6.0 case empties the caption.
    SampleForm f;
    TranslateFormA(f);
    EXPECT_EQ(f.Caption().empty(), !c.kept) << c.major << "." << c.minor;
  }
}

TEST_F(Translation, MenuItemsWithTagsAreTranslated) {
  MainForm f("frmQuellmgr");
  StartIn("German");
  TranslateFormA(f);
  // Looks the item up by key on each call, so it reads the caption as it stands after the
  // translation.
  const auto caption = [&](const char* key) { return f.menu.Menus()(key)->Caption(); };
  EXPECT_EQ(caption("Menu_File"), "&Datei");
  EXPECT_EQ(caption("Menu_File_Sep"), "-");
  EXPECT_EQ(caption("Menu_File_RecentM1"), "Name");
  EXPECT_EQ(caption("Menu_File_RecentProject2"), "Name");
  EXPECT_EQ(caption("Menu_File_Untagged"), "Name");
  EXPECT_EQ(f.menu.Font().family(), QString("DejaVu Serif"));
}

// Covers how file names become menu items: spelling is normalised, so "GERMAN.ini" gives "German",
// other extensions are ignored, and Mnemonic is listed as a name but gets no item.
TEST_F(Translation, LanguageItemsOneForEachLanguageFile) {
  sfs::remove_all(LangDir());
  for (const char* file : {"english.ini", "GERMAN.ini", "Mnemonic.ini", "notes.txt"})
    WriteFile(LangDir() / file, "[Language]\r\nFont=Tahoma\r\n");
  MainForm f("frmQuellmgr");
  // An item left over from a language without a file; building the menu has to remove it.
  f.menu.Menus().Add("Menu_Lang_LLKlingon", "Klingon", "Menu_Lang");
  StartIn("English");
  InitLanguageMenu(f);
  EXPECT_EQ(f.LanguageItems(), (std::vector<std::string>{"Menu_Lang_LLEnglish*", "Menu_Lang_LLGerman"}));
  EXPECT_EQ(f.menu.Menus()("Menu_Lang_LLGerman")->Caption(), "German");
  // With no Tag a language name is not translated itself and reads the same in every language.
  EXPECT_EQ(f.menu.Menus()("Menu_Lang_LLGerman")->Tag(), "");
  EXPECT_EQ(GetSelectedLanguageItem(), "Menu_Lang_LLEnglish");
  EXPECT_EQ(GetLanguageNames(), (std::vector<std::string>{"English", "German", "Mnemonic"}));
}

TEST_F(Translation, LanguageMenuWithoutLanguageFolderFails) {
  MainForm f("frmQuellmgr");
  f.menu.Menus().Add("Menu_Lang_LLGerman", "German", "Menu_Lang");
  sfs::remove_all(LangDir());
  try {
    InitLanguageMenu(f);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrNoLanguageDir);
    EXPECT_EQ(e.Source(), "InitLanguageMenu");
    // The error text is a message template with its argument behind the separator, so it can still
    // be translated when shown. The folder is given with a closing backslash.
    EXPECT_EQ(e.Description(), "Directory with language config files: '%0%' not exists|||" + Win(LangDir()) + "\\");
  }
  // The old item is still there, so the folder is checked before any existing items are removed.
  EXPECT_EQ(f.LanguageItems(), (std::vector<std::string>{"Menu_Lang_LLGerman"}));
}

TEST_F(Translation, SwitchingTheLanguageRetranslatesEveryLoadedForm) {
  MainForm f("frmQuellmgr");
  MainForm mirror("frmMirror");
  SampleForm other("frmOther");
  StartIn("English");
  // The mirror form is left out, so that its menu is updated while the form itself is not loaded.
  for (ui::Form* form : {static_cast<ui::Form*>(&f), static_cast<ui::Form*>(&other)}) form->Show();
  InitLanguageMenu(f);
  InitLanguageMenu(mirror);
  f.TranslateForm();
  other.TranslateForm();
  EXPECT_EQ(other.lblName.Caption(), "Name");

  // The mirror's menu is handed over explicitly; its check marks must follow although its form is
  // not translated.
  LanguageMenuClick(f, "Menu_Lang_LLGerman", false, &mirror.menu);
  EXPECT_EQ(f.LanguageItems(),
            (std::vector<std::string>{"Menu_Lang_LLEnglish", "Menu_Lang_LLFrench", "Menu_Lang_LLGerman*"}));
  EXPECT_EQ(mirror.LanguageItems(), f.LanguageItems());
  EXPECT_EQ(GetSelectedLanguageItem(), "Menu_Lang_LLGerman");
  EXPECT_EQ(GetCurrentLanguage(), "German");
  EXPECT_EQ(Ini(ConfigIni(), "Language", "Language"), "German");
  EXPECT_EQ(other.lblName.Caption(), "Name DE");
  EXPECT_EQ(f.cmdSave.Caption(), "Speichern");
  // One pass came from the direct call above and one from the click.
  EXPECT_EQ(other.translated, 2);
  EXPECT_EQ(mirror.translated, 0);  // not loaded
  EXPECT_EQ(ui::Screen::MousePointer(), ui::kPointerDefault);

  // The checked item, the menu itself and its separator change nothing; force re-translates.
  for (const char* key : {"Menu_Lang_LLGerman", "Menu_Lang", "Menu_Lang_Minus"}) {
    LanguageMenuClick(f, key, false, nullptr);
    EXPECT_EQ(other.translated, 2) << key;
  }
  // Force does not make the menu heading a language: the count stays at 2, while the checked
  // German item below raises it to 3.
  LanguageMenuClick(f, "Menu_Lang", true, nullptr);
  EXPECT_EQ(other.translated, 2);
  LanguageMenuClick(f, "Menu_Lang_LLGerman", true, nullptr);
  EXPECT_EQ(other.translated, 3);
  EXPECT_EQ(GetCurrentLanguage(), "German");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Translation, EditorItemOpensTheEditorModally) {
  MainForm f("frmQuellmgr");
  StartIn("English");
  f.Show();
  InitLanguageMenu(f);
  // The editor has to open with either language selected, so the modal sequence runs once for
  // each.
  for (const char* selected : {"Menu_Lang_LLEnglish", "Menu_Lang_LLGerman"}) {
    SetSelectedLanguageItem(selected);
    bool opened = false, openAfterBox = false;
    // Answers the question asked inside the modal step; without it the handler would report an
    // unexpected box.
    answers_ = {7};
    // Must be queued before the click, because the click does not return while the editor is open.
    // The zero timer fires inside the editor's own event loop.
    WhenModal([&] {
      ui::Form* editor = ui::FindForm("frmLanguage");
      opened = editor && editor->isVisible();
      if (!editor) return;
      // Turning topmost and asking a question keep the modal window up.
      editor->SetTopMost(true);
      ShowMessageBox("Are you sure?", 292);
      // Queued again so that the check runs in a later turn of the loop, after the box has closed.
      // Unloading the editor there is what lets the menu click return.
      WhenModal([&] {
        ui::Form* still = ui::FindForm("frmLanguage");
        openAfterBox = still && still->isVisible();
        if (still) still->Unload();
      });
    });
    LanguageMenuClick(f, "Menu_Lang_Editor", false, nullptr);
    // Runs anything still queued while the locals captured by reference are alive.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened) << selected;
    EXPECT_TRUE(openAfterBox) << selected;
    EXPECT_EQ(ui::FindForm("frmLanguage"), nullptr);
  }
}

TEST_F(Translation, MenuItemProperties) {
  MainForm f("frmQuellmgr");
  MainForm mirror("frmMirror");
  ui::MenuItem* item = f.menu.Menus()("Menu_File");
  ui::MenuItem* twin = mirror.menu.Menus()("Menu_File");
  // Passing a second menu applies the change to its item with the same key as well.
  SetMenuItemProperty(item, "Caption", "&Files", &mirror.menu);
  SetMenuItemProperty(item, "Checked", true, &mirror.menu);
  // The text "False" is accepted as well as a real boolean.
  SetMenuItemProperty(item, "Enabled", "False", &mirror.menu);
  // Without a second menu the twin keeps its own value, as the Visible and Tag checks below show.
  SetMenuItemProperty(item, "Visible", false, nullptr);
  SetMenuItemProperty(item, "Tag", "x", nullptr);
  // An unknown property name and a null item are both ignored without an error.
  SetMenuItemProperty(item, "Bogus", "y", &mirror.menu);
  SetMenuItemProperty(nullptr, "Caption", "z", &mirror.menu);
  EXPECT_EQ(item->Caption(), "&Files");
  EXPECT_EQ(twin->Caption(), "&Files");
  EXPECT_TRUE(item->Checked() && twin->Checked());
  EXPECT_FALSE(item->Enabled() || twin->Enabled());
  EXPECT_FALSE(item->Visible());
  EXPECT_TRUE(twin->Visible());
  EXPECT_EQ(item->Tag(), "x");
  EXPECT_EQ(twin->Tag(), "&File");
}

}  // namespace
}  // namespace qm::test
