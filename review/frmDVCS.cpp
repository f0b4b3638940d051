#include "review/frmDVCS.h"

#include <tuple>
#include <utility>

#include "clashstore/ProjectSettings.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/FormTranslation.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {

frmDVCS::frmDVCS()
    : ui::Form("frmDVCS"),
      UniCaption1(*this, "UniCaption1"),
      UniFrame1(*this, "UniFrame1"),
      UniLabel1(*this, "UniLabel1", -1, &UniFrame1),
      UniLabel2(*this, "UniLabel2", -1, &UniFrame1),
      UniLabel3(*this, "UniLabel3", -1, &UniFrame1),
      txtEastingCenter(*this, "txtEastingCenter", -1, &UniFrame1),
      txtNorthingCenter(*this, "txtNorthingCenter", -1, &UniFrame1),
      txtElevationCenter(*this, "txtElevationCenter", -1, &UniFrame1),
      cmdOK(*this, "cmdOK"),
      cmdCancel(*this, "cmdCancel") {
  SetBorderStyle(ui::kBorderFixedDialog);
  Move(0, 0, 5400, 3000);
  UniCaption1.Move(0, 0, 5400, 330);
  UniCaption1.SetCaption("DVCS");
  UniFrame1.Move(120, 420, 5160, 1740);
  UniFrame1.SetCaption("Design Volume Coordinates System Monument");
  int top = 360;
  for (auto [label, box, caption] : {std::tuple{&UniLabel1, &txtEastingCenter, "Easting (Master):"},
                                     std::tuple{&UniLabel2, &txtNorthingCenter, "Northing (Master):"},
                                     std::tuple{&UniLabel3, &txtElevationCenter, "Elevation (Master):"}}) {
    label->Move(120, top + 30, 2160, 300);
    label->SetCaption(caption);
    box->Move(2400, top, 2520, 330);
    // A box emptied becomes "0" at once.
    connect(box, &QLineEdit::textChanged, this, [box] {
      if (TrimSpaces(box->Text()).empty()) box->SetText("0");
    });
    top += 420;
  }
  cmdOK.Move(2520, 2340, 1260, 420);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);
  cmdCancel.Move(3900, 2340, 1260, 420);
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);
  connect(&cmdOK, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(&cmdCancel, &QPushButton::clicked, this, [this] {
    try {
      Unload();
    } catch (...) {}
  });
}

void frmDVCS::TranslateForm() { TranslateFormA(*this); }

void frmDVCS::ShowMe(const std::string& iniFile) {
  iniFile_ = TrimSpaces(iniFile).empty() ? GetUserIniFile() : iniFile;
  if (!IsLoaded()) Load();
  Fill();
  Show(true, nullptr);
}

void frmDVCS::FormLoad() {
  try {
    std::string title = "DVCS";
    title = FormatMessageText(title, true, true);
    UniCaption1.SetCaption(title);
    SetCaption(title);
    RestoreFormPosition(*this);
    TranslateForm();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmDVCS::FormUnload(bool& cancel) {
  (void)cancel;
  try {
    SaveFormPosition(*this);
  } catch (...) {}
}

void frmDVCS::Fill() {
  // The values first: a unit that cannot be read must not leave the boxes empty, which OK would
  // store as "0".
  try {
    txtEastingCenter.SetText(CStr(GetEastingCenter(iniFile_)));
    txtNorthingCenter.SetText(CStr(GetNorthingCenter(iniFile_)));
    txtElevationCenter.SetText(CStr(GetElevationCenter(iniFile_)));
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
  try {
    const std::string unit = LCase(GetMasterUnits());
    for (auto [label, text] : {std::pair{&UniLabel1, "Easting (%0%)"}, std::pair{&UniLabel2, "Northing (%0%)"},
                               std::pair{&UniLabel3, "Elevation (%0%)"}}) {
      std::string caption = MessageTemplate(text, {unit});
      label->SetCaption(FormatMessageText(caption, true, true));
    }
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

void frmDVCS::OkClick() {
  try {
    for (auto [box, message] : {std::pair{&txtEastingCenter, "Easting: '%0%' is not correct"},
                                std::pair{&txtNorthingCenter, "Northing: '%0%' is not correct"},
                                std::pair{&txtElevationCenter, "Elevation: '%0%' is not correct"}}) {
      box->SetText(std::string(TrimSpaces(box->Text())));
      if (box->Text().empty()) box->SetText("0");
      if (!IsNumeric(box->Text())) throw OwnError(kAppTitle, message, {box->Text()});
    }
    const std::string section = "DVCS" + GetCurrentProjectNo();
    WriteIniValue(iniFile_, section, "EastingCenter", txtEastingCenter.Text());
    WriteIniValue(iniFile_, section, "NorthingCenter", txtNorthingCenter.Text());
    WriteIniValue(iniFile_, section, "ElevationCenter", txtElevationCenter.Text());
    Unload();
  } catch (...) {
    ShowMessage(CurrentError(), 48);
  }
}

}  // namespace qm
