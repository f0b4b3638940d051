/*
 * Edits the translations of a language in a grid that pairs each source text with its target text
 * under a hidden key. FormLoad only starts Timer1, whose handler builds the columns, fills the
 * language and font lists and loads the current language through LoadIni. Typing goes from the
 * floating UniTextEdit into the current grid cell, and SaveIni reads the grid back, so the grid is
 * the one place that holds unsaved texts. modified_ and languageAdded_ tell FormUnload whether to
 * offer a save and whether to rebuild the Language menus.
 */
#include "localisation/frmLanguage.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <cmath>
#include <vector>

#include "core/AppState.h"
#include "core/ControlHelpers.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/WindowHelpers.h"
#include "localisation/ControlLocking.h"
#include "localisation/FormTranslation.h"
#include "localisation/LanguageEditor.h"
#include "localisation/LanguageModule.h"
#include "localisation/MessageModule.h"
#include "localisation/frmInputBox.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Screen.h"

namespace qm {

namespace {

// Columns and rows count from 1 in the grid's own methods but from 0 in the Qt calls, hence the "-
// 1" at each Qt call.
constexpr int kColKey = 1, kColSource = 2, kColTarget = 3;
constexpr int kAnswerYes = 6;

template <class Step>
void Attempt(Step&& step) {
  try {
    step();
  } catch (...) {}
}

// Half of the grid's width less the margin, in pixels, never negative.
int HalfColumnPixels(double gridTwips, double marginTwips) {
  // With 15 twips per pixel, a grid of 9390 twips and a margin of 700 give 8690 / 15 / 2 = 289.67,
  // rounded to 290 pixels.
  const double px = (gridTwips - marginTwips) / ui::Screen::TwipsPerPixelX() / 2.0;
  return px > 0 ? static_cast<int>(std::lround(px)) : 0;
}

QFont DisplayFont(const QFont& base, const LanguageDisplaySettings& s) {
  QFont f = base;
  f.setFamily(QString::fromStdString(s.font));
  f.setBold(s.bold);
  f.setPointSizeF(s.size);
  return f;
}

}  // namespace

frmLanguage::frmLanguage() : ui::Form("frmLanguage") {
  Move(0, 0, 9600, 6600);
  UniCaption1.Move(0, 0, 9600, 330);
  UniFrame1.Move(105, 360, 2895, 735);
  cmbFrom.Move(120, 285, 2655, 315);
  UniFrame2.Move(3105, 360, 6390, 735);
  cmbTo.Move(120, 285, 1935, 315);
  cmdNew.Move(2160, 270, 975, 345);
  cmdSave.Move(3225, 270, 975, 345);
  UniLabel1.Move(4305, 315, 555, 255);
  cmbFont.Move(4890, 285, 1380, 315);
  cmdClose.Move(8295, 6120, 1200, 375);
  UniTextEdit.SetVisible(false);
  txtTo.SetVisible(false);
  cmbFont.setEditable(true);

  // currentIndexChanged also fires when code changes the index, so filling cmbFrom and cmbFont
  // needs a guard. cmbTo uses activated, which fires on the user's choice alone; cmdNew_Click can
  // therefore set its text without starting a load.
  connect(&cmbFrom, &QComboBox::currentIndexChanged, this, [this] { cmbFrom_Click(); });
  connect(&cmbTo, &QComboBox::activated, this, [this] { cmbTo_Click(); });
  connect(&cmbFont, &QComboBox::currentIndexChanged, this, [this] { cmbFont_Click(); });
  connect(&cmdNew, &QPushButton::clicked, this, [this] { cmdNew_Click(); });
  connect(&cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
  connect(&cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
  UniGrid1.OnCellClick = [this](int r, int c) { UniGrid1_CellClick(r, c); };
  // The editor floats over one cell and does not move with it, so scrolling or resizing a column
  // hides it.
  connect(UniGrid1.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { UniGrid1_Scroll(); });
  connect(UniGrid1.horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { UniGrid1_Scroll(); });
  connect(UniGrid1.horizontalHeader(), &QHeaderView::sectionResized, this, [this] { UniGrid1_Scroll(); });
  connect(&UniTextEdit, &QLineEdit::textChanged, this, [this] { UniTextEdit_Change(); });
  cmbTo.installEventFilter(this);
  Timer1.OnTimer = [this] { Timer1_Timer(); };
}

void frmLanguage::TranslateForm() { TranslateFormA(*this); }

void frmLanguage::FormLoad() {
  SetCaption("(Unicode\xC2\xAE Text)");
  for (ui::Control* c : Controls()) c->SetTag("");
  UniCaption1.SetCaption("(Unicode\xC2\xAE Text)");
  UniFrame1.SetCaption("Translate Language from");
  UniFrame2.SetCaption("to");
  cmdNew.SetCaption("Add");
  cmdSave.SetCaption("Save");
  UniLabel1.SetCaption("Font");
  cmdClose.SetCaption("Close");

  Attempt([&] {
    for (ui::Form* f : ui::Forms()) {
      if (f != this && f->Visible() && !EqualsNoCase(f->Name(), Name())) {
        setWindowIcon(f->windowIcon());
        break;
      }
    }
  });
  Attempt([&] {
    std::string caption = "Language Editor";
    UniCaption1.SetCaption(FormatMessageText(caption, true, true));
  });
  Attempt([&] { RestoreFormPosition(*this, GetConfigIniFile()); });
  // 0: no language added; 1: a name added to cmbTo but not saved; 2: its file has been written.
  // Only 2 makes FormUnload rebuild the menus.
  languageAdded_ = 0;
  Attempt([&] { TranslateForm(); });
  // The filling waits for the timer, so FormLoad returns before the files and fonts are read.
  Attempt([&] { Timer1.SetInterval(1); });
}

void frmLanguage::Timer1_Timer() {
  Timer1.SetInterval(0);
  const std::string lock = LockFormControls({}, this);
  try {
    // Without the blocker the column changes below would reach UniGrid1_Scroll through
    // sectionResized.
    QSignalBlocker blockHeader(UniGrid1.horizontalHeader());
    // Removed from the last to the first, so the numbers of those still to go stay valid.
    for (int c = UniGrid1.Cols(); c >= 1; --c) UniGrid1.RemoveColumn(c);
    for (int r = UniGrid1.Rows(); r >= 1; --r) UniGrid1.RemoveRow(r);
    UniGrid1.AddColumn("key", "");
    UniGrid1.AddColumn("l1", "");
    UniGrid1.AddColumn("l2", "");
    UniGrid1.SetColumnVisible(kColKey, false);
    UniGrid1.SetColWidth(kColKey, 0);
    const int half = HalfColumnPixels(UniGrid1.Width(), 700);
    UniGrid1.setColumnWidth(kColSource - 1, half);
    UniGrid1.setColumnWidth(kColTarget - 1, half);
    UniGrid1.horizontalHeader()->setVisible(true);
    UniGrid1.setSelectionMode(QAbstractItemView::SingleSelection);
    // From here on Form_Resize may set the column widths, since the three columns now exist.
    layoutReady_ = true;

    // Keeps cmbFrom_Click from loading a file on each index change while the list is filled. It is
    // cleared on the error path too, or later choices of the user would be ignored.
    fillingLists_ = true;
    try {
      // This is the form's own InitLanguage, which fills the two lists, not the function of
      // LanguageModule that takes a settings file.
      InitLanguage();
    } catch (...) {
      fillingLists_ = false;
      throw;
    }
    fillingLists_ = false;
    LoadIni(GetLanguageFile(), 1, "");

    int chosen = -1;
    {
      QSignalBlocker blockFonts(&cmbFont);
      for (const QString& family : QFontDatabase::families()) {
        cmbFont.AddItem(family.toStdString());
        if (chosen < 0 && EqualsNoCase(family.toStdString(), FontName())) chosen = cmbFont.ListCount() - 1;
      }
      // Cleared while the signals are blocked, so that the selection below is a real change and
      // runs cmbFont_Click even when the chosen font is the first item.
      cmbFont.SetListIndex(-1);
    }
    if (chosen >= 0) cmbFont.SetListIndex(chosen);
    UniTextEdit.SetFontName(FontName());
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
  }
  UnlockFormControls(lock, {}, this, false);
}

void frmLanguage::InitLanguage() {
  try {
    if (!IsFileExists(GetLanguageDir(), kExistsFolder)) return;
    const std::string keyList = GetFileBaseName(GetAppMnemonicFile());
    const std::string current = GetCurrentLanguage();
    for (const std::string& name : GetLanguageNames()) {
      cmbFrom.AddItem(name);
      if (name == current) cmbFrom.SetListIndex(cmbFrom.ListCount() - 1);
      // The key list can be a source to translate from but is not offered as a target.
      if (!EqualsNoCase(name, keyList)) cmbTo.AddItem(name);
    }
    // When the current language is not among the names, no source is shown as selected instead of
    // whichever item the list settled on.
    if (cmbFrom.Text() != current) cmbFrom.SetListIndex(-1);
    cmbTo.SetListIndex(-1);
  } catch (...) {
    throw CurrentError().RethrownColon("InitLanguage");
  }
}

void frmLanguage::LoadIni(const std::string& file1, int32_t mode, const std::string& file2) {
  const int pointer = ui::Screen::MousePointer();
  // Called on both the normal and the error path; otherwise a failed read would leave the grid
  // frozen and the hourglass showing.
  auto finish = [&] {
    UniGrid1.setUpdatesEnabled(true);
    ui::Screen::SetMousePointer(pointer);
  };
  try {
    const auto own = ReadLanguageDisplaySettings(file1, UniTextEdit.FontName());
    // UniTextEdit and the hidden txtTo also serve as font holders: the cells filled below copy
    // their fonts. UniTextEdit takes the font of file1, which is the source file in mode 1 and the
    // target file in mode 2.
    UniTextEdit.SetFont(DisplayFont(UniTextEdit.Font(), own));
    if (!file2.empty()) txtTo.SetFont(DisplayFont(txtTo.Font(), ReadLanguageDisplaySettings(file2, txtTo.FontName())));
    UniGrid1.setUpdatesEnabled(false);
    // Mode 1 rebuilds the rows from file1, with targets from file2 when one is given. Any other
    // mode keeps the rows and their source texts and refills just the target column from file1,
    // looked up by the hidden keys.
    if (mode == 1) {
      UniGrid1.SetRows(0);
      ui::Screen::SetMousePointer(ui::kPointerHourglass);
      const std::vector<LanguageRow> rows = ReadLanguageRows(file1, file2);
      for (const LanguageRow& row : rows) {
        const int r = UniGrid1.AddRow();
        UniGrid1.SetTextMatrix(r, kColKey, row.key);
        UniGrid1.SetTextMatrix(r, kColSource, row.source);
        SetCellFont(r, kColSource, UniTextEdit.Font());
        if (!file2.empty()) {
          UniGrid1.SetTextMatrix(r, kColTarget, row.target);
          SetCellFont(r, kColTarget, txtTo.Font());
        }
      }
    } else {
      cmbFont.SetText(UniTextEdit.FontName());
      std::vector<std::string> keys;
      for (int r = 1; r <= UniGrid1.Rows(); ++r) {
        // Emptied before the read, so a failure does not leave the previous language's texts under
        // the new name.
        UniGrid1.SetTextMatrix(r, kColTarget, "");
        SetCellFont(r, kColTarget, UniTextEdit.Font());
        keys.push_back(UniGrid1.TextMatrix(r, kColKey));
      }
      // The texts must come back in the order of the keys, one for each: row 1 takes texts[0], row
      // 3 takes texts[2].
      const std::vector<std::string> texts = ReadLanguageTexts(file1, keys);
      for (int r = 1; r <= UniGrid1.Rows(); ++r)
        UniGrid1.SetTextMatrix(r, kColTarget, texts[static_cast<size_t>(r - 1)]);
    }
    SetColumnCaption(kColSource, cmbFrom.Text());
    SetColumnCaption(kColTarget, cmbTo.Text());
  } catch (...) {
    finish();
    throw CurrentError().Rethrown("LoadIni");
  }
  finish();
}

void frmLanguage::SaveIni(const std::string& file) {
  try {
    std::vector<LanguageRow> rows;
    rows.reserve(static_cast<size_t>(UniGrid1.Rows()));
    for (int r = 1; r <= UniGrid1.Rows(); ++r) {
      // Key and target text are handed on, while the source text stays blank. The rows keep the
      // grid's order.
      rows.push_back({UniGrid1.TextMatrix(r, kColKey), {}, UniGrid1.TextMatrix(r, kColTarget)});
    }
    WriteLanguageFile(file, cmbFont.Text(), rows);
  } catch (...) {
    throw CurrentError().RethrownColon("SaveIni");
  }
}

void frmLanguage::cmbFrom_Click() {
  if (fillingLists_) return;
  const std::string lock = LockFormControls({}, this);
  try {
    std::string target;
    // A language just added has no file until it is saved; target then stays empty and LoadIni
    // leaves the target column blank.
    if (!cmbTo.Text().empty()) {
      const std::string file = GetLanguageDir() + cmbTo.Text() + ".ini";
      if (IsFileExists(file, kExistsFile)) target = file;
    }
    LoadIni(GetLanguageDir() + cmbFrom.Text() + ".ini", 1, target);
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
  }
  UnlockFormControls(lock, {}, this, false);
}

void frmLanguage::cmbTo_Click() {
  const std::string lock = LockFormControls({}, this);
  try {
    // The editor may still lie over a cell whose text is about to be replaced.
    HideEditor();
    LoadIni(GetLanguageDir() + cmbTo.Text() + ".ini", 2, "");
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
  }
  modified_ = false;
  UnlockFormControls(lock, {}, this, false);
}

void frmLanguage::cmbTo_KeyPress(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) cmdNew_Click();
}

bool frmLanguage::eventFilter(QObject* watched, QEvent* e) {
  if (watched == &cmbTo && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      cmbTo_KeyPress(key);
      // Returning true ends the key press here, so the combo box does not handle Enter as well.
      return true;
    }
  }
  return ui::Form::eventFilter(watched, e);
}

void frmLanguage::cmbFont_Click() {
  UniTextEdit.SetFontName(cmbFont.Text());
  if (cmbTo.Text().empty()) return;
  for (int r = 1; r <= UniGrid1.Rows(); ++r) SetCellFont(r, kColTarget, UniTextEdit.Font());
}

void frmLanguage::UniGrid1_CellClick(int row, int col) {
  if (!cmbTo.Text().empty() && col == kColTarget && row >= 1 && row <= UniGrid1.Rows()) {
    // While this is set UniTextEdit_Change ignores the editor, so placing it on another cell is
    // not taken for typing.
    positioningEditor_ = true;
    // UniTextEdit_Change finds its cell through the current cell, so this must be the clicked one:
    // row 5, column 3 becomes (4, 2).
    UniGrid1.setCurrentCell(row - 1, col - 1);
    UniGridEditCell(UniGrid1, UniTextEdit, row, col, true);
    positioningEditor_ = false;
  } else {
    HideEditor();
  }
}

void frmLanguage::UniGrid1_Scroll() { HideEditor(); }

void frmLanguage::UniTextEdit_Change() {
  // With no current cell Qt gives -1, which becomes row 0 and is turned away below.
  const int row = UniGrid1.currentRow() + 1, col = UniGrid1.currentColumn() + 1;
  if (row < 1 || col != kColTarget || positioningEditor_) return;
  const std::string text = UniTextEdit.Text();
  // An unchanged text does not count as a modification, so no needless question comes up on
  // closing.
  if (UniGrid1.TextMatrix(row, col) != text) {
    UniGrid1.SetTextMatrix(row, col, text);
    modified_ = true;
  }
}

void frmLanguage::cmdNew_Click() {
  try {
    std::string name;
    bool ok = false;
    frmInputBox box;
    // The name becomes a file name, hence the check for special characters (1) and the refusal of
    // an empty one; the 0 sets no length limit.
    box.ShowMe(name, "", 0, 1, false, false, ok);
    if (!ok) return;
    std::vector<std::string> targets;
    for (int i = 0; i < cmbTo.ListCount(); ++i) targets.push_back(cmbTo.List(i));
    // A refused name is reported by the handler below and never reaches the list.
    CheckNewLanguageName(name, targets);
    cmbTo.AddItem(name);
    cmbTo.SetText(name);
    languageAdded_ = 1;
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
  }
}

void frmLanguage::cmdSave_Click() {
  if (cmbTo.Text().empty()) return;
  if (ShowMessageBox("Are you sure?", 292) != kAnswerYes) return;
  const std::string lock = LockFormControls({}, this);
  try {
    const std::string file = LanguageTargetFile(cmbTo.Text());
    WriteStatus(MessageTemplate(kMsgLanguageCheckingFile, {file}));
    CheckLanguageFileWritable(file);
    SaveIni(file);
    // Reached only when the check and the write have both succeeded. After a failure modified_
    // stays set, so closing the form offers the save again.
    modified_ = false;
    if (languageAdded_ == 1) languageAdded_ = 2;
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
  }
  UnlockFormControls(lock, {}, this, false);
}

void frmLanguage::cmdClose_Click() { Unload(); }

void frmLanguage::FormUnload(bool& cancel) {
  (void)cancel;  // closing is never refused
  // A load still waiting on the timer must not start on a form that is closing.
  Timer1.SetInterval(0);
  Attempt([&] {
    // This comes before the test of languageAdded_ below, because a successful save here can raise
    // it from 1 to 2.
    if (!cmbTo.Text().empty() && modified_ && ShowMessageBox("Do you want to save the changes?", 36) == kAnswerYes) {
      cmdSave_Click();
    }
  });
  const std::string lock = LockFormControls({}, this);
  Attempt([&] { SaveFormPosition(*this, GetConfigIniFile()); });
  // The loop walks a copy of the form list, so it stays valid if rebuilding a menu changes that
  // list. Each form has its own Attempt, so one failure does not keep the others from their new
  // menu.
  if (languageAdded_ == 2) {
    // The new language is offered by the Language menus from now on.
    for (ui::Form* f : std::vector<ui::Form*>(ui::Forms())) {
      if (EqualsNoCase(f->Name(), "frmFilter") || EqualsNoCase(f->Name(), "frmSelectProject")) continue;
      if (!f->FindControlAs<ui::UniMenu>("UniMenu1")) continue;
      Attempt([&] { InitLanguageMenu(*f); });
    }
  }
  languageAdded_ = 0;
  UnlockFormControls(lock, {}, this, false);
}

void frmLanguage::Form_Activate() {
  try {
    SetWindowTopMost(hWnd(), true);
    raise();
  } catch (...) {
    ShowMessageBox(CurrentError(), 48);
  }
}

void frmLanguage::changeEvent(QEvent* e) {
  ui::Form::changeEvent(e);
  // ActivationChange arrives on losing the focus as well as on gaining it; isActiveWindow lets
  // just the gain through.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) Form_Activate();
}

void frmLanguage::Form_Resize() {
  Attempt([&] {
    // 3105 + 6390 + 105 = 9600, the designed width, so the right frame cannot be cut off. Setting
    // the size may bring another resize event, but by then the minimum is met and it goes no
    // further.
    const double minWidth = UniFrame2.Left() + UniFrame2.Width() + 105;
    const double minHeight = 2100;
    if (Width() < minWidth) SetWidth(minWidth);
    if (Height() < minHeight) SetHeight(minHeight);
  });
  Attempt([&] {
    const double inner = Width(), innerHeight = Height();
    UniGrid1.SetLeft(105);
    UniGrid1.SetWidth(inner - 210);
    // At the designed height of 6600 the grid gets 4920, and its top below becomes 6600 - 210 -
    // 375 - 4920 = 1095, just where the frames end (360 + 735). Growing the form makes the grid
    // taller and leaves its top in place.
    UniGrid1.SetHeight(innerHeight - 1680 > 0 ? innerHeight - 1680 : 0);
    if (layoutReady_) {
      const int half = HalfColumnPixels(UniGrid1.Width(), 735);
      UniGrid1.setColumnWidth(kColSource - 1, half);
      UniGrid1.setColumnWidth(kColTarget - 1, half);
    }
    UniGrid1.SetTop(innerHeight - 210 - cmdClose.Height() - UniGrid1.Height());
    cmdClose.SetTop(innerHeight - cmdClose.Height() - 105);
    cmdClose.SetLeft(inner - cmdClose.Width() - 105);
  });
  // The cell under the editor may have moved or changed its width.
  Attempt([&] { HideEditor(); });
}

void frmLanguage::resizeEvent(QResizeEvent* e) {
  ui::Form::resizeEvent(e);
  Form_Resize();
}

void frmLanguage::HideEditor() { UniTextEdit.SetVisible(false); }

void frmLanguage::SetCellFont(int row, int col, const QFont& font) {
  if (row < 1 || row > UniGrid1.Rows() || col < 1 || col > UniGrid1.Cols()) return;
  QTableWidgetItem* item = UniGrid1.item(row - 1, col - 1);
  if (!item) {
    // Qt has no item for a cell that was never written; writing a blank text creates one to carry
    // the font.
    UniGrid1.SetTextMatrix(row, col, "");
    item = UniGrid1.item(row - 1, col - 1);
  }
  if (item) item->setFont(font);
}

void frmLanguage::SetColumnCaption(int col, const std::string& caption) {
  if (QTableWidgetItem* header = UniGrid1.horizontalHeaderItem(col - 1))
    header->setText(QString::fromStdString(caption));
}

}  // namespace qm
