/*
 * Runs the language editor against real language files in a test folder and checks its grid, its
 * questions and what it writes. The fixture fills the Mnemonic, English and German files; the
 * editor shows a source language beside a target language, and edits stay in the grid until they
 * are saved. Tests call the form's handlers directly and set the answers to message boxes before
 * the action that asks. Others go straight to the functions that read and write the files. Grid
 * columns counted from one are key, source text and target text.
 */
#include "localisation/frmLanguage.h"

#include <sys/stat.h>

#include "localisation/FormTranslation.h"
#include "localisation/LanguageEditor.h"
#include "localisation/frmInputBox.h"
#include "platform/runtime/Error.h"
#include "platform/ui/UniMenu.h"
#include "tests/support/Keys.h"
#include "tests/localisation/TranslationTestSupport.h"

namespace qm::test {
namespace {

// Not ASCII, so it is stored in the encoded form that begins with three tildes.
constexpr const char* kCyrillic = "\xD0\x9A\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xB3\xD0\xBE\xD0\xBD";  // "Клингон"

class LanguageEditor : public TranslationTest {
 protected:
  void SetUp() override {
    // Comes first, since the lines below write into the language folder of the base fixture.
    TranslationTest::SetUp();
    Text("Save", "Speichern");
    // Given no German text, so the target column is empty for this key and for Name.
    Text("Close");
    Text("Name");
    SetIni(LangDir() / "Mnemonic.ini", "General", TextKey("Blank"), "Blank");
    // Blanks alone count as no text: with English as the source this key gets no row, with
    // Mnemonic it does.
    SetIni(LangDir() / "English.ini", "General", TextKey("Blank"), "   ");
    // A key that neither Mnemonic nor English has, to show that the target adds no rows.
    SetIni(LangDir() / "German.ini", "General", "0123456789ABCDEF0123456789ABCDEF", "only German");
    SetIni(LangDir() / "German.ini", "Language", "Font", "DejaVu Serif");
    StartIn("English");
  }
  // The editor, loaded and filled as after its start-up timer.
  std::unique_ptr<frmLanguage> Open() {
    auto ed = std::make_unique<frmLanguage>();
    ed->Show();
    // Called directly, so the grid is filled at once and no event loop has to run.
    ed->Timer1_Timer();
    return ed;
  }
  static std::vector<std::string> Column(frmLanguage& ed, int col) {
    std::vector<std::string> texts;
    // TextMatrix counts rows and columns from one, whereas Qt's own calls on the same grid count
    // from zero.
    for (int r = 1; r <= ed.UniGrid1.Rows(); ++r) texts.push_back(ed.UniGrid1.TextMatrix(r, col));
    return texts;
  }
  static std::vector<std::string> First(std::vector<std::string> v, size_t n) {
    // Cuts a longer list and leaves a shorter one as it is, so missing rows show up in the
    // comparison.
    v.resize(std::min(v.size(), n));
    return v;
  }
  static std::vector<std::string> Entries(ui::ComboBase& combo) {
    std::vector<std::string> entries;
    for (int i = 0; i < combo.ListCount(); ++i) entries.push_back(combo.List(i));
    return entries;
  }
  // Adds a language through the input box.
  void Add(frmLanguage& ed, const std::string& name) {
    // Queued first, because the click below blocks in the modal input box until this has pressed
    // OK.
    WhenModal([name] {
      auto* box = dynamic_cast<frmInputBox*>(ui::FindForm("frmInputBox"));
      ASSERT_NE(box, nullptr);
      box->txtName.SetText(name);
      box->cmdOK.click();
    });
    ed.cmdNew_Click();
  }
  static void Edit(frmLanguage& ed, int row, const std::string& text) {
    // Opens the text box over the target cell, which needs a chosen target. Setting its text
    // changes the cell at once; no further step confirms it.
    ed.UniGrid1_CellClick(row, 3);
    ASSERT_TRUE(ed.UniTextEdit.Visible());
    ed.UniTextEdit.SetText(text);
  }
  static int RowOf(frmLanguage& ed, const std::string& english) {
    const auto keys = Column(ed, 1);
    // The key found at index 0 is row 1. A key that is not there gives the row after the last one,
    // so callers must ask for texts they know are shown.
    return static_cast<int>(std::find(keys.begin(), keys.end(), TextKey(english)) - keys.begin()) + 1;
  }
};

TEST_F(LanguageEditor, StartsWithTheCurrentLanguageAsSource) {
  auto ed = Open();
  EXPECT_EQ(Entries(ed->cmbFrom), (std::vector<std::string>{"English", "German", "Mnemonic"}));
  // Mnemonic can be a source but is not offered as a target.
  EXPECT_EQ(Entries(ed->cmbTo), (std::vector<std::string>{"English", "German"}));
  EXPECT_EQ(ed->cmbFrom.Text(), "English");
  EXPECT_EQ(ed->cmbTo.Text(), "");
  // Keys with a blank source text, and keys only the target knows, get no row. (The editor's own
  // texts follow, keyed when it translated itself.)
  EXPECT_EQ(First(Column(*ed, 2), 4), (std::vector<std::string>{"Save", "Close", "Name", "Language Editor"}));
  EXPECT_EQ(ed->UniGrid1.horizontalHeaderItem(1)->text().toStdString(), "English");
  // Qt's column 0 is column 1 of TextMatrix, the key, which is kept for lookups and not shown.
  EXPECT_TRUE(ed->UniGrid1.isColumnHidden(0));
  // No target: the target column cannot be edited.
  ed->UniGrid1_CellClick(1, 3);
  EXPECT_FALSE(ed->UniTextEdit.Visible());

  ed->cmbFrom.SetText("Mnemonic");
  EXPECT_EQ(First(Column(*ed, 2), 4), (std::vector<std::string>{"Save", "Close", "Name", "Blank"}));
  ed->cmbTo.SetText("German");
  ed->cmbTo_Click();  // only the target column is reloaded
  EXPECT_EQ(First(Column(*ed, 2), 4), (std::vector<std::string>{"Save", "Close", "Name", "Blank"}));
  // Save alone has a German text; the other rows stay in place with an empty target.
  EXPECT_EQ(First(Column(*ed, 3), 4), (std::vector<std::string>{"Speichern", "", "", ""}));
  EXPECT_EQ(ed->cmbFont.Text(), "DejaVu Serif");
  EXPECT_EQ(ed->UniGrid1.horizontalHeaderItem(2)->text().toStdString(), "German");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LanguageEditor, AddEditAndSaveANewLanguage) {
  ui::Form main("frmMainWindow");
  ui::UniMenu menu(main, "UniMenu1");
  menu.Menus().Add("Menu_Lang", "&Language");
  main.Show();
  // Gives the window its language items before the new language exists, so the item found at the
  // end must come from closing the editor.
  InitLanguageMenu(main);

  auto ed = Open();
  Add(*ed, "Klingon");
  EXPECT_EQ(ed->cmbTo.Text(), "Klingon");
  // The value is 1 once a language is added, 2 once it is saved and 0 again after the editor has
  // closed.
  EXPECT_EQ(ed->LanguageAdded(), 1);
  Edit(*ed, RowOf(*ed, "Save"), "Qapla'");
  Edit(*ed, RowOf(*ed, "Name"), kCyrillic);
  EXPECT_TRUE(ed->Modified());
  EXPECT_EQ(ed->UniGrid1.TextMatrix(RowOf(*ed, "Name"), 3), kCyrillic);
  ed->cmbFont.SetText("Klingon Sans");

  // An answer of 6 lets the save go on.
  answers_ = {6};
  ed->cmdSave_Click();
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Are you sure?"}));
  const sfs::path file = LangDir() / "Klingon.ini";
  EXPECT_EQ(Ini(file, "Language", "Font"), "Klingon Sans");
  EXPECT_EQ(Ini(file, "General", TextKey("Save")), "Qapla'");
  EXPECT_EQ(Ini(file, "General", TextKey("Name")), EncodeLanguageText(kCyrillic));
  EXPECT_TRUE(Ini(file, "General", TextKey("Name")).starts_with("~~~"));
  // Close was left without a target text, and it reads as empty from the new file.
  EXPECT_EQ(Ini(file, "General", TextKey("Close")), "");
  // The saved file must not keep an entry of this name.
  EXPECT_EQ(ReadFile(file).find("WritePermissionTest"), std::string::npos);
  EXPECT_NE(ReadFile(root_ / "run.log").find("Checking to language file '" + Win(file) + "'..."), std::string::npos);
  EXPECT_FALSE(ed->Modified());
  EXPECT_EQ(ed->LanguageAdded(), 2);

  // Closing offers the new language in the Language menus of the open windows.
  EXPECT_TRUE(ed->Unload());
  EXPECT_NE(menu.Menus()("Menu_Lang_LLKlingon"), nullptr);
  EXPECT_EQ(ed->LanguageAdded(), 0);
  // Everything was saved, so closing asked nothing and the one question is still that of the save.
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(LanguageEditor, ExistingAndReservedNamesAreRefused) {
  auto ed = Open();
  // Names are compared without regard to case or surrounding blanks, and Mnemonic is refused
  // although the target list does not show it.
  for (const char* name : {"english", "Mnemonic", " GERMAN "}) {
    boxes_.clear();
    answers_ = {1};
    Add(*ed, name);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"The inputed language exists"})) << name;
  }
  EXPECT_EQ(Entries(ed->cmbTo), (std::vector<std::string>{"English", "German"}));
  EXPECT_EQ(ed->LanguageAdded(), 0);
}

TEST_F(LanguageEditor, ReadOnlyTargetIsRefusedAndLeftUnchanged) {
  auto ed = Open();
  ed->cmbTo.SetText("German");
  ed->cmbTo_Click();
  Edit(*ed, 2, "Schliessen");
  const sfs::path file = LangDir() / "German.ini";
  std::error_code ec;
  fs::SetReadOnly(file, true, ec);
  ASSERT_FALSE(ec);
  // Read after the file is made read-only, to compare with what is there once the save has failed.
  const std::string before = ReadFile(file);

  // The first answer confirms the save, the second closes the message that it failed.
  answers_ = {6, 1};
  ed->cmdSave_Click();
  EXPECT_EQ(boxes_, (std::vector<std::string>{
                        "Are you sure?", "Writing to language file '" + Win(file) + "' failed: permission denied"}));
  EXPECT_EQ(ReadFile(file), before);
  // The edit still counts as unsaved after the failure, so it is not lost without a question on
  // closing.
  EXPECT_TRUE(ed->Modified());
  EXPECT_EQ(ed->cmdSave.Enabled(), true);  // unlocked again
}

TEST_F(LanguageEditor, ClosingWithChangesAsksTwice) {
  const sfs::path file = LangDir() / "German.ini";
  const std::string before = ReadFile(file);
  // With 7 the first question ends it; after 6 a second one follows, and its answer decides. The
  // round that saves must be the last, because before is read once and compared in all three.
  for (const auto& answers : {std::vector<int>{7}, std::vector<int>{6, 7}, std::vector<int>{6, 6}}) {
    auto ed = Open();
    ed->cmbTo.SetText("German");
    ed->cmbTo_Click();
    Edit(*ed, 2, "Schliessen");
    boxes_.clear();
    answers_ = answers;
    // The editor closes in each round: declining drops the changes but does not keep the form
    // open.
    EXPECT_TRUE(ed->Unload());
    EXPECT_EQ(boxes_.front(), "Do you want to save the changes?");
    // As many boxes as answers, so the second question comes only after the first was answered
    // with 6.
    EXPECT_EQ(boxes_.size(), answers.size());
    const bool saved = answers.back() == 6;
    EXPECT_EQ(ReadFile(file) == before, !saved);
    EXPECT_EQ(Ini(file, "General", TextKey("Close")), saved ? "Schliessen" : "");
  }
}

TEST_F(LanguageEditor, TextsKeptInTheUserCopyAreShown) {
  // What a run with a write-protected language folder wrote goes to the user's copy of the folder.
  const sfs::path userDir = root_ / "appdata" / "Brelwick" / "Quellmark" / "Language";
  SetIni(userDir / "Mnemonic.ini", "General", TextKey("Extra"), "Extra");
  // The file name is in lower case, yet the language is listed as Klingon.
  SetIni(userDir / "klingon.ini", "General", TextKey("Extra"), "tlhIngan");
  SetIni(userDir / "German.ini", "General", TextKey("Close"), "Schliessen");
  // Klingon exists in the user's copy alone and follows the names from the language folder.
  EXPECT_EQ(GetLanguageNames(), (std::vector<std::string>{"English", "German", "Mnemonic", "Klingon"}));
  const auto keys = ReadLanguageKeyList("");
  ASSERT_FALSE(keys.empty());
  // The user's key is added behind those of the language folder, so their order does not change.
  EXPECT_EQ(keys.back(), TextKey("Extra"));
  // The paths name the language folder, where no Klingon file exists; its one text is found in the
  // user's copy and gives the single row.
  const auto rows = ReadLanguageRows(Win(LangDir() / "Klingon.ini"), Win(LangDir() / "German.ini"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].source, "tlhIngan");
  // One text for each key in the order asked: Save from the folder, Close from the user's copy,
  // and an empty text for a key German lacks.
  EXPECT_EQ(ReadLanguageTexts(Win(LangDir() / "German.ini"), {TextKey("Save"), TextKey("Close"), TextKey("Extra")}),
            (std::vector<std::string>{"Speichern", "Schliessen", ""}));
}

TEST_F(LanguageEditor, TargetFileNameStaysInTheLanguageFolder) {
  EXPECT_EQ(LanguageTargetFile(" Klingon "), Win(LangDir()) + "\\Klingon.ini");
  // Separators, a drive colon and a bar are refused because they could lead out of the folder or
  // are not allowed in a file name. Blanks alone leave no name after trimming.
  for (const char* name : {"..\\evil", "../evil", "C:evil", "a|b", "   "}) {
    EXPECT_THROW(LanguageTargetFile(name), Error) << name;
  }
}

TEST_F(LanguageEditor, SavingWritesWhatWritingRowByRowWrote) {
  // Holds a quoted value and keys whose case differs from the rows below, since both must survive
  // a save as separate writes would leave them.
  const std::string start = "[Language]\r\nFont=Arial\r\n[General]\r\nK1 = \"Hallo\"\r\nk2=old\r\nk4=gone?\r\n";
  const sfs::path batched = LangDir() / "Batched.ini", single = LangDir() / "Single.ini";
  WriteFile(batched, start);
  WriteFile(single, start);
  // Keys match without regard to case and the last row wins: K2 and k2 end as new, k3 as the
  // encoded Cyrillic text. A row without a key is skipped, and k4 is emptied. The text of k1 is
  // already there.
  const std::vector<LanguageRow> rows = {{"k1", "", "Hallo"}, {"K2", "", "x"},       {"k2", "", "new"},
                                         {"k3", "", "neu"},   {"k3", "", kCyrillic}, {"", "", "no key"},
                                         {"k4", "", ""}};
  WriteLanguageFile(Win(batched), "Arial", rows);
  // Row by row, a key that already reads as the text is left as it is.
  for (const LanguageRow& row : rows) {
    const std::string stored = EncodeLanguageText(row.target);
    // The default is a character no row here uses, so a missing key differs from one with an empty
    // text.
    if (row.key.empty() || GetIniValue(Win(single), "General", row.key, "\x01") == stored) continue;
    SetIni(single, "General", row.key, stored);
  }
  EXPECT_EQ(ReadFile(batched), ReadFile(single));
  // A line whose text has not changed keeps its quotes and the case of its key.
  EXPECT_NE(ReadFile(batched).find("K1 = \"Hallo\""), std::string::npos);

  // Saved again unchanged, the file is not rewritten.
  const auto inode = [&] {
    // A file replaced by a new one gets another inode, so an equal number shows that the old file
    // is still in place.
    struct stat st {};
    return ::stat(batched.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto before = inode();
  WriteLanguageFile(Win(batched), "Arial", rows);
  EXPECT_EQ(inode(), before);
}

// Two thousand texts fill and save correctly; how fast is measured by bench/localisation.
TEST_F(LanguageEditor, TwoThousandKeysFillAndSave) {
  constexpr int kKeys = 2000;
  // Section "General" of each file gets the texts right after its header.
  auto addTexts = [&](const sfs::path& file, const std::string& prefix) {
    std::string lines;
    for (int i = 0; i < kKeys; ++i)
      lines += TextKey("Text " + std::to_string(i)) + "=" + prefix + std::to_string(i) + "\r\n";
    std::string content = ReadFile(file);
    const size_t at = content.find("[General]\r\n");
    ASSERT_NE(at, std::string::npos) << file;
    // The offset of 11 is the length of the section header, nine characters, and its line end of
    // two.
    content.insert(at + 11, lines);
    WriteFile(file, content);
  };
  addTexts(LangDir() / "Mnemonic.ini", "Text ");
  addTexts(LangDir() / "English.ini", "Text ");
  addTexts(LangDir() / "German.ini", "Text auf Deutsch ");

  auto ed = Open();
  ed->cmbTo.SetText("German");
  ed->cmbTo_Click();
  // Not an exact count: the fixture's texts and the editor's own have rows as well.
  ASSERT_GE(ed->UniGrid1.Rows(), kKeys);
  EXPECT_EQ(ed->UniGrid1.TextMatrix(RowOf(*ed, "Text 1999"), 3), "Text auf Deutsch 1999");

  // Added while German is the target. The texts in the target column stay and are saved for the
  // new language, which is why Klingon.ini holds German texts below.
  Add(*ed, "Klingon");
  Edit(*ed, RowOf(*ed, "Text 7"), kCyrillic);
  answers_ = {6};
  ed->cmdSave_Click();
  const sfs::path file = LangDir() / "Klingon.ini";
  EXPECT_EQ(Ini(file, "General", TextKey("Text 1999")), "Text auf Deutsch 1999");
  EXPECT_EQ(Ini(file, "General", TextKey("Text 7")), EncodeLanguageText(kCyrillic));

  // Saving again without a change still asks, so this answer is used and two questions are
  // recorded in all.
  answers_ = {6};
  ed->cmdSave_Click();
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Are you sure?", "Are you sure?"}));
  EXPECT_EQ(Ini(file, "General", TextKey("Text 1999")), "Text auf Deutsch 1999");
}

// A target text edited by keys only: arrows to the cell, F2 or Enter opens the editor over it as a
// click does, the typed text goes into the cell, Escape and Tab go back to the grid.
TEST_F(LanguageEditor, ATargetTextEditedByKeys) {
  auto ed = Open();
  ed->cmbTo.SetText("German");
  ed->cmbTo_Click();
  ed->activateWindow();
  auto key = [&](int k, const QString& text = {}) { PressAtFocus(k, Qt::NoModifier, text, ed.get()); };
  ui::UniGrid& grid = ed->UniGrid1;
  grid.setFocus();
  // Counted from zero: first row, source column. Right then leads to the target column, which is
  // column 3 of TextMatrix.
  grid.setCurrentCell(0, 1);
  struct Step {
    int open;  // the key that opens the editor
    int move;  // the arrow that leads to the cell first
    const char* typed;
    int leave;  // the key that goes back to the grid
  } steps[] = {{Qt::Key_F2, Qt::Key_Right, "Sichern", Qt::Key_Escape},
               {Qt::Key_Return, Qt::Key_Down, "Name", Qt::Key_Tab}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.typed);
    key(s.move);
    ASSERT_EQ(grid.currentColumn(), 2);
    // From Qt's row, counted from zero, to the row TextMatrix expects.
    const int row = grid.currentRow() + 1;
    EXPECT_FALSE(ed->UniTextEdit.Visible());
    key(s.open, s.open == Qt::Key_Return ? "\r" : "");
    ASSERT_TRUE(ed->UniTextEdit.Visible());
    EXPECT_EQ(ed->focusWidget(), &ed->UniTextEdit);
    EXPECT_EQ(ed->UniTextEdit.Text(), grid.TextMatrix(row, 3));
    for (QChar ch : QString(s.typed)) key(ch.toUpper().unicode(), QString(ch));  // replaces the selected text
    // The cell follows the typing, before the editor is left. Escape therefore does not undo
    // anything, as the check after it shows.
    EXPECT_EQ(grid.TextMatrix(row, 3), s.typed);
    key(s.leave, s.leave == Qt::Key_Tab ? "\t" : "\x1b");
    EXPECT_EQ(ed->focusWidget(), &grid);
    EXPECT_FALSE(ed->UniTextEdit.Visible());
    EXPECT_EQ(grid.TextMatrix(row, 3), s.typed);
    // Leaving by Escape or Tab must not move the current cell; the second step relies on it when
    // Down goes to the next row.
    EXPECT_EQ(grid.currentRow() + 1, row);
  }
  EXPECT_TRUE(ed->Modified());
  // A source cell opens no editor.
  key(Qt::Key_Left);
  key(Qt::Key_F2);
  EXPECT_FALSE(ed->UniTextEdit.Visible());
  EXPECT_EQ(ed->focusWidget(), &grid);
}

TEST_F(LanguageEditor, ResizeKeepsTheMinimumAndHidesTheEditor) {
  auto ed = Open();
  ed->cmbTo.SetText("German");
  ed->cmbTo_Click();
  ed->UniGrid1_CellClick(1, 3);
  ASSERT_TRUE(ed->UniTextEdit.Visible());
  // Far too small for the controls, so the resize handler has to widen the form again to the right
  // edge of UniFrame2 and a margin of 105.
  ed->resize(50, 50);
  ed->Form_Resize();
  EXPECT_GE(ed->Width(), ed->UniFrame2.Left() + ed->UniFrame2.Width() + 105);
  EXPECT_GE(ed->Height(), 2100);
  // The editor lies over a cell, whose place changes with the size, so it is closed.
  EXPECT_FALSE(ed->UniTextEdit.Visible());
  // With so little room the height left for the grid must not come out negative.
  EXPECT_GE(ed->UniGrid1.Height(), 0);
}

}  // namespace
}  // namespace qm::test
