#pragma once

#include "platform/ui/CommonDialog.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"
#include "reports/ReportGeneration.h"

namespace qm {

// The report dialog: the report type, the scope, the Excel template and the clashes per PDF file,
// kept per project in the per-user options file (ReportSection()) as soon as they change and
// restored by a one-shot timer after load. OK writes the report (WriteReport) from the main window.
class frmOutput : public ui::Form {
  Q_OBJECT

 public:
  frmOutput();

  ui::UniCaption UniCaption1;
  ui::UniFrame Frame1;
  ui::UniOption optExport2Excel;
  ui::UniOption optExport2Word;
  ui::UniOption optHTML;
  ui::UniOption optPDFSave;
  ui::UniOption optAccess;
  ui::UniOption optClashesPerArea;
  ui::UniLabel Label3;
  ui::UniText txtMaxPagesCount;
  ui::UniOption optReportAll;
  ui::UniOption optReportOnlySelected;
  ui::UniCheck chkTemplate;
  ui::UniLabel UniLabel1;
  ui::UniFrame Frame2;
  ui::UniText txtTemplateFile;
  ui::UniButton cmdSelect;
  ui::UniButton cmdOpen;
  ui::UniButton cmdOK;
  ui::UniButton cmdCancel;
  ui::CommonDialog Dialog;
  ui::Timer Timer1;
  ui::Line Line1;

  void TranslateForm() override;

  // The chosen type (None when no type option is chosen) and its option.
  ReportType ChosenType() const;
  ui::UniOption* TypeOption(ReportType type);

  // The handlers, also run by the restore as if the user had clicked.
  void ChooseType(ReportType type);
  void optReportAll_Click();
  void optReportOnlySelected_Click();
  void chkTemplate_Click();
  void txtTemplateFile_Change();
  void cmdSelect_Click();
  void cmdOpen_Click();
  void cmdOK_Click();
  void Timer1_Timer();
  void Form_Activate();

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void ResetToDesign();
  static std::string ReadChoice(const char* key, const std::string& defaultValue);
  void WriteChoice(const char* key, const std::string& value);
};

// Registers the reports' windows (frmOutput) by name.
void RegisterReportForms();

}  // namespace qm
