#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ado/Recordset.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/TDBGrid.h"
#include "platform/ui/Timer.h"
#include "platform/ui/UniMenu.h"
#include "platform/ui/UniToolbar.h"

namespace qm {

// The clash store's grid queries as the main window calls them.
struct GridStoreCalls {
  std::function<ado::RecordsetPtr()> GetClashes;
  std::function<int32_t()> GetTotalClashCount, GetTotalApprovedClashCount, GetClashCount, GetApprovedClashCount;
  std::function<std::string()> GetGridFilter;
};
extern GridStoreCalls gGridStore;

// The main window of the approval module. Its Tag "Check" hands over to the batch-check window
// when it unloads; any other Tag ends the run through the shutdown form.
class frmQuellmgr : public ui::Form {
  Q_OBJECT

 public:
  frmQuellmgr();

  ui::UniCaption UniCaption1;
  ui::Toolbar Toolbar;
  ui::UniMenu UniMenu1;
  ui::TDBGrid TDBGrid;
  ui::TDBDropDown TDBDropDown;
  ui::ListBox lstLog;
  ui::Timer Timer1;
  ui::CommonDialog Dialog;

  void TranslateForm() override;

  // Re-reads the clash rows after their contents changed, keeping the user's place; never raises.
  void RefreshClashes();
  // Reloads the per-user settings into the run log and rebuilds the grid.
  void LoadSetting4INI();
  // Hands the selected clash over to the viewer: checks, the viewer choice, the session, and with
  // showToolbar the clash toolbar while this window hides (ShowClash.cpp). cancelled is true when
  // the viewer choice was cancelled; errors reach the caller.
  void PrepareShowClash(bool showToolbar, bool& cancelled);

  // The grid.
  void ShowClashesInGrid();
  void FreeGrid();
  void SetGridText(const std::string& messageTemplate);
  void SaveColumnLayout();
  void UpdateClashCounts();
  // The filter bar, the automatic filter, the value list and the sorts.
  void FilterChange();
  void SetAutoFilter();
  void DropDownOpen();
  void HeadClick(int col);
  void GroupColChange();
  // The layout and the event window.
  void LayoutStep();
  void ToggleEventWindow();
  // True from the window's load until its start-up timer has run: no layout meanwhile.
  bool settingUp = false;

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void AddSystemMenuAndBar();
  void AfterColUpdate(int col);
  void RowColChange();
  void FetchCellStyle(int col, const std::string& text, ui::CellStyle& style);
  void RestorePlace(ado::Recordset::Bookmark bookmark, int col, int leftCol, ado::Recordset::Bookmark firstRow);
  bool filterBusy_ = false;
  int64_t lastValueListFill_ = -1;
  ado::RecordsetPtr valueList_;
  bool valueListForDiscipline_ = false;
};

}  // namespace qm
