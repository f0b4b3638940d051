#pragma once
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qm {

// The design-volume coordinate-system dialog: the easting, northing and elevation of the monument,
// keys "EastingCenter", "NorthingCenter" and "ElevationCenter" of section "DVCS" + project in the
// options file given to ShowMe. A blank entry is stored as "0".
class frmDVCS : public ui::Form {
  Q_OBJECT

 public:
  frmDVCS();

  ui::UniCaption UniCaption1;
  ui::UniFrame UniFrame1;
  ui::UniLabel UniLabel1;
  ui::UniLabel UniLabel2;
  ui::UniLabel UniLabel3;
  ui::UniText txtEastingCenter;
  ui::UniText txtNorthingCenter;
  ui::UniText txtElevationCenter;
  ui::UniButton cmdOK;
  ui::UniButton cmdCancel;

  // Shows the dialog modally on `iniFile`; the caller reads the values again afterwards.
  void ShowMe(const std::string& iniFile);
  void TranslateForm() override;

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;

 private:
  void Fill();
  void OkClick();
  std::string iniFile_;
};

}  // namespace qm
