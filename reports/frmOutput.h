#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The report dialog. The report writers are not built yet: the dialog says so and closes.
class frmOutput : public ui::Form {
  Q_OBJECT

 public:
  frmOutput();

  ui::UniCaption UniCaption1;
  ui::UniLabel lblMessage;
  ui::UniButton cmdClose;

  void TranslateForm() override;

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;
};

// Registers the reports' windows (frmOutput) by name.
void RegisterReportForms();

}  // namespace qm
