#pragma once
#include <QObject>

#include "platform/ui/CommonDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"

namespace qm {

// The options dialog of the check module: the options file in use, the job limits of a check run,
// the Interference Checker mode of the current project, AutoLoad and the start-up tips. OK checks
// and writes every setting to its own store; Cancel writes nothing. Shown modally.
class frmCheckOptions : public ui::Form {
  Q_OBJECT

 public:
  frmCheckOptions();

  void TranslateForm() override;

  void Timer1_Timer();
  void txtConfigFile_Change();
  void txtMaxJobsCount_Change();
  void txtJobTimeOut_Change();
  void cmdSelect_Click();
  void cmdOK_Click();
  void cmdCancel_Click();

  ui::UniCaption UniCaption1{*this, "UniCaption1"};
  ui::UniTab tbsOptions{*this, "tbsOptions"};
  ui::UniButton cmdOK{*this, "cmdOK"};
  ui::UniButton cmdCancel{*this, "cmdCancel"};
  ui::Timer Timer1{*this, "Timer1"};
  ui::CommonDialog Dialog{*this, "Dialog"};

  // General.
  ui::UniCheck chkLoadTipsAtStartup{*this, "chkLoadTipsAtStartup"};
  ui::UniCheck chkAutoReload{*this, "chkAutoReload"};
  ui::Frame Frame2{*this, "Frame2"};
  ui::UniText txtConfigFile{*this, "txtConfigFile", -1, &Frame2};
  ui::UniButton cmdSelect{*this, "cmdSelect", -1, &Frame2};

  // Advanced.
  ui::UniFrame UniFrame1{*this, "UniFrame1"};
  ui::UniLabel UniLabel3{*this, "UniLabel3", -1, &UniFrame1};
  ui::UniText txtMaxJobsCount{*this, "txtMaxJobsCount", -1, &UniFrame1};
  ui::UniLabel UniLabel2{*this, "UniLabel2", -1, &UniFrame1};
  ui::UniFrame UniFrame2{*this, "UniFrame2"};
  ui::UniLabel UniLabel1{*this, "UniLabel1", -1, &UniFrame2};
  ui::UniText txtJobTimeOut{*this, "txtJobTimeOut", -1, &UniFrame2};
  ui::UniLabel UniLabel4{*this, "UniLabel4", -1, &UniFrame2};
  ui::UniFrame UniFrame3{*this, "UniFrame3"};
  ui::UniLabel UniLabel5{*this, "UniLabel5", -1, &UniFrame3};
  ui::UniOption optProject{*this, "optProject", -1, &UniFrame3};
  ui::UniOption optArea{*this, "optArea", -1, &UniFrame3};

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;

 private:
  void LayOut();
  void ShowPage(int tab);
  void LoadSettings(const std::string& configFile);
};

}  // namespace qm
