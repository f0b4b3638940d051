#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// The status front end of the approval commands: changes the status (action 1 approve real, 2
// approve false, 3 unapprove, 0 description only) of the clashes of the filter; false when the
// description dialog was cancelled.
using SetClashStatusCall =
    std::function<bool(const std::string& filter, int32_t action, int32_t& count, bool allowDialog, bool showMessage)>;
extern SetClashStatusCall gSetClashStatus;

// The project selection dialog as the window asks it (tests script it): after OK the control file
// and the project, after choosing a saved database its path and "", after Cancel both "".
using SelectProjectCall = std::function<void(std::string& controlFile, std::string& project, bool showFileButton)>;
extern SelectProjectCall gSelectProject;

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

  // The project session.
  void LoadProject(const std::string& file, const std::string& project);
  void CloseProject(bool askSave, bool& cancelled);
  void SaveChanges(bool allowDiscard, bool& cancelled);
  void RefreshRecentProjects(const std::string& item, bool remove);
  void LoadClashes4PDS(bool showFileButton);
  void LoadClashes4File();
  void LoadSettings4File();
  void SaveSettings2File();
  void SwitchToCheckModule();
  void ExitProgram();
  void StartupTimer();
  void lstLog_Click();

  // Menus and toolbar.
  void MenuClick(const std::string& key);
  void ToolbarClick(int index);
  void SetMenuItemProperty(const std::string& key, const std::string& propertyName, const std::string& value);
  void SetMenuItemProperty(const std::string& key, const std::string& propertyName, bool value);
  void ShowApprovalFilter();
  void ShowReport();
  void ShowOptions();
  void Menu_Clash_ApproveReal() { ToolbarClick(1); }
  void Menu_Clash_ApproveFalse() { ToolbarClick(2); }
  void Menu_Clash_Unapprove() { ToolbarClick(3); }
  void Menu_Clash_SetDescription() { ToolbarClick(4); }
  void Menu_Clash_Show() { ToolbarClick(7); }
  // The Show command's hand-over to the viewer: PrepareShowClash (tests replace it).
  std::function<void(bool showToolbar, bool& cancelled)> prepareShowClash;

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
  void QueryUnload(bool& cancel, int unloadMode) override;
  void FormUnload(bool& cancel) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Kept apart: the filter also sees events while the list is being destroyed.
  QObject* logViewport_ = nullptr;
  void changeEvent(QEvent* e) override;

 private:
  void AddSystemMenuAndBar();
  void AfterColUpdate(int col);
  void FetchCellStyle(int col, const std::string& text, ui::CellStyle& style);
  void RestorePlace(ado::Recordset::Bookmark bookmark, int col, int leftCol, ado::Recordset::Bookmark firstRow);
  // Sets the recordset's filter composed from the texts of the filter bar (the recordset is open).
  void ApplyFilterBar();
  // The sort, or the grouping with its sort, of the grid before its rebuild.
  void RestoreSort(const std::string& sort, const std::vector<std::string>& grouped);
  void ApproveSelected(int index);
  std::string madeTempDir_;  // the run folder this window made
  bool filterBusy_ = false;
  // The stored column widths are applied by the first layout after the grid is built, not on every
  // refresh or resize, so the user's widths stay.
  bool storedWidthsDue_ = false;
  // Settings reloaded over the open grid: the width each column had before the rebuild (twips, by
  // field), kept unless its stored width is another one than the stored width last applied.
  std::map<std::string, double> keptWidths_;
  std::map<std::string, std::string> appliedStoredWidths_;
  int64_t lastValueListFill_ = -1;
  std::string valueListQuery_;  // what the value list was last filled from
  ado::RecordsetPtr valueList_;
  bool valueListForDiscipline_ = false;
};

}  // namespace qm
