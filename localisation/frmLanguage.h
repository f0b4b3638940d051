#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"
#include "platform/ui/UniGrid.h"

// The translator's window: the texts of a source language beside those of a target language, one
// row per text key, the target column edited in place and saved into the target's language file.
namespace qm {

class frmLanguage : public ui::Form {
 public:
  frmLanguage();

  void TranslateForm() override;

  // Writes the target column and the chosen font into the file.
  void SaveIni(const std::string& file);
  // Fills the grid from language files: mode 1 rebuilds the rows from file1 (target texts from
  // file2 when given), any other mode reloads the target column from file1.
  void LoadIni(const std::string& file1, int32_t mode, const std::string& file2);
  // Fills the source and target lists from the language folder.
  void InitLanguage();

  // Event handlers.
  void Timer1_Timer();  // the start-up fill
  void cmbFrom_Click();
  void cmbTo_Click();
  void cmbTo_KeyPress(int key);
  void cmbFont_Click();
  void UniGrid1_CellClick(int row, int col);
  void UniGrid1_Scroll();  // scroll and layout notifications
  void UniTextEdit_Change();
  void cmdNew_Click();
  void cmdSave_Click();
  void cmdClose_Click();
  void Form_Activate();
  void Form_Resize();

  int32_t LanguageAdded() const { return languageAdded_; }  // 0 none, 1 added, 2 added and saved
  bool Modified() const { return modified_; }

  ui::UniCaption UniCaption1{*this, "UniCaption1"};
  ui::UniFrame UniFrame1{*this, "UniFrame1"};
  ui::UniCombo cmbFrom{*this, "cmbFrom", -1, &UniFrame1};
  ui::UniFrame UniFrame2{*this, "UniFrame2"};
  ui::UniCombo cmbTo{*this, "cmbTo", -1, &UniFrame2};
  ui::UniButton cmdNew{*this, "cmdNew", -1, &UniFrame2};
  ui::UniButton cmdSave{*this, "cmdSave", -1, &UniFrame2};
  ui::UniLabel UniLabel1{*this, "UniLabel1", -1, &UniFrame2};
  ui::UniCombo cmbFont{*this, "cmbFont", -1, &UniFrame2};
  ui::UniGrid UniGrid1{*this, "UniGrid1"};
  ui::UniText UniTextEdit{*this, "UniTextEdit"};
  ui::UniText txtTo{*this, "txtTo"};
  ui::UniButton cmdClose{*this, "cmdClose"};
  ui::Timer Timer1{*this, "Timer1"};

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void HideEditor();
  void SetCellFont(int row, int col, const QFont& font);
  void SetColumnCaption(int col, const std::string& caption);

  int32_t languageAdded_ = 0;
  bool layoutReady_ = false;
  bool fillingLists_ = false;
  bool modified_ = false;
  bool positioningEditor_ = false;
};

}  // namespace qm
