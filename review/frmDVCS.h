#pragma once
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/ui/Timer.h"

namespace qm {

// The design-volume coordinate-system dialog: the easting, northing and elevation of the monument,
// keys "EastingCenter", "NorthingCenter" and "ElevationCenter" of section "DVCS" + project in the
// options file given to ShowMe. Values are shown and checked in the user's number format and
// stored as typed (trimmed, a blank entry as "0").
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
  ui::Timer Timer1;

  // Shows the dialog modally on `iniFile`; the caller reads the values again afterwards.
  void ShowMe(const std::string& iniFile);
  void TranslateForm() override;

 protected:
  void FormLoad() override;
  void FormUnload(bool& cancel) override;

 private:
  void TimerTick();
  void OkClick();
  std::string iniFile_;
};

// OK's checks and writes without a window: each text trimmed (blank as "0") back into `texts`,
// checked as a number in the user's format (in the order easting, northing, elevation), then all
// three written to section "DVCS" + project of iniFile. Raises the first failure; nothing is written
// unless every value passed and the file takes the write.
void StoreDVCSCenter(const std::string& iniFile, std::string (&texts)[3]);

}  // namespace qm
