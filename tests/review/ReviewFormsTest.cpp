// The review configuration's windows without a project: the session builder's refusal, the
// wizard on an existing configuration and the design-volume dialog.
#include <filesystem>
#include <string>

#include "clashstore/ProjectSettings.h"
#include "clashstore/OpenProject.h"
#include "core/INIFileModule.h"
#include "core/RegistryModule.h"
#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ui/FormRegistry.h"
#include "review/ReviewForms.h"
#include "review/ReviewSession.h"
#include "review/frmDRVWizard0.h"
#include "review/frmDVCS.h"
#include "review/modDRVWizard.h"
#include "tests/review/WizardSteps.h"
#include "tests/review/DialogFixture.h"
#include "tests/support/Raised.h"
#include "tests/support/ModalDialogs.h"

using namespace qm;

namespace {

namespace sfs = std::filesystem;

// Adds the registered review windows and short ways to reach them. The wizard's windows are modal,
// so a test scripts its steps first, then calls Show, and checks the results once Show has
// returned.
class ReviewFormsTest : public qm::test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    RegisterReviewForms();
  }
  // These look the window up by name at each call and also work once it is closed: tests ask
  // IsLoaded() through them afterwards.
  static frmDRVWizard0& Wizard() { return ui::FormObjectAs<frmDRVWizard0>("frmDRVWizard0"); }
  static frmDRVWizard1& Path() { return ui::FormObjectAs<frmDRVWizard1>("frmDRVWizard1"); }
  static frmDRVWizard4& Last() { return ui::FormObjectAs<frmDRVWizard4>("frmDRVWizard4"); }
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
};

TEST_F(ReviewFormsTest, SessionGenerationIsRefusedWithAClearError) {
  Error e = qm::test::Failure([] { DesignReviewSessionAutoCreate(); });
  EXPECT_EQ(e.Number(), 1);
  EXPECT_EQ(e.Source(), "DesignReviewSessionAutoCreate");
  EXPECT_NE(e.Description().find("not available"), std::string::npos);
}

TEST_F(ReviewFormsTest, TheWizardStoresAnExistingFileForTheProjectAndCancelStoresNothing) {
  // The project number becomes part of the section name: "P1" gives "OptionsP1", while without a
  // project the section is "OptionsNO_PROJECT".
  SetProjectInfo({"P1", "Plant", ""});
  WriteIniValue(GetUserIniFile(), "OptionsP1", "DRIFile", "C:\\old\\old.dri");
  const std::string dri = ExistingDri();
  std::string shown, title0, title1, title4;
  // Each flag starts as the opposite of what is expected below, so a step that did not run fails
  // the test.
  bool createNewEnabled = true, useExisting = false, backVisible = true;
  ui::CommonDialogRequest asked;
  // Stands in for the file dialog: keeps the request for the checks below and answers as if `dri`
  // had been picked.
  ui::SetCommonDialogHandler([&](const ui::CommonDialogRequest& r) {
    asked = r;
    return ui::CommonDialogAnswer{true, dri, 1, 0};
  });
  {
    // The script has to exist before Show, which returns only when the wizard is closed. Its block
    // ends it before the next script is made.
    qm::test::ModalScript script({{"frmDRVWizard0",
                                   [&](ui::Form&) {
                                     title0 = Wizard().UniCaption1.Caption();
                                     createNewEnabled = Wizard().optCreateNew.isEnabled();
                                     useExisting = Wizard().optUseExisting.Value();
                                     Wizard().cmdNext.click();
                                   }},
                                  {"frmDRVWizard1",
                                   [&](ui::Form&) {
                                     shown = Path().txtDRIFile.Text();
                                     title1 = Path().UniCaption1.Caption();
                                     backVisible = Path().cmdBack.isVisible();
                                     // The picked file replaces the old path in the box. This has
                                     // to come before Next, which refuses a path that does not
                                     // exist.
                                     Path().cmdSelectFile.click();
                                     Path().cmdNext.click();
                                   },
                                   qm::test::PathPageReady},
                                  {"frmDRVWizard4", [&](ui::Form& f) {
                                     title4 = f.Caption();
                                     Last().cmdNext.click();
                                   }}});
    Wizard().Show(true, nullptr);
    EXPECT_EQ(script.Done(), 3u);
  }
  EXPECT_EQ(title0, "Design Review Configuration Wizard [Step 1]");
  EXPECT_FALSE(createNewEnabled);  // no project schema
  EXPECT_TRUE(useExisting);
  EXPECT_EQ(shown, "C:\\old\\old.dri");
  EXPECT_EQ(title1, "Design Review Configuration Wizard [Step 2]");
  EXPECT_FALSE(backVisible);
  EXPECT_EQ(title4, "Design Review Configuration Wizard");
  EXPECT_EQ(asked.kind, ui::DialogKind::Open);
  EXPECT_EQ(asked.filter, "SmartPlant Review interface files (*.dri;*.vue)|*.dri;*.vue");
  EXPECT_EQ(asked.flags, 0x81802);
  // The dialog starts in the folder of the stored path, trailing backslash included, and gets no
  // file name.
  EXPECT_EQ(asked.initDir, "C:\\old\\");
  EXPECT_EQ(asked.fileName, "");
  for (const char* page : {"frmDRVWizard0", "frmDRVWizard1", "frmDRVWizard4"})
    EXPECT_FALSE(ui::FormObject(page).IsLoaded()) << page;
  // Storing happens on the last page's button; the third walk below reaches that page, closes it
  // and changes nothing.
  EXPECT_EQ(Option("OptionsP1", "DRIFile"), dri);
  EXPECT_TRUE(boxes.empty());

  // Cancel on the first page, Cancel on the path page and the last page's close box store nothing.
  const auto edit = [](ui::Form&) { Path().txtDRIFile.SetText(" C:\\other.dri"); };
  const auto next0 = [](ui::Form&) { Wizard().cmdNext.click(); };
  // The third walk leaves the path as filled in. That is the `dri` stored above, which exists, so
  // Next goes on to the last page.
  std::vector<std::vector<qm::test::ModalStep>> walks{
      {{"frmDRVWizard0", [](ui::Form&) { Wizard().cmdCancel.click(); }}},
      {{"frmDRVWizard0", next0},
       {"frmDRVWizard1",
        [&](ui::Form& f) {
          edit(f);
          Path().cmdCancel.click();
        },
        qm::test::PathPageReady}},
      {{"frmDRVWizard0", next0},
       {"frmDRVWizard1", [](ui::Form&) { Path().cmdNext.click(); }, qm::test::PathPageReady},
       {"frmDRVWizard4", [](ui::Form& f) { f.close(); }}}};
  for (auto& walk : walks) {
    // Counted first, because the move on the next line leaves `walk` without its steps.
    const size_t steps = walk.size();
    qm::test::ModalScript script(std::move(walk));
    Wizard().Show(true, nullptr);
    EXPECT_EQ(script.Done(), steps);
    // rfind(prefix, 0) gives 0 only for a name that begins with the prefix, so this demands that
    // no wizard page is still loaded.
    for (ui::Form* f : ui::Forms()) EXPECT_NE(f->Name().rfind("frmDRVWizard", 0), 0u) << f->Name();
  }
  EXPECT_EQ(Option("OptionsP1", "DRIFile"), dri);
  EXPECT_EQ(Option("OptionsNO_PROJECT", "DRIFile"), "<none>");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReviewFormsTest, TheWizardRefusesABlankPathAMissingFileAndAReadOnlyOptionsFile) {
  bool stillUp = false;
  // Builds a walk that tries `text` on the path page, notes whether the page stayed open and then
  // cancels. Without the Cancel a refused page would stay up and Show would not return. `text` is
  // captured by value because the step runs after this lambda has returned.
  const auto tryPath = [&](const std::string& text) {
    return std::vector<qm::test::ModalStep>{{"frmDRVWizard0", [](ui::Form&) { Wizard().cmdNext.click(); }},
                                            {"frmDRVWizard1",
                                             [&, text](ui::Form&) {
                                               // "<as filled>" is a marker, not a path: the box
                                               // keeps what the page put there, which is nothing as
                                               // no option is stored.
                                               if (text != "<as filled>") Path().txtDRIFile.SetText(text);
                                               Path().cmdNext.click();
                                               stillUp = Path().isVisible();
                                               Path().cmdCancel.click();
                                             },
                                             qm::test::PathPageReady}};
  };
  // A blank option leaves the box empty.
  for (const std::string& text : {std::string("<as filled>"), std::string("  C:\\nowhere\\x.dri ")}) {
    qm::test::ModalScript script(tryPath(text));
    Wizard().Show(true, nullptr);
    EXPECT_EQ(script.Done(), 2u);
    EXPECT_TRUE(stillUp);
  }
  // One box for each refusal. ASSERT stops the test here, since the next lines index into the
  // list.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].prompt, "Design Review configurations file not defined");
  // The message quotes the text as typed, outer blanks included.
  EXPECT_EQ(boxes[1].prompt, "Design Review configurations file: '  C:\\nowhere\\x.dri ' not existing");
  EXPECT_EQ(boxes[1].style & 48, 48);
  EXPECT_EQ(Option("OptionsNO_PROJECT", "DRIFile"), "<none>");

  // A ".vue" file passes; a read-only options file keeps the last page open.
  const sfs::path vue = qm::test::MakeScratchDir("vue") / "plant.vue";
  qm::test::WriteFile(vue, "vue");
  MakeOptionsReadOnly();
  std::vector<qm::test::ModalStep> steps = qm::test::ExistingFileSteps(fs::ToWindowsPath(vue));
  // The stock last step only clicks the button. Here the write fails and the page stays up, so the
  // replacement notes that and closes the page itself to let Show return.
  steps.back().act = [&](ui::Form& f) {
    Last().cmdNext.click();
    stillUp = f.isVisible();
    f.close();
  };
  {
    qm::test::ModalScript script(std::move(steps));
    Wizard().Show(true, nullptr);
    EXPECT_EQ(script.Done(), 3u);
  }
  EXPECT_TRUE(stillUp);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].prompt, "File '" + GetUserIniFile() + "': write permission denied");
  EXPECT_EQ(Option("OptionsNO_PROJECT", "DRIFile"), "<none>");

  // With the right given back the same walk succeeds, which shows that the permission alone caused
  // the refusal.
  std::filesystem::permissions(fs::ToHostPath(GetUserIniFile()), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  qm::test::ModalScript script(qm::test::ExistingFileSteps(fs::ToWindowsPath(vue)));
  Wizard().Show(true, nullptr);
  EXPECT_EQ(script.Done(), 3u);
  EXPECT_EQ(Option("OptionsNO_PROJECT", "DRIFile"), fs::ToWindowsPath(vue));
}

TEST(ReviewFormsWizardRules, DefaultPathAndPathChecks) {
  // The last folder is swapped for DRV and the file is named after the project, with or without a
  // trailing backslash: "P:\pds\plant7" gives "P:\pds\DRV\PLANT7.dri".
  for (const char* dir : {"P:\\pds\\plant7\\", "P:\\pds\\plant7"})
    EXPECT_EQ(DefaultDRIFile(dir, "PLANT7", "C:\\Temp\\"), "P:\\pds\\DRV\\PLANT7.dri") << dir;
  // Without a project folder the third argument is used, and a backslash is added where it lacks
  // one.
  EXPECT_EQ(DefaultDRIFile("", "PLANT7", "C:\\Temp"), "C:\\Temp\\PLANT7.dri");
  // The leading blank is dropped, the one inside the folder name stays. A bare file name has no
  // folder and gives an empty string.
  EXPECT_EQ(DRIFileFolder(" C:\\a b\\x.dri"), "C:\\a b\\");
  EXPECT_EQ(DRIFileFolder("x.dri"), "");

  Error e = qm::test::Failure([] { CheckDRIFile("plant.dri", false); });
  EXPECT_EQ(e.Description(), "Directory name not defined");
  // A missing folder is made.
  const sfs::path root = qm::test::MakeScratchDir("made");
  const std::string made = fs::ToWindowsPath(root) + "\\a\\b\\x.dri";
  // With false the file itself may be missing; both folder levels, a and b, are created on the
  // way.
  CheckDRIFile(made, false);
  EXPECT_TRUE(sfs::is_directory(root / "a" / "b"));
  // With true the file must exist. The folder is there by now, so the missing file is what fails.
  e = qm::test::Failure([&] { CheckDRIFile(made, true); });
  EXPECT_EQ(e.Description(), MessageTemplate("Design Review configurations file: '%0%' not existing", {made}));
  // An existing file in a folder without write permission is refused too.
  qm::test::WriteFile(root / "a" / "b" / "x.dri", "x");
  sfs::permissions(root / "a" / "b", sfs::perms::owner_write, sfs::perm_options::remove);
  e = qm::test::Failure([&] { CheckDRIFile(made, true); });
  // Given back before the result is checked, so the folder is writable again whichever way the
  // check goes.
  sfs::permissions(root / "a" / "b", sfs::perms::owner_write, sfs::perm_options::add);
  EXPECT_EQ(e.Description(),
            MessageTemplate("Directory '%0%': write permission denied", {fs::ToWindowsPath(root) + "\\a\\b\\"}));
}

// Runs the design-volume dialog on an options file of its own. With project P1 the values live in
// section "DVCSP1" of that file.
class DvcsTest : public ReviewFormsTest {
 protected:
  void SetUp() override {
    ReviewFormsTest::SetUp();
    file = fs::ToWindowsPath(qm::test::MakeScratchDir("opts") / "work.ini");
    // Must follow the base SetUp, which clears the project.
    SetProjectInfo({"P1", "Plant", ""});
  }
  void TearDown() override {
    // Tested for null first, as a connection need not have been made; one that is not open is left
    // alone.
    if (WorkingMDBConn() && WorkingMDBConn()->State() == ado::adStateOpen) WorkingMDBConn()->Close();
    ForgetDGNSettings();
    ReviewFormsTest::TearDown();
  }
  // Shows the dialog and runs `act` once its timer has filled it; a dialog still up is then closed.
  int Open(const std::function<void()>& act) {
    // An interval of 0 is the sign that the timer has done its work. Acting earlier would read
    // boxes that are not filled yet.
    qm::test::ModalScript script({{"frmDVCS",
                                   [act](ui::Form& f) {
                                     act();
                                     if (f.isVisible()) f.close();
                                   },
                                   [](ui::Form&) { return Dvcs().Timer1.Interval() == 0; }}});
    Dvcs().ShowMe(file);
    return static_cast<int>(script.Done());
  }
  std::string Stored(const char* key) { return Option("DVCSP1", key, file); }
  std::string file;
};

TEST_F(DvcsTest, ShowsTheStoredCentreAndStoresTrimmedValuesWithBlanksAsZero) {
  // A stored decimal comma is shown with a point, "1,5" as "1.5", and the elevation, which is not
  // stored, is shown as "0".
  WriteIniValue(file, "DVCSP1", "EastingCenter", "1,5");
  WriteIniValue(file, "DVCSP1", "NorthingCenter", "-20");
  std::string e, n, z, emptied;
  Open([&] {
    e = Dvcs().txtEastingCenter.Text();
    n = Dvcs().txtNorthingCenter.Text();
    z = Dvcs().txtElevationCenter.Text();
    Dvcs().txtEastingCenter.SetText(" 2.25 ");
    Dvcs().txtNorthingCenter.SetText("   ");
    // Read before OK is clicked: the blank text has already turned into "0" in the box.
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
    // Opening without a working database already reported one box. Dropping it leaves just what OK
    // reports.
    boxes.clear();
    Dvcs().cmdOK.click();
    stillUp = Dvcs().isVisible();
    // The easting was trimmed in its box, although the wrong northing stopped the store.
    easting = Dvcs().txtEastingCenter.Text();
    Dvcs().cmdCancel.click();
  });
  EXPECT_TRUE(stillUp);
  EXPECT_EQ(easting, "4");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "Northing: 'north' is not correct");
  EXPECT_EQ(boxes[0].style & 48, 48);
  // The valid easting, 4, was not written either: one wrong value holds back all three.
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
    // Closed here so that the working connection below opens the finished database by itself.
    cat.ActiveConnection()->Close();
  }
  GetWorkingMDBConn()->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db.string() + ";");
  std::string labels;
  // The dialog asks for the unit again on this second opening: 'M' from the table now gives "(m)"
  // in place of "(Master)".
  Open([&] {
    labels = Dvcs().UniLabel1.Caption() + "|" + Dvcs().UniLabel2.Caption() + "|" + Dvcs().UniLabel3.Caption();
  });
  EXPECT_EQ(labels, "Easting (m)|Northing (m)|Elevation (m)");
  // Neither opening clicked OK, so the stored value is unchanged.
  EXPECT_EQ(Stored("ElevationCenter"), "12");
}

TEST_F(DvcsTest, UnderADecimalCommaValuesAreShownCheckedAndStoredAsTyped) {
  // Sets the decimal sign of the Windows regional settings, before the dialog opens and formats
  // its values.
  ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, "Control Panel\\International", "sDecimal", ",", ""));
  WriteIniValue(file, "DVCSP1", "EastingCenter", "1.5");
  std::string shown;
  Open([&] {
    shown = Dvcs().txtEastingCenter.Text();
    Dvcs().txtEastingCenter.SetText(" 2,75 ");
    // The point is refused under a decimal comma, so the first OK leaves the dialog up and the
    // second one, with a corrected text, stores and closes it.
    Dvcs().txtNorthingCenter.SetText("1.5");
    Dvcs().cmdOK.click();
    Dvcs().txtNorthingCenter.SetText("-3,5E2");
    Dvcs().cmdOK.click();
  });
  EXPECT_EQ(shown, "1,5");
  ASSERT_EQ(boxes.size(), 2u);  // the master unit, then the dot
  EXPECT_EQ(boxes[1].prompt, "Northing: '1.5' is not correct");
  EXPECT_FALSE(Dvcs().IsLoaded());
  EXPECT_EQ(Stored("EastingCenter"), "2,75");
  EXPECT_EQ(Stored("NorthingCenter"), "-3,5E2");
  EXPECT_DOUBLE_EQ(GetEastingCenter(file), 2.75);
  // The text keeps its comma in the file and is turned into a number on reading: "-3,5E2" is -3.5
  // times 100, so -350.
  EXPECT_DOUBLE_EQ(GetNorthingCenter(file), -350);
}

TEST_F(DvcsTest, AReadOnlyOptionsFileKeepsTheDialogOpenAndCancelWritesNothing) {
  WriteIniValue(file, "DVCSP1", "EastingCenter", "3");
  std::filesystem::permissions(fs::ToHostPath(file), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  bool stillUp = false;
  Open([&] {
    Dvcs().txtEastingCenter.SetText("4");
    Dvcs().cmdOK.click();
    stillUp = Dvcs().isVisible();
  });
  // Writable again before the second opening, so that there Cancel, and not the permission, is
  // what keeps the 3.
  std::filesystem::permissions(fs::ToHostPath(file), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_TRUE(stillUp);
  // The first box reports the missing master unit, the second the refused write.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].prompt, "File '" + file + "': write permission denied");
  EXPECT_EQ(Stored("EastingCenter"), "3");

  Open([&] {
    Dvcs().txtEastingCenter.SetText("5");
    Dvcs().cmdCancel.click();
    // Reused for the second dialog: Cancel has to unload it within the click, before Open would
    // close it.
    stillUp = Dvcs().IsLoaded();
  });
  EXPECT_FALSE(stillUp);
  EXPECT_EQ(Stored("EastingCenter"), "3");
  EXPECT_EQ(Stored("NorthingCenter"), "<none>");
}

// Calls the store without a window. The texts stand in the order easting, northing, elevation and
// are cleaned in place: "  " becomes "0" and " 1e3 " becomes "1e3". The third one fails, and the
// file is not even created.
TEST(DvcsStore, ChecksEveryValueBeforeAnyIsWritten) {
  const std::string file = fs::ToWindowsPath(qm::test::MakeScratchDir("dvcs") / "o.ini");
  std::string texts[3] = {"  ", " 1e3 ", "x y"};
  const Error e = qm::test::Failure([&] { StoreDVCSCenter(file, texts); });
  EXPECT_EQ(e.Description(), MessageTemplate("Elevation: '%0%' is not correct", {"x y"}));
  EXPECT_EQ(texts[0], "0");
  EXPECT_EQ(texts[1], "1e3");
  EXPECT_FALSE(std::filesystem::exists(fs::ToHostPath(file)));
}

}  // namespace
