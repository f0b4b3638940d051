#pragma once
#include <string>
#include <vector>

#include "platform/ui/CommonDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"

// Choosing the PDS project to work on: a control file, one of the projects of its project file,
// or (when the caller allows it) a saved project database instead.
namespace qm {

// The control file to start with: Config.ini, the application title's section, "ControlFile";
// when that is blank the "ControlFile" value of the PD_SHELL key, trimmed.
std::string GetDefaultControlFile();

// Runs the control file and lists the project numbers of its project file in file order,
// reporting each step to the status sink. No project raises "No PDS-Projects in control file found".
std::vector<std::string> ReadControlFileProjects(const std::string& controlFile);

// The entry to select in `projects`: the first that equals, without regard to case, the project
// remembered in Config.ini for the control file (section named exactly as the path is written,
// key "Project"); else 0; -1 for an empty list.
int FindPreselectedProject(const std::string& controlFile, const std::vector<std::string>& projects);

class frmSelectProject : public ui::Form {
 public:
  frmSelectProject();

  // Shows the dialog modally. After OK: the control file and the selected project; after choosing
  // a database file: its path and ""; after Cancel or closing: both "".
  void ShowMe(std::string& controlFile, std::string& project, bool showLoad4File);

  // Puts a path into txtControlFile and reads it when the text changes.
  void SetControlFile(const std::string& path);

  // Event handlers.
  void Timer1_Timer();
  void txtControlFile_EditingFinished();
  void cmdSelectFile_Click();
  void cmdLoad4File_Click();
  void cmdOK_Click();
  void cmdCancel_Click();
  void lstProjects_DblClick();

  ui::UniFrame UniFrame1{*this, "UniFrame1"};
  ui::UniFrame UniFrame2{*this, "UniFrame2"};
  ui::UniList lstProjects{*this, "lstProjects", -1, &UniFrame2};
  ui::UniButton cmdSelectFile{*this, "cmdSelectFile", -1, &UniFrame1};
  ui::UniText txtControlFile{*this, "txtControlFile", -1, &UniFrame1};
  ui::UniButton cmdLoad4File{*this, "cmdLoad4File"};
  ui::UniButton cmdOK{*this, "cmdOK"};
  ui::UniButton cmdCancel{*this, "cmdCancel"};
  ui::UniCheck chkAutoReload{*this, "chkAutoReload"};
  ui::CommonDialog Dialog{*this, "Dialog"};
  ui::Timer Timer1{*this, "Timer1"};

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;

 private:
  // Reads the control file of txtControlFile into the list. A name typed in the box stays open to
  // correction when it fails.
  void ReadControlFile(bool typed = false);
  void SaveAutoLoad();

  std::string resultFile_;
  std::string resultProject_;
  std::string lastRead_;  // the text last read, so leaving the box unchanged reads nothing
};

}  // namespace qm
