#pragma once
#include <string>

#include "platform/ui/CommonDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/Timer.h"
#include "platform/ui/TreeView.h"
#include "platform/ui/UniMenu.h"

namespace qm {

// The tip of the day of the check module, beside the program (tip.txt holds the approval window's).
inline constexpr const char* kCheckTipFile = "tipcheck.txt";

// The main window of the check module (Envelope Builder and Interference Checker): the model tree
// of the loaded project, the check options of the run, the Start button, the event window and a
// status bar with a status text and a progress bar. Its Tag "Approve" hands over to the approval
// window when it unloads; any other Tag ends the run through the shutdown form. In an unattended
// run it stays hidden, loads the start project, runs the check and unloads itself.
class frmCheck : public ui::Form {
  Q_OBJECT

 public:
  frmCheck();

  ui::UniCaption UniCaption1{*this, "UniCaption1"};
  ui::UniMenu UniMenu1{*this, "UniMenu1"};
  ui::PictureBox Picture1{*this, "Picture1"};
  ui::TreeView tvwTreeView{*this, "tvwTreeView", -1, &Picture1};
  ui::UniFrame UniFrame2{*this, "UniFrame2"};
  ui::UniCheck chkForceEnvBuilder{*this, "chkForceEnvBuilder", -1, &UniFrame2};
  ui::UniCheck chkEnvBuilder{*this, "chkEnvBuilder"};
  ui::UniFrame UniFrame1{*this, "UniFrame1"};
  ui::UniOption optArea{*this, "optArea", -1, &UniFrame1};
  ui::UniLabel UniLabel1{*this, "UniLabel1", -1, &UniFrame1};
  ui::UniOption optProject{*this, "optProject", -1, &UniFrame1};
  ui::UniLabel UniLabel2{*this, "UniLabel2", -1, &UniFrame1};
  ui::UniLabel UniLabel3{*this, "UniLabel3", -1, &UniFrame1};
  ui::UniCheck chkIntChecker{*this, "chkIntChecker"};
  ui::UniButton cmdStart{*this, "cmdStart"};
  ui::ListBox lstLog{*this, "lstLog"};
  ui::StatusBar StatusBar{*this, "StatusBar"};
  ui::ProgressBar ProgressBar{*this, "ProgressBar"};
  ui::Timer Timer1{*this, "Timer1"};
  ui::CommonDialog Dialog{*this, "Dialog"};

  void TranslateForm() override;
  // An unattended run never shows the window.
  void setVisible(bool visible) override;

  // Shows a message template in panel "p1", translated and without "&"; in an unattended run
  // also on standard error.
  void SetStatusBarText(const std::string& text);
  // Puts the progress bar on panel "p2" (range 0 to 10, value 0, shown); errors go to the status
  // sink. Release hides it and gives it back to its previous container.
  void BindProgressBar();
  void ReleaseProgressBar();

  // The project and its settings.
  void SelectProject();
  void LoadProject(const std::string& controlFile, const std::string& project);
  void CloseProject();
  void LoadSetting4INI();
  void UpdateRecentProjects(const std::string& item, bool remove);
  void SetMenuItemProperty(const std::string& key, const std::string& propertyName, const std::string& value);
  void SetMenuItemProperty(const std::string& key, const std::string& propertyName, bool value);
  void LoadSettingsFromFile();
  void SaveSettingsToFile();
  void ShowCheckOptions();

  // Commands and events.
  void MenuClick(const std::string& key);
  void StartupTimer();
  void LayoutStep();
  void ToggleEventWindow();
  void SwitchToApprovalModule();
  void ExitCheckWindow();
  void cmdStart_Click();
  void lstLog_Click();
  void chkEnvBuilder_Click();
  void chkForceEnvBuilder_Click();
  void chkIntChecker_Click();
  void optArea_Click();
  void optProject_Click();
  void tvwTreeView_Expand(ui::Node& node);
  void tvwTreeView_NodeCheck(ui::Node& node);
  void tvwTreeView_MouseMove(const QPoint& pixels);
  void tvwTreeView_OLEDragOver(const ui::DataObject& data, int& effect);
  void tvwTreeView_OLEDragDrop(const ui::DataObject& data);

  // The check run of the Start button and of an unattended start-up.
  void RunCheck();
  // The envelope-status report of the Tools menu; shows its own errors.
  void ReportENVFileStatus();

  // True from the window's load until its start-up step has run: no layout meanwhile.
  bool loading = false;

 protected:
  void FormLoad() override;
  void QueryUnload(bool& cancel, int unloadMode) override;
  void FormUnload(bool& cancel) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddSystemMenuAndBar();
  void ShowIntCheckerMode(int mode);
  QObject* logViewport_ = nullptr;
  QObject* treeViewport_ = nullptr;
  bool startupDone_ = false;
};

// Registers the batch check's windows (frmCheck, frmCheckOptions) by name.
void RegisterBatchCheckForms();

}  // namespace qm
