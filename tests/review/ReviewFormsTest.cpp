// The review configuration's least forms: the wizard's file choice and the design-volume dialog.
#include <filesystem>
#include <string>

#include "clashstore/ProjectSettings.h"
#include "clashstore/OpenProject.h"
#include "core/INIFileModule.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ui/FormRegistry.h"
#include "review/ReviewForms.h"
#include "review/frmDRVWizard0.h"
#include "review/frmDVCS.h"
#include "tests/review/DialogFixture.h"
#include "tests/support/ModalDialogs.h"

using namespace qm;

namespace {

namespace sfs = std::filesystem;

class ReviewFormsTest : public qm::test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterReviewForms();
  }
  static frmDRVWizard0& Wizard() { return ui::FormObjectAs<frmDRVWizard0>("frmDRVWizard0"); }
  static frmDVCS& Dvcs() { return ui::FormObjectAs<frmDVCS>("frmDVCS"); }
  static std::string Option(const std::string& section, const char* key, const std::string& file = "") {
    return GetIniValue(file.empty() ? GetUserIniFile() : file, section, key, "<none>", true);
  }
  // A review control file that exists, as a Windows path.
  std::string ExistingDri() {
    const sfs::path p = qm::test::MakeScratchDir("dri") / "plant.dri";
    qm::test::WriteFile(p, "dri");
    return fs::ToWindowsPath(p);
  }
  int OpenWizard(const std::function<void()>& act) {
    return qm::test::WhileUp(Wizard(), act, [] { Wizard().Show(true, nullptr); });
  }
};

TEST_F(ReviewFormsTest, TheWizardStoresAnExistingFileForTheProjectAndCancelStoresNothing) {
  SetProjectInfo({"P1", "Plant", ""});
  WriteIniValue(GetUserIniFile(), "OptionsP1", "DRIFile", "C:\\old.dri");
  const std::string dri = ExistingDri();
  std::string shown, title;
  ui::CommonDialogRequest asked;
  ui::SetCommonDialogHandler([&](const ui::CommonDialogRequest& r) {
    asked = r;
    return ui::CommonDialogAnswer{true, dri, 1, 0};
  });
  EXPECT_EQ(OpenWizard([&] {
              shown = Wizard().txtDRIFile.Text();
              title = Wizard().UniCaption1.Caption();
              Wizard().cmdSelectFile.click();
              Wizard().cmdOK.click();
            }),
            1);
  EXPECT_EQ(shown, "C:\\old.dri");
  EXPECT_EQ(title, "Design Review Configuration Wizard [Step 1]");
  EXPECT_EQ(asked.kind, ui::DialogKind::Open);
  EXPECT_NE(asked.filter.find("*.dri"), std::string::npos);
  EXPECT_EQ(asked.fileName, "C:\\old.dri");
  EXPECT_FALSE(Wizard().IsLoaded());
  EXPECT_EQ(Option("OptionsP1", "DRIFile"), dri);
  EXPECT_TRUE(boxes.empty());

  // Cancel and the close box store nothing.
  OpenWizard([&] {
    Wizard().txtDRIFile.SetText("C:\\other.dri");
    Wizard().cmdCancel.click();
  });
  OpenWizard([&] { Wizard().txtDRIFile.SetText("C:\\other.dri"); });
  EXPECT_EQ(Option("OptionsP1", "DRIFile"), dri);
  EXPECT_EQ(Option("OptionsNO_PROJECT", "DRIFile"), "<none>");
}

TEST_F(ReviewFormsTest, TheWizardRefusesAMissingFileAndAReadOnlyOptionsFile) {
  bool stillUp = false;
  OpenWizard([&] {
    Wizard().txtDRIFile.SetText("  C:\\nowhere\\x.dri ");
    Wizard().cmdOK.click();
    stillUp = Wizard().isVisible();
  });
  EXPECT_TRUE(stillUp);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "File 'C:\\nowhere\\x.dri' not exists");
  EXPECT_EQ(Option("OptionsNO_PROJECT", "DRIFile"), "<none>");

  const std::string dri = ExistingDri();
  MakeOptionsReadOnly();
  OpenWizard([&] {
    Wizard().txtDRIFile.SetText(dri);
    Wizard().cmdOK.click();
    stillUp = Wizard().isVisible();
  });
  EXPECT_TRUE(stillUp);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].prompt, "File '" + GetUserIniFile() + "': write permission denied");
  EXPECT_EQ(Option("OptionsNO_PROJECT", "DRIFile"), "<none>");
}

class DvcsTest : public ReviewFormsTest {
 protected:
  void SetUp() override {
    ReviewFormsTest::SetUp();
    file = fs::ToWindowsPath(qm::test::MakeScratchDir("opts") / "work.ini");
    SetProjectInfo({"P1", "Plant", ""});
  }
  void TearDown() override {
    if (WorkingMDBConn() && WorkingMDBConn()->State() == ado::adStateOpen) WorkingMDBConn()->Close();
    ForgetDGNSettings();
    ReviewFormsTest::TearDown();
  }
  int Open(const std::function<void()>& act) {
    return qm::test::WhileUp(Dvcs(), act, [this] { Dvcs().ShowMe(file); });
  }
  std::string Stored(const char* key) { return Option("DVCSP1", key, file); }
  std::string file;
};

TEST_F(DvcsTest, ShowsTheStoredCentreAndStoresTrimmedValuesWithBlanksAsZero) {
  WriteIniValue(file, "DVCSP1", "EastingCenter", "1,5");
  WriteIniValue(file, "DVCSP1", "NorthingCenter", "-20");
  std::string e, n, z, emptied;
  Open([&] {
    e = Dvcs().txtEastingCenter.Text();
    n = Dvcs().txtNorthingCenter.Text();
    z = Dvcs().txtElevationCenter.Text();
    Dvcs().txtEastingCenter.SetText(" 2.25 ");
    Dvcs().txtNorthingCenter.SetText("   ");
    emptied = Dvcs().txtNorthingCenter.Text();
    Dvcs().txtElevationCenter.SetText("7");
    Dvcs().cmdOK.click();
  });
  EXPECT_EQ(e, "1.5");
  EXPECT_EQ(n, "-20");
  EXPECT_EQ(z, "0");
  EXPECT_EQ(emptied, "0");
  EXPECT_FALSE(Dvcs().IsLoaded());
  EXPECT_EQ(Stored("EastingCenter"), "2.25");
  EXPECT_EQ(Stored("NorthingCenter"), "0");
  EXPECT_EQ(Stored("ElevationCenter"), "7");
  // The per-user options file is not touched.
  EXPECT_EQ(Option("DVCSP1", "EastingCenter"), "<none>");
}

TEST_F(DvcsTest, AWrongNumberIsReportedAndNothingIsWritten) {
  WriteIniValue(file, "DVCSP1", "EastingCenter", "3");
  bool stillUp = false;
  std::string easting;
  Open([&] {
    Dvcs().txtEastingCenter.SetText(" 4 ");
    Dvcs().txtNorthingCenter.SetText("north");
    boxes.clear();
    Dvcs().cmdOK.click();
    stillUp = Dvcs().isVisible();
    easting = Dvcs().txtEastingCenter.Text();
    Dvcs().cmdCancel.click();
  });
  EXPECT_TRUE(stillUp);
  EXPECT_EQ(easting, "4");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "Northing: 'north' is not correct");
  EXPECT_EQ(boxes[0].style & 48, 48);
  EXPECT_EQ(Stored("EastingCenter"), "3");
  EXPECT_EQ(Stored("NorthingCenter"), "<none>");
}

TEST_F(DvcsTest, LabelsNameTheMasterUnitWhenTheWorkingDatabaseHasIt) {
  // No working database: the failure is shown, the labels keep their texts, the values still come.
  WriteIniValue(file, "DVCSP1", "ElevationCenter", "12");
  std::string label, elevation;
  Open([&] {
    label = Dvcs().UniLabel1.Caption();
    elevation = Dvcs().txtElevationCenter.Text();
  });
  EXPECT_EQ(label, "Easting (Master):");
  EXPECT_EQ(elevation, "12");
  EXPECT_EQ(boxes.size(), 1u);

  const sfs::path db = qm::test::MakeScratchDir("work") / "work.mdb";
  {
    ado::Catalog cat;
    cat.Create("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db.string() + ";");
    cat.ActiveConnection()->Execute("CREATE TABLE dgn_settings (master_units TEXT(10))");
    cat.ActiveConnection()->Execute("INSERT INTO dgn_settings VALUES ('M')");
    cat.ActiveConnection()->Close();
  }
  GetWorkingMDBConn()->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db.string() + ";");
  std::string labels;
  Open([&] {
    labels = Dvcs().UniLabel1.Caption() + "|" + Dvcs().UniLabel2.Caption() + "|" + Dvcs().UniLabel3.Caption();
  });
  EXPECT_EQ(labels, "Easting (m)|Northing (m)|Elevation (m)");
  EXPECT_EQ(Stored("ElevationCenter"), "12");
}

}  // namespace
