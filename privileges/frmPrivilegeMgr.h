#pragma once
#include <string>

#include "database/DB_BASE.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/TDBGrid.h"
#include "platform/ui/Timer.h"

// The privilege manager: grants the application permissions to Windows users and groups in the
// permissions database of the open project, inside one transaction that only OK commits.
namespace qm {

// Registers frmPrivilegeMgr with the form registry.
void RegisterPrivilegeForms();

class frmPrivilegeMgr : public ui::Form {
 public:
  frmPrivilegeMgr();
  ~frmPrivilegeMgr() override;

  // Shows the dialog modally; true when OK committed the changes. Without the administrator
  // permission the dialog does not open: a message names the permission and the result is false.
  bool ShowMe(bool topMost);
  void TranslateForm() override;

  // Event handlers.
  void Timer1_Timer();
  void UniTab1_Click();
  void TDBGrid1_RowColChange();
  void TDBGrid1_HeadClick(int colIndex);
  void TDBGrid2_RowColChange();
  void TDBGrid2_BeforeColUpdate(int colIndex, const ado::Variant& oldValue, bool& cancel);
  void cmdAdd_Click(int index);
  void cmdRemove_Click();
  void cmdOK_Click();
  void cmdCancel_Click();

  bool DialogResult = false;
  bool IsModified = false;
  RecordsetPtr Grid1Recordset;
  RecordsetPtr Grid2Recordset;

  ui::UniCaption UniCaption1{*this, "UniCaption1"};
  ui::UniTab UniTab1{*this, "UniTab1"};
  ui::Frame Frame1{*this, "Frame1"};
  ui::TDBGrid TDBGrid1{*this, "TDBGrid1", -1, &Frame1};
  ui::TDBGrid TDBGrid2{*this, "TDBGrid2", -1, &Frame1};
  ui::UniButton cmdAdd_1{*this, "cmdAdd", 1};
  ui::UniButton cmdAdd_0{*this, "cmdAdd", 0};
  ui::UniButton cmdRemove{*this, "cmdRemove"};
  ui::UniButton cmdOK{*this, "cmdOK"};
  ui::UniButton cmdCancel{*this, "cmdCancel"};
  ui::Timer Timer1{*this, "Timer1"};

 protected:
  void FormLoad() override;
  void QueryUnload(bool& cancel, int unloadMode) override;
  void FormUnload(bool& cancel) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  int Tab() const { return UniTab1.SelectedIndex() == 2 ? 2 : 1; }
  void Layout();
  void TabChange();
  void Grid1Init();
  void Grid2Init();
  // The text of a column of the first or second grid's current row.
  static std::string CellOf(ui::TDBGrid& grid, const std::string& column);

  bool topMost_ = false;
  bool binding_ = false;  // the first grid is being bound: its row changes wait for the end
  bool layingOut_ = false;
};

}  // namespace qm
