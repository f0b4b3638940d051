// The options dialog as a window, offscreen: what it shows of an options file, what OK writes and
// refuses, Cancel, the page rules, the handlers of its pages and the two filter pages on the demo
// project.
#include "shell/frmOptions.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <set>

#include "clashstore/ClashQueries.h"
#include "clashstore/ProjectSettings.h"
#include "clashstore/TableNames.h"
#include "core/IdentityModule.h"
#include "core/UserSettings.h"
#include "database/DB_BASE.h"
#include "platform/process/Process.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"
#include "platform/ui/CommonDialog.h"
#include "platform/ui/FormRegistry.h"
#include "review/ReviewForms.h"
#include "review/frmDRVWizard0.h"
#include "review/frmDVCS.h"
#include "shell/ShellForms.h"
#include "tests/review/WizardSteps.h"
#include "tests/shell/OptionsTestSupport.h"
#include "tests/support/DemoEdits.h"

namespace qm {
namespace {

using test::Win;

// Each test drives the real form through its controls and then looks at the files, the message
// boxes collected in boxes and the reload counter.
class OptionsDialog : public test::OptionsFixture {
 protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    RegisterShellForms();
    RegisterReviewForms();
    // The callback holds this fixture's address, so TearDown has to replace it before the object
    // goes.
    SetMainWindowSettingsReload([this] { ++reloads; });
  }
  void TearDown() override {
    // The form goes first, while the handlers it may call are still in place. A test that closed
    // the dialog itself leaves nothing to unload.
    if (ui::FindForm("frmOptions")) ui::FindForm("frmOptions")->Unload();
    SetMainWindowSettingsReload({});
    ui::SetCommonDialogHandler({});
    process::SetShellHandler({});
    OptionsFixture::TearDown();
  }

  // The load is finished only after the form's timer has run, so this pumps events until the timer
  // is off and the working copy has a name. Controls read earlier could still be unfilled. The
  // reference is good until the form is unloaded, which is why the tests call Open again after
  // each OK or Cancel.
  frmOptions& Open() {
    auto& f = ui::FormObjectAs<frmOptions>("frmOptions");
    f.Load();
    f.Show(false);
    EXPECT_TRUE(PumpUntil([&] { return f.Timer1.Interval() == 0 && !f.WorkingIniFile.empty(); }));
    return f;
  }
  static bool IsOpen() { return ui::FindForm("frmOptions") != nullptr; }
  // Options file and config file in one string, so that a single comparison shows whether either
  // was touched.
  std::string Files() { return test::ReadFile(optionsFile) + "\n--\n" + test::ReadFile(configIni); }
  // Whether a working copy of the dialog is left in the run's temporary folder.
  bool CopyLeft() {
    // The iterator throws when the folder does not exist, so the run's temporary folder must be
    // there before this is called.
    for (const auto& e : std::filesystem::directory_iterator(root / "runtmp"))
      if (e.path().extension() == ".ini") return true;
    return false;
  }
  template <class List>  // a list or a combo box
  static std::vector<std::string> Items(List& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.ListCount(); ++i) items.push_back(list.List(i));
    return items;
  }
  // The texts come in list order, so they can be compared directly with a filtered copy of Items.
  static std::vector<std::string> Selected(ui::ListBase& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.ListCount(); ++i)
      if (list.Selected(i)) items.push_back(list.List(i));
    return items;
  }
  std::string Project() { return GetCurrentProjectNo(); }
  // Acts on a modal window of that name as soon as it is shown.
  static void WhenShown(const std::string& name, std::function<void(ui::Form&)> act) {
    // A modal window keeps the click that opens it from returning, so the test cannot act on it in
    // the next statement. The timer has to be started before that click; it fires inside the
    // window's own event loop.
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, name, act] {
      ui::Form* f = ui::FindForm(name);
      if (!f || !f->isVisible()) return;
      // Stopped before the action, because the action may process events itself and would
      // otherwise be entered again. The timer is deleted later since this code runs within its own
      // signal.
      t->stop();
      t->deleteLater();
      act(*f);
    });
    t->start();
  }

  // How often the dialog asked the main window to read its settings again.
  int reloads = 0;
};

TEST_F(OptionsDialog, ShowsTheOptionsFileAndWritesItBackOnOk) {
  LoadDemo();
  // Empty files are enough here, as only their paths are shown and stored.
  const std::filesystem::path exe = root / "ustation.exe", seed = root / "seed.dgn";
  test::WriteFile(exe, "");
  test::WriteFile(seed, "");
  SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Bentley\\MicroStation\\07.01", "PathName", std::string_view(Win(exe)));
  SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Bentley\\MicroStation\\07.01", "Version", std::string_view("07.01.05"));
  const std::string p = Project();
  // Sections ending in the project number hold that project's settings, the others are shared. The
  // file mixes values that differ from the defaults, a key the dialog does not handle (View) and a
  // decimal comma, and leaves many keys out so that their defaults show.
  test::WriteFile(optionsFile, "[Options" + p + "]\r\nShowClashesInSPR=0\r\nDGNSeedFile=" + Win(seed) +
                                   "\r\nCompSeparator=/\r\nView=3\r\n[Options]\r\nMSTNPath=" + Win(exe) +
                                   "\r\nCompBColor=12\r\n[DescrDialog]\r\nChangeClashDescr=0\r\nDescr=general\r\n"
                                   "[AdvancedFilter]\r\nLastUsedFilterColumn=3\r\n[DVCS" +
                                   p + "]\r\nEastingCenter=1,5\r\n[VolumeFilter" + p + "]\r\nNorthingHigh=12,25\r\n");
  // Not the form the dialog writes: "yes" shows as checked and comes back as "1" after OK.
  WriteIniValue(GetConfigIniFile(), "Settings", "AutoLoad", "yes");
  SaveSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", "0");

  frmOptions& f = Open();
  EXPECT_EQ(f.objectName().toStdString(), "frmOptions");
  EXPECT_EQ(f.txtConfigFile.Text(), Win(optionsFile));
  EXPECT_TRUE(f.optMicroStation.Value());
  // The version is put in front for display only; the path is stored without it, as the check
  // after OK shows.
  EXPECT_EQ(f.cmbMSTNPath.Text(), "(07.01.05) " + Win(exe));
  EXPECT_EQ(f.txtDGNSeedFile.Text(), Win(seed));
  EXPECT_TRUE(f.Frame2.Visible() && f.Frame4.Visible());
  EXPECT_FALSE(f.UniFrame8.Visible() || f.UniFrame7.Visible() || f.Frame5.Visible());
  EXPECT_TRUE(f.optAutoGenerateSPRSession.Value());
  EXPECT_EQ(f.chkShowClashDialog.Value(), 1);
  EXPECT_EQ(f.txtDescription_0.Text(), "Approved by Quellmark");
  EXPECT_EQ(f.txtDescription_1.Text(), "Unapproved by Quellmark");
  EXPECT_EQ(f.txtDescription_2.Text(), "general");
  // "Never change" checked greys and clears what depends on it.
  EXPECT_EQ(f.chkNeverChangeDescr.Value(), 1);
  EXPECT_EQ(f.chkAddUserID.Value(), 0);
  EXPECT_FALSE(f.chkAddUserID.Enabled());
  EXPECT_FALSE(f.txtDescription_0.Enabled());
  // The comma in "1,5" is read as a decimal sign although this test sets no regional one; the two
  // centres absent from the file are 0.
  EXPECT_EQ(f.DVCSCenter, (std::array<double, 3>{1.5, 0, 0}));
  EXPECT_EQ(f.txtNorthingHigh.Text(), "12.25");
  EXPECT_EQ(f.txtEastingLow.Text(), "");
  EXPECT_EQ(Items(f.lstFilterCols), (std::vector<std::string>{"Discipline", "Area", "Model", "Model status",
                                                              "Component", "SiteID", "Clash type"}));
  EXPECT_EQ(f.lstFilterCols.ListIndex(), 3);
  EXPECT_EQ(f.CurrentFilterColumn, 3);
  EXPECT_EQ(f.txtSeparator.Text(), "/");
  EXPECT_EQ(f.chkSetFilterAutomaticaly.Value(), 1);
  EXPECT_EQ(f.chkShowFilterDialog.Value(), 1);
  EXPECT_EQ(f.chkAllowOpenLockedProject.Value(), 0);
  // The first colour is the default, since the file names only CompBColor.
  EXPECT_EQ(f.picComp_0.BackColor(), 255);
  EXPECT_EQ(f.picComp_1.BackColor(), 12);
  EXPECT_EQ(f.chkAutoReload.Value(), 1);
  EXPECT_EQ(f.chkLoadTipsAtStartup.Value(), 0);
  EXPECT_EQ(f.cmbArea.ListCount(), 4);  // the blank entry and three areas
  EXPECT_EQ(f.cmbArea.ListIndex(), -1);
  // Filling the controls raises their change events too, but must not count as an edit of the
  // filter; otherwise an OK without changes would reload the grid.
  EXPECT_FALSE(f.FilterChanged);
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(boxes.empty()) << boxes.front();

  f.cmdOK.click();
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(reloads, 0);  // nothing that shapes the grid changed
  EXPECT_EQ(Ini("Options" + p, "ShowClashesInSPR"), "0");
  EXPECT_EQ(Ini("Options", "MSTNPath"), Win(exe));
  EXPECT_EQ(Ini("Options" + p, "View"), "3");  // not the dialog's
  EXPECT_EQ(Ini("DescrDialog", "ChangeClashDescr"), "0");
  EXPECT_EQ(Ini("DescrDialog", "AddUserID"), "0");
  EXPECT_EQ(Ini("DescrDialog", "ApprovedDescr"), "Approved by Quellmark");
  // Numbers are written back with a point, whatever sign they were read with: "1,5" becomes "1.5"
  // and "12,25" becomes "12.25".
  EXPECT_EQ(Ini("DVCS" + p, "EastingCenter"), "1.5");
  EXPECT_EQ(Ini("VolumeFilter" + p, "NorthingHigh"), "12.25");
  // "<missing>" stands for a key that is not in the file, as opposed to one stored with an empty
  // value.
  EXPECT_EQ(Ini("VolumeFilter" + p, "Area"), "<missing>");
  EXPECT_EQ(Ini("AdvancedFilter", "LastUsedFilterColumn"), "3");
  // OK also writes values that came from the defaults, so the file is complete afterwards.
  EXPECT_EQ(Ini("Options", "CompAColor"), "255");
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Settings", "AutoLoad", ""), "1");
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Approve", "UserConfigFile", ""), Win(optionsFile));
  EXPECT_EQ(GetSetting(kSettingsAppName, "Options", "ShowTipsAtStartup", ""), "0");
  EXPECT_FALSE(CopyLeft());
}

// Each wrong entry is made alone, refused and taken back. Exactly one message per OK shows that
// the check reports the entry made and nothing else.
TEST_F(OptionsDialog, AFailingCheckKeepsTheDialogOpenAndWritesNothing) {
  LoadDemo();
  frmOptions& f = Open();
  const std::string before = Files();
  // One wrong entry: how to make it, how to take it back and the message it must give. The undo
  // has to restore a page that passes, or the next case would meet this one's error.
  struct Case {
    std::function<void()> edit, undo;
    std::string message;
  };
  const std::string missing = Win(root / "none.ini");
  // The closures hold the form by reference, which works because a refused OK leaves the same
  // window open through all cases.
  const std::vector<Case> cases = {
      {[&] { f.txtEastingLow.SetText("abc"); }, [&] { f.txtEastingLow.SetText(""); },
       "Easting low: 'abc' is not correct"},
      {[&] { f.txtPDSReportFile.SetText("C:\\r.txt"); }, [&] { f.txtPDSReportFile.SetText(""); },
       "PDS report file 'C:\\r.txt' not exists"},
      {[&] { f.optUseExistingSPRSession.click(); }, [&] { f.optAutoGenerateSPRSession.click(); },
       "SmartPlant Review configuration file not defined"},
      {[&] { f.optMicroStation.click(), f.cmbMSTNPath.setEditText(""); }, [&] { f.optSPR.click(); },
       "MicroStation execution file not defined"},
  };
  for (const Case& c : cases) {
    // Emptied before the edit, so a message raised by the edit itself would be counted as well.
    boxes.clear();
    c.edit();
    f.cmdOK.click();
    EXPECT_TRUE(IsOpen()) << c.message;
    ASSERT_EQ(boxes.size(), 1u) << c.message;
    EXPECT_EQ(boxes[0], c.message);
    EXPECT_EQ(Files(), before) << c.message;
    c.undo();
  }
  // A blank file name writes nothing either; the reload of another file is refused with its error.
  boxes.clear();
  // Changing the name loads the file at once, so the first message comes before OK is pressed; OK
  // then refuses the same name with a text of its own.
  f.txtConfigFile.SetText(missing);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().find("not exists"), std::string::npos);
  boxes.clear();
  f.cmdOK.click();
  EXPECT_EQ(boxes, std::vector<std::string>{"User config file '" + missing + "' not exists"});
  // Without write permission on the config file OK must stop before it writes the options file
  // too, which the comparison of both files at the end confirms. The permission is given back
  // before that.
  chmod(configIni.c_str(), 0444);
  boxes.clear();
  f.txtConfigFile.SetText(Win(optionsFile));
  boxes.clear();
  f.cmdOK.click();
  EXPECT_EQ(boxes, std::vector<std::string>{"File '" + GetConfigIniFile() + "': write permission denied"});
  chmod(configIni.c_str(), 0644);
  EXPECT_TRUE(IsOpen());
  EXPECT_EQ(Files(), before);
}

// The viewer frames on show on the General page, in a fixed order.
std::string ViewerFrames(frmOptions& f) {
  // Each visible frame adds its name and a blank, so expected texts end in a blank: "UniFrame8
  // UniFrame7 ".
  std::string s;
  for (ui::Control* c :
       std::initializer_list<ui::Control*>{&f.Frame2, &f.Frame4, &f.UniFrame8, &f.UniFrame7, &f.Frame5})
    if (c->Visible()) s += c->Name() + " ";
  return s;
}

// A user without an options file is the normal first start, so the missing file raises no message
// here, unlike a missing file that was named by hand.
TEST_F(OptionsDialog, ANewUsersOptionsFileNotYetWrittenOpensWithTheDefaultsAndOkWritesIt) {
  LoadDemo();
  SetUserIniFile("");  // nothing chosen: the program names the file
  const std::string file = GetUserIniFile();
  // The program's file names are not host paths, so calls to the file system need the converted
  // one, while the settings functions take the name as it is.
  const std::filesystem::path host = fs::ToHostPath(file);
  ASSERT_FALSE(std::filesystem::exists(host));

  frmOptions& f = Open();
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(f.txtConfigFile.Text(), file);
  EXPECT_TRUE(f.optSPR.Value());
  EXPECT_TRUE(f.optAutoGenerateSPRSession.Value());
  EXPECT_EQ(ViewerFrames(f), "UniFrame8 UniFrame7 ");
  EXPECT_EQ(f.txtDescription_0.Text(), "Approved by Quellmark");
  EXPECT_EQ(f.chkSetFilterAutomaticaly.Value(), 1);
  EXPECT_EQ(f.picComp_1.BackColor(), 65280);
  EXPECT_EQ(f.lstFilterCols.ListIndex(), 0);
  f.cmdCancel.click();
  EXPECT_FALSE(std::filesystem::exists(host));  // Cancel writes nothing
  EXPECT_FALSE(CopyLeft());

  // OK writes it, also when its folder went meanwhile.
  frmOptions& g = Open();
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  // Taken away while the dialog is open, so OK has to create the folder again before it can write.
  std::filesystem::remove_all(host.parent_path());
  // One value is changed, so the file must hold both a default (ShowClashesInSPR is 1) and an edit
  // (ShowClashDialog is 0).
  g.chkShowClashDialog.SetValue(0);
  g.cmdOK.click();
  EXPECT_FALSE(IsOpen()) << (boxes.empty() ? "" : boxes.back());
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(GetIniValue(file, "Options" + Project(), "ShowClashesInSPR", "<missing>"), "1");
  EXPECT_EQ(GetIniValue(file, "Options" + Project(), "ShowClashDialog", "<missing>"), "0");
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Approve", "UserConfigFile", ""), file);
  EXPECT_EQ(GetUserIniFile(), file);
}

// Here the name was given by somebody, so its absence is an error: one message on loading, and OK
// refuses to create the file under that name.
TEST_F(OptionsDialog, ANamedOptionsFileThatIsGoneIsReportedOnLoadAndRefusedOnOk) {
  LoadDemo();
  const std::filesystem::path gone = root / "gone" / "mine.ini";
  std::filesystem::create_directories(gone.parent_path());
  SetUserIniFile(Win(gone));  // as /Config or the stored UserConfigFile name it
  const std::string before = test::ReadFile(configIni);
  std::string framesBehind;  // what the page shows behind the message
  // Takes the place of the fixture's handler and so has to fill boxes itself. It runs while the
  // load is waiting for an answer, which is the only moment to see what the page shows behind the
  // message.
  ui::SetMessageBoxHandler([&](const ui::MessageBoxRequest& r) {
    boxes.push_back(r.prompt);
    framesBehind = ViewerFrames(ui::FormObjectAs<frmOptions>("frmOptions"));
    return 1;
  });

  frmOptions& f = Open();
  EXPECT_EQ(boxes, std::vector<std::string>{"File '" + Win(gone) + "' not exists"});
  // One viewer, behind the message and after it: the review viewer, the load having chosen none.
  EXPECT_TRUE(f.optSPR.Value());
  EXPECT_FALSE(f.optMicroStation.Value());
  // The load stopped before it chose a session kind, so the frame for an existing session shows
  // instead of UniFrame7, which goes with the generated one.
  EXPECT_EQ(framesBehind, "UniFrame8 Frame5 ");
  EXPECT_EQ(ViewerFrames(f), "UniFrame8 Frame5 ");

  boxes.clear();
  f.cmdOK.click();
  EXPECT_TRUE(IsOpen());
  EXPECT_EQ(boxes, std::vector<std::string>{"User config file '" + Win(gone) + "' not exists"});
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_EQ(test::ReadFile(configIni), before);

  // The program's own file, typed before anything wrote it, loads as an empty options file.
  SetUserIniFile("");
  boxes.clear();
  f.txtConfigFile.SetText(GetUserIniFile());
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_TRUE(f.optAutoGenerateSPRSession.Value());
  EXPECT_EQ(ViewerFrames(f), "UniFrame8 UniFrame7 ");
}

// The dialog works on a copy of the options file. A source that is read-only must not make that
// copy unusable for the next file, nor leave any of its values behind in it.
TEST_F(OptionsDialog, AReadOnlyOptionsFileNamedBeforeLeavesTheNextOneToLoadAndOkToWriteTheOwnFile) {
  LoadDemo();
  const std::string p = Project();
  // A team's shared file the user may only read.
  const std::filesystem::path team = root / "team" / "team.ini", other = root / "other.ini";
  std::filesystem::create_directories(team.parent_path());
  // The word "team" appears in a value and in a key of this file only, so one search of the
  // written file at the end finds anything carried over.
  test::WriteFile(team, "[Options" + p + "]\r\nShowClashDialog=0\r\n[DescrDialog]\r\nDescr=team\r\n"
                        "[AdvancedFilterModel]\r\nteamonly=0\r\n");
  ::chmod(team.c_str(), 0444);
  test::WriteFile(other, "[DescrDialog]\r\nDescr=other\r\n");
  SetUserIniFile(Win(team));
  frmOptions& f = Open();
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_EQ(f.chkShowClashDialog.Value(), 0);
  ASSERT_EQ(f.txtDescription_2.Text(), "team");

  // Any other file loads after it.
  f.txtConfigFile.SetText(Win(other));
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(f.txtDescription_2.Text(), "other");

  // So does the program's own file nothing has written: the defaults, without a message.
  f.txtConfigFile.SetText(Win(team));
  SetUserIniFile("");
  const std::string own = GetUserIniFile();
  ASSERT_FALSE(std::filesystem::exists(fs::ToHostPath(own)));
  f.txtConfigFile.SetText(own);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  // The shared file had 0 here, so the 1 shows that the default was set anew and not left from the
  // load before.
  EXPECT_EQ(f.chkShowClashDialog.Value(), 1);
  EXPECT_EQ(f.txtDescription_2.Text(), "");

  f.cmdOK.click();
  EXPECT_FALSE(IsOpen()) << (boxes.empty() ? "" : boxes.back());
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  const std::string written = test::ReadFile(fs::ToHostPath(own));
  EXPECT_EQ(GetIniValue(own, "Options" + p, "ShowClashDialog", "<missing>"), "1");
  // Looks through the raw text, since a leftover section would not show up in a query for known
  // keys.
  EXPECT_EQ(written.find("team"), std::string::npos) << written;
  EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Approve", "UserConfigFile", ""), own);
  ::chmod(team.c_str(), 0644);
}

// Everything a control of the dialog holds that its load does not necessarily set again.
std::string ControlState(frmOptions& f) {
  std::string s;
  // Name and index together identify a control, because the members of a control array share one
  // name. Each cast that fits adds what only that kind of control holds.
  for (ui::Control* c : f.Controls()) {
    s += c->Name() + "(" + std::to_string(c->Index()) + ") caption=" + c->Caption() + " text=" + c->Text() +
         " enabled=" + std::to_string(c->Enabled()) + " visible=" + std::to_string(c->Visible()) + " tag=" + c->Tag();
    if (auto* k = dynamic_cast<ui::CheckBase*>(c)) s += " value=" + std::to_string(k->Value());
    if (auto* o = dynamic_cast<ui::OptionBase*>(c)) s += " value=" + std::to_string(o->Value());
    // A selected entry is marked with a star, for example "[Area*]", so the entries and their
    // selection are compared in one go.
    if (auto* l = dynamic_cast<ui::ListBase*>(c))
      for (int i = 0; i < l->ListCount(); ++i) s += " [" + l->List(i) + (l->Selected(i) ? "*]" : "]");
    if (auto* b = dynamic_cast<ui::ComboBase*>(c))
      for (int i = 0; i < b->ListCount(); ++i) s += " [" + b->List(i) + "]";
    if (auto* p = dynamic_cast<ui::PictureBox*>(c)) s += " back=" + std::to_string(p->BackColor());
    s += "\n";
  }
  s += "browse folder=" + f.Dialog.InitDir + "\n";  // the other properties are set before each use
  s += "tab=" + std::to_string(f.tbsOptions.SelectedIndex()) + " column=" + std::to_string(f.CurrentFilterColumn) +
       " changed=" + std::to_string(f.FilterChanged) + " areas=" + std::to_string(f.InterferenceAreas.size()) + "\n";
  return s;
}

// Values that a load sets would hide what was left over from an earlier showing. Both snapshots
// are therefore taken after a load that stops at a missing file, so anything the previous showing
// left in a control stays visible as a difference.
TEST_F(OptionsDialog, OpenedAgainItStartsAsANewWindowDoes) {
  LoadDemo();
  // A load that stops at once shows what the window itself starts with.
  const std::string gone = Win(root / "gone.ini");
  SetUserIniFile(gone);
  // The snapshot is plain text and outlives the window that is unloaded next.
  const std::string fresh = ControlState(Open());
  ui::FindForm("frmOptions")->Unload();

  // A showing that uses every page, then Cancel.
  SetUserIniFile(Win(optionsFile));
  test::WriteFile(root / "reports" / "r.txt", "");
  std::vector<ui::CommonDialogRequest> asked;
  // One answer serves both kinds of dialog: the file chooser takes the path and the colour chooser
  // the number.
  ui::SetCommonDialogHandler([&](const ui::CommonDialogRequest& r) {
    asked.push_back(r);
    return ui::CommonDialogAnswer{true, Win(root / "reports" / "r.txt"), 1, 0x123456};
  });
  frmOptions& f = Open();
  f.txtPDSReportFile.SetText(Win(root / "reports" / "old.txt"));
  f.cmdSelect_5.click();
  f.picComp_Click(0);
  f.optMicroStation.click();
  f.cmbMSTNPath.setEditText("C:\\typed\\ustation.exe");
  f.txtDGNSeedFile.SetText("C:\\typed\\seed.dgn");
  f.chkNeverChangeDescr.click();
  // Selecting a page runs its rules, which change captions and enabled states, so every one of
  // these pages is visited before Cancel.
  for (int tab = 2; tab <= 5; ++tab) f.tbsOptions.SetSelectedIndex(tab);
  f.cmbArea.SetListIndex(1);
  f.txtValue.SetText("x");
  f.chkSetFilterAutomaticaly.click();
  f.cmdCancel.click();
  ASSERT_FALSE(IsOpen());

  SetUserIniFile(gone);
  EXPECT_EQ(ControlState(Open()), fresh);

  // Without a project the Volume Filter page's rules stop before its coordinate captions, which
  // then must not show the numbers of the project shown before.
  ui::FindForm("frmOptions")->Unload();
  // Lets the project go, so the next showing has no clash range to put in the captions.
  FreeClashes();
  frmOptions& g = Open();
  boxes.clear();
  g.tbsOptions.SetSelectedIndex(3);
  EXPECT_FALSE(boxes.empty());
  // The plain caption, without the bracketed number and unit that a loaded project adds.
  EXPECT_EQ(g.fEastingLow.Caption(), "Easting low:");
}

// The edits touch the working copy as well as the controls, so both ways out have to drop the copy
// and not only close the window.
TEST_F(OptionsDialog, CancelAndTheCloseBoxWriteNothingAndLeaveNoCopy) {
  LoadDemo();
  for (bool closeBox : {false, true}) {
    const std::string before = test::ReadFile(optionsFile);
    frmOptions& f = Open();
    f.txtSeparator.SetText("#");
    f.cmdSelectAll_1.click();
    f.lstFilterCols.SetListIndex(0);  // stores the unselected values in the working copy
    f.txtEastingLow.SetText("5");
    if (closeBox) f.close();
    else f.cmdCancel.click();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(test::ReadFile(optionsFile), before);
    // The config file must not learn the name of the options file either; that is stored on OK
    // only.
    EXPECT_EQ(GetIniValue(GetConfigIniFile(), "Approve", "UserConfigFile", "<missing>"), "<missing>");
    EXPECT_FALSE(CopyLeft());
    // The selection of the filter was changed, but without OK the grid has no reason to reload.
    EXPECT_EQ(reloads, 0);
  }
}

TEST_F(OptionsDialog, PageRulesFollowPermissionAndProjectState) {
  // Without a project: offline, the sections of NO_PROJECT, the area query reported.
  frmOptions& f = Open();
  EXPECT_TRUE(f.optSPR.Value());
  EXPECT_FALSE(f.optMicroStation.Enabled());
  EXPECT_FALSE(f.optAutoGenerateSPRSession.Enabled());
  EXPECT_TRUE(f.optUseExistingSPRSession.Value());
  EXPECT_TRUE(f.Frame5.Visible());
  EXPECT_EQ(f.cmbArea.ListCount(), 0);
  EXPECT_GE(boxes.size(), 1u);
  // Without a project the existing session is the mode in force, and OK asks for its configuration
  // file. Any file that exists will do, so the options file is named.
  f.txtDRIFile.SetText(Win(optionsFile));
  boxes.clear();
  f.cmdOK.click();
  EXPECT_TRUE(boxes.empty());
  // NO_PROJECT takes the place of the project number in the section names.
  EXPECT_EQ(Ini("OptionsNO_PROJECT", "ShowClashesInSPR"), "1");
  EXPECT_EQ(Ini("OptionsNO_PROJECT", "DRIFile"), Win(optionsFile));

  // A user without permission 2 on an online project.
  LoadDemo();
  gMyPermissions = PermissionSet{"r0", "r4"};
  frmOptions& g = Open();
  EXPECT_TRUE(g.optMicroStation.Enabled());
  EXPECT_FALSE(g.cmdSelect_3.Enabled());
  // The rules of a page are applied when it is selected, so all pages are visited before the
  // controls are looked at.
  for (int tab = 2; tab <= 5; ++tab) g.tbsOptions.SetSelectedIndex(tab);
  for (ui::Control* c : std::initializer_list<ui::Control*>{
           &g.chkNeverChangeDescr, &g.cmbArea, &g.fEastingLow, &g.fElevationHigh, &g.cmdDVCS, &g.cmdClearSettings,
           &g.lstFilterCols, &g.lstFilterValues, &g.txtValue, &g.cmdClearAdvancedFilter, &g.cmdSelectAll_0,
           &g.cmdSelectAll_1, &g.chkAllowOpenLockedProject, &g.chkAddUserID, &g.chkNeverOverwriteDescr})
    EXPECT_FALSE(c->Enabled()) << c->Name();
  // The permission covers the rules for descriptions, not the user's own texts, which stay
  // editable.
  EXPECT_TRUE(g.txtDescription_0.Enabled());
  EXPECT_TRUE(g.txtSeparator.Visible());
  EXPECT_FALSE(g.UniFrame6.Visible());
  // The window has to go before the permissions change, so that the next one applies its rules
  // from the start.
  g.Unload();
  gMyPermissions.reset();
  frmOptions& h = Open();
  for (int tab = 2; tab <= 5; ++tab) h.tbsOptions.SetSelectedIndex(tab);
  EXPECT_TRUE(h.cmdSelect_3.Enabled() && h.chkNeverChangeDescr.Enabled() && h.cmbArea.Enabled() &&
              h.lstFilterCols.Enabled() && h.chkAllowOpenLockedProject.Enabled() && h.chkAddUserID.Enabled());
}

TEST_F(OptionsDialog, ViewerLayoutsDescriptionsAndTheAdvancedPage) {
  LoadDemo();
  frmOptions& f = Open();
  auto layout = [&] { return ViewerFrames(f); };
  EXPECT_EQ(layout(), "UniFrame8 UniFrame7 ");
  f.optUseExistingSPRSession.click();
  EXPECT_EQ(layout(), "UniFrame8 Frame5 ");
  f.optMicroStation.click();
  EXPECT_EQ(layout(), "Frame2 Frame4 ");
  // The viewer comes back with the session kind chosen before, hence Frame5 and not UniFrame7.
  f.optSPR.click();
  EXPECT_EQ(layout(), "UniFrame8 Frame5 ");

  // Description texts: the two action texts come back fully selected, the general one may be empty.
  f.txtDescription_0.SetText("");
  EXPECT_EQ(f.txtDescription_0.Text(), "Approved by Quellmark");
  // 21 is the length of "Approved by Quellmark"; with all of it selected, typing replaces the
  // restored text.
  EXPECT_EQ(f.txtDescription_0.SelLength(), 21);
  f.txtDescription_1.SetText("");
  EXPECT_EQ(f.txtDescription_1.Text(), "Unapproved by Quellmark");
  f.txtDescription_2.SetText("");
  EXPECT_EQ(f.txtDescription_2.Text(), "");
  f.txtDescription_1.SetText("checked");
  // The caption previews the result with the user's name and the current text, and follows each
  // change of the text. With the box unchecked the preview goes.
  EXPECT_EQ(f.chkAddUserID.Caption(), "Add User ID to description (" + GetCurrentUserName() + ": checked)");
  f.chkAddUserID.click();
  EXPECT_EQ(f.chkAddUserID.Caption(), "Add User ID to description");
  // Checked again, so that "never change" below has something to clear in both boxes.
  f.chkAddUserID.click();
  f.chkNeverOverwriteDescr.click();
  f.chkNeverChangeDescr.click();
  EXPECT_EQ(f.chkAddUserID.Value(), 0);
  EXPECT_EQ(f.chkNeverOverwriteDescr.Value(), 0);
  EXPECT_FALSE(f.txtDescription_2.Enabled() || f.chkAddUserID.Enabled() || f.chkNeverOverwriteDescr.Enabled());
  f.chkNeverChangeDescr.click();
  EXPECT_EQ(f.chkAddUserID.Value(), 0);  // not checked again
  EXPECT_TRUE(f.txtDescription_2.Enabled() && f.chkAddUserID.Enabled());

  // The advanced page: auto filter, the locked-project warning, colours.
  f.chkSetFilterAutomaticaly.click();
  EXPECT_EQ(f.chkShowFilterDialog.Value(), 0);
  EXPECT_FALSE(f.chkShowFilterDialog.Enabled());
  EXPECT_TRUE(f.FilterChanged);
  f.chkSetFilterAutomaticaly.click();
  EXPECT_EQ(f.chkShowFilterDialog.Value(), 1);
  boxes.clear();
  f.chkAllowOpenLockedProject.click();
  EXPECT_EQ(boxes, std::vector<std::string>{"Proceeding with this option may be dangerous and can cause data loss!"});
  // Only checking the box warns; taking the check away adds no second message.
  f.chkAllowOpenLockedProject.click();
  EXPECT_EQ(boxes.size(), 1u);

  std::vector<ui::CommonDialogRequest> asked;
  // Every dialog opened uses up the first answer, so the list must hold one for each click that
  // follows; the handler has no answer when it is empty.
  std::vector<ui::CommonDialogAnswer> answers = {{true, "", 1, 0x123456}, {false, "", 1, 0}};
  ui::SetCommonDialogHandler([&](const ui::CommonDialogRequest& r) {
    asked.push_back(r);
    ui::CommonDialogAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  f.picComp_Click(1);
  f.picComp_Click(0);  // cancelled: nothing changes, nothing is shown
  EXPECT_EQ(f.picComp_1.BackColor(), 0x123456);
  EXPECT_EQ(f.picComp_0.BackColor(), 255);
  EXPECT_EQ(boxes.size(), 1u);

  // Browse and open.
  asked.clear();
  const std::string report = Win(root / "reports" / "unapproved.txt");
  std::filesystem::create_directories(root / "reports");
  test::WriteFile(root / "reports" / "unapproved.txt", "");
  // The handler refers to this variable, so filling it again is enough and the handler stays as
  // set.
  answers = {{true, report, 1, 0}, {false, "", 1, 0}};
  f.cmdSelect_5.click();
  f.cmdSelect_5.click();  // cancelled: the box keeps the file
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].filter, "PDS report file (*.*)|*.*");
  EXPECT_EQ(asked[0].flags, 530434);
  // The second dialog starts in the folder of the file chosen by the first.
  EXPECT_EQ(asked[1].initDir, Win(root / "reports") + "\\");
  EXPECT_EQ(f.txtPDSReportFile.Text(), report);
  std::vector<std::string> opened;
  process::SetShellHandler([&](const process::ShellRequest& r) {
    opened.push_back(r.verb + " " + r.file);
    return 42;
  });
  f.txtSPRWorkingDirectory.SetText("C:\\work");
  f.cmdOpen_3.click();
  f.cmdOpen_1.click();
  EXPECT_EQ(opened, (std::vector<std::string>{"Open C:\\work", "Open "}));
  {
    // The click returns only after the modal chooser has closed, so its steps are prepared
    // beforehand. The count shows that all three were carried out and the window was not closed
    // some other way.
    test::ModalScript script(test::ExistingFileSteps(report));
    f.cmdSelect_2.click();
    EXPECT_EQ(script.Done(), 3u);
  }
  EXPECT_EQ(f.txtDRIFile.Text(), report);

  f.cmdOK.click();
  EXPECT_FALSE(IsOpen()) << (boxes.empty() ? "" : boxes.back());
  EXPECT_EQ(reloads, 1);
  // Colours are stored as decimal text: 0x123456 is written as 1193046.
  EXPECT_EQ(Ini("Options", "CompBColor"), std::to_string(0x123456));
  EXPECT_EQ(Ini("Options" + Project(), "PDSReportFile"), report);
  EXPECT_EQ(Ini("DescrDialog", "UnapprovedDescr"), "checked");
}

TEST_F(OptionsDialog, AdvancedFilterSelectionsReachTheClashTableOnOk) {
  LoadDemo();
  int32_t n = 0;
  // Gives one clash a NULL on one side and an empty text on the other. Both mean no value and must
  // share a single entry in the list.
  MDBWrite("UPDATE [" + GetBaseClashTableName() +
               "] SET site_id_a = NULL, site_id_b = '' WHERE clash_id IN "
               "(SELECT MIN(clash_id) FROM [" +
               GetBaseClashTableName() + "]);",
           WorkingMDBConn(), n);
  const std::string before = test::ReadFile(optionsFile);
  frmOptions& f = Open();
  f.tbsOptions.SetSelectedIndex(4);
  EXPECT_EQ(f.CurrentFilterColumn, 0);
  const std::vector<std::string> disciplines = Items(f.lstFilterValues);
  ASSERT_GE(disciplines.size(), 2u);
  // A column without a stored selection starts with all its values selected.
  EXPECT_EQ(Selected(f.lstFilterValues), disciplines);
  const std::string hidden = disciplines[0];
  f.lstFilterValues.SetSelected(0, false);
  EXPECT_TRUE(f.FilterChanged);
  // A change lives in the list alone until the column is left, so the working copy knows nothing
  // of it yet.
  EXPECT_EQ(GetIniValue(f.WorkingIniFile, "AdvancedFilterDiscipline", hidden, ""), "");  // stored on a switch

  f.lstFilterCols.SetListIndex(5);  // SiteID: the empty value once, as NOT DEFINED
  EXPECT_EQ(GetIniValue(f.WorkingIniFile, "AdvancedFilterDiscipline", hidden, ""), "0");
  const std::vector<std::string> sites = Items(f.lstFilterValues);
  EXPECT_EQ(std::count(sites.begin(), sites.end(), "NOT DEFINED"), 1);
  // The search ignores case and matches from the start of a value, so "not" finds NOT DEFINED.
  f.txtValue.SetText("not");
  EXPECT_EQ(Selected(f.lstFilterValues), std::vector<std::string>{"NOT DEFINED"});
  f.txtValue.SetText("");
  EXPECT_EQ(Selected(f.lstFilterValues), sites);
  f.cmdSelectAll_1.click();
  EXPECT_TRUE(Selected(f.lstFilterValues).empty());
  f.cmdSelectAll_0.click();

  f.lstFilterCols.SetListIndex(0);
  // The list is rebuilt on the way back, so this selection can only come from the working copy:
  // all but the first value.
  EXPECT_EQ(Selected(f.lstFilterValues), std::vector<std::string>(disciplines.begin() + 1, disciplines.end()));
  f.lstFilterCols.SetListIndex(2);
  EXPECT_EQ(test::ReadFile(optionsFile), before);  // the options file is reached only on OK
  f.lstFilterCols.SetListIndex(0);

  f.cmdOK.click();
  ASSERT_FALSE(IsOpen()) << (boxes.empty() ? "" : boxes.back());
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(Ini("AdvancedFilterDiscipline", hidden), "0");
  EXPECT_EQ(Ini("AdvancedFilter", "LastUsedFilterColumn"), "0");
  // The clash store reads the section: only clashes with another discipline on one side remain.
  ado::RecordsetPtr rs = GetClashes();
  // A clash is dropped only when both sides have the hidden discipline; with another one on either
  // side it stays. The count guards against an empty result, for which the loop would check
  // nothing.
  int shown = 0;
  for (; !rs->Eof(); rs->MoveNext(), ++shown)
    EXPECT_TRUE(rs->Value(std::string_view("discipline_a")).ToText() != hidden ||
                rs->Value(std::string_view("discipline_b")).ToText() != hidden);
  EXPECT_GT(shown, 0);
  rs->Close();

  // Another options file loaded: the values on show are not carried into its copy.
  const std::filesystem::path other = root / "other.ini";
  test::WriteFile(other, "[AdvancedFilter]\r\nLastUsedFilterColumn=2\r\n");
  frmOptions& o = Open();
  // Left unsaved on purpose: loading the other file leaves this column, and the usual store on
  // leaving must not happen then.
  o.lstFilterValues.SetSelected(1, false);
  o.txtConfigFile.SetText(Win(other));
  EXPECT_EQ(o.CurrentFilterColumn, 2);
  // No key is named, so the question is whether the section holds anything at all.
  EXPECT_EQ(GetIniValue(o.WorkingIniFile, "AdvancedFilterDiscipline", std::nullopt, std::nullopt, false), "");
  o.cmdCancel.click();

  // Clear filter: every column selected again and the report file gone; OK removes the sections.
  frmOptions& g = Open();
  g.txtPDSReportFile.SetText(Win(optionsFile));
  g.cmdClearAdvancedFilter.click();
  EXPECT_EQ(g.txtPDSReportFile.Text(), "");
  EXPECT_EQ(Selected(g.lstFilterValues), disciplines);
  g.cmdOK.click();
  ASSERT_FALSE(IsOpen());
  EXPECT_EQ(Ini("AdvancedFilterDiscipline", hidden), "<missing>");
}

// Thousands of component values with case twins, INI syntax in values and empty ones: the column
// choice, the search box, the buttons, the column switch and Clear filter select and store exactly by
// the rules, the stored keys being the module's encoding of the unselected values in list order.
TEST_F(OptionsDialog, ThousandsOfComponentValuesAreSelectedSearchedAndStoredByTheRules) {
  LoadDemo();
  const std::string base = GetBaseClashTableName();
  {
    // The rows are written with SQLite directly, and the connection is closed again before the
    // dialog opens the data.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(fs::ToHostPath(GetWorkingMDBPath()).c_str(), &db), SQLITE_OK);
    std::string columns, values;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("PRAGMA table_info(\"" + base + "\")").c_str(), -1, &st, nullptr);
    // Builds two lists that must stay in step, a column name and the expression for it. Columns
    // without a rule of their own repeat their name and so take the value of an existing clash,
    // which keeps the new rows complete whatever the table's layout.
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Copied at once, because SQLite's text pointer is valid only until the next step.
      const std::string c = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      columns += (columns.empty() ? "\"" : ",\"") + c + "\"";
      values += values.empty() ? "" : ",";
      if (c == "clash_id") values += "900000 + n";
      else if (c == "comp_a") values += "'P-' || n";
      else if (c == "comp_b")  // a case twin, INI syntax, NULL or blank
        values += "CASE n % 4 WHEN 0 THEN 'p-' || n WHEN 1 THEN 'V=' || n || ';[x]' WHEN 2 THEN NULL ELSE '  ' END";
      else values += "\"" + c + "\"";
    }
    // An unfinished statement would keep the connection from closing.
    sqlite3_finalize(st);
    // The recursive part counts from 1 to 2000 and is joined with a single existing row, so 2000
    // clashes are added, numbered 900001 to 902000.
    const std::string sql = "INSERT INTO \"" + base + "\" (" + columns +
                            ") WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 2000) SELECT " +
                            values + " FROM k, (SELECT * FROM \"" + base + "\" LIMIT 1)";
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(db);
  }
  // A stored selection of the column: every seventh value, the empty one and one no longer listed.
  std::string stored = "[AdvancedFilterComponent]\r\ngone=0\r\nNOT DEFINED=0\r\n";
  // 285 entries, from P-7 to P-1995.
  for (int n = 7; n <= 2000; n += 7) stored += "P-" + std::to_string(n) + "=0\r\n";
  test::WriteFile(optionsFile, stored);

  frmOptions& f = Open();
  f.tbsOptions.SetSelectedIndex(4);
  f.lstFilterCols.SetListIndex(4);
  ASSERT_EQ(f.CurrentFilterColumn, 4);
  const std::vector<std::string> values = Items(f.lstFilterValues);
  // The new rows alone bring 2000 values with a capital P, 500 lower-case twins and 500 with INI
  // syntax.
  ASSERT_GT(values.size(), 2500u);
  EXPECT_EQ(std::count(values.begin(), values.end(), "NOT DEFINED"), 1);
  EXPECT_EQ(std::count(values.begin(), values.end(), "p-8"), 1);
  EXPECT_EQ(f.lstFilterValues.ListIndex(), -1);
  // Picks from the listed values in list order, so the result can be compared with Selected
  // without sorting.
  auto where = [&](const std::function<bool(const std::string&)>& pick) {
    std::vector<std::string> out;
    for (const std::string& v : values)
      if (pick(v)) out.push_back(v);
    return out;
  };
  // The clash store's own reader says what the file excludes, so dialog and store are held to the
  // same reading of it.
  const std::set<std::string> excluded = ReadAdvancedFilterExclusions(Win(optionsFile), "Component");
  EXPECT_EQ(Selected(f.lstFilterValues), where([&](const std::string& v) { return !excluded.count(v); }));

  // A text typed in the search box and the rule, written out by hand, for what it must select.
  struct Search {
    std::string typed;
    std::function<bool(const std::string&)> selects;
  };
  // The typed text is a pattern for the start of a value, ignoring case. In "[!p]*;[[]x]" the
  // first bracket bars a p, the star skips any text and "[[]" stands for a plain bracket, so
  // V=5;[x] fits. "P-2?" needs one more character: P-20 fits, P-2 does not.
  const std::vector<Search> searches = {
      {"p-1", [](const std::string& v) { return LCase(v).starts_with("p-1"); }},
      {"V=1", [](const std::string& v) { return LCase(v).starts_with("v=1"); }},
      {"[!p]*;[[]x]", [](const std::string& v) { return v.starts_with("V=") && v.ends_with(";[x]"); }},
      {"P-2?", [](const std::string& v) { return LCase(v).starts_with("p-2") && v.size() >= 4; }},
      {"zzz", [](const std::string&) { return false; }},
      {"", [](const std::string&) { return true; }},
  };
  for (const Search& s : searches) {
    f.txtValue.SetText(s.typed);
    EXPECT_EQ(Selected(f.lstFilterValues), where(s.selects)) << s.typed;
    // Selecting many entries from code must not leave one of them as the current entry.
    EXPECT_EQ(f.lstFilterValues.ListIndex(), -1);
  }
  f.cmdSelectAll_1.click();
  EXPECT_TRUE(Selected(f.lstFilterValues).empty());
  f.cmdSelectAll_0.click();
  EXPECT_EQ(Selected(f.lstFilterValues), values);

  // A scattered selection, then another column: the unselected values are stored, encoded.
  f.txtValue.SetText("p-#5");
  // Spells out "p-#5" by hand: P-15 and p-152 fit, P-5 does not. The values that do not fit are
  // unselected, and those are what gets stored.
  const std::vector<std::string> hidden = where([](const std::string& v) {
    const std::string l = LCase(v);
    return !(l.size() >= 4 && l.starts_with("p-") && std::isdigit(static_cast<unsigned char>(l[2])) && l[3] == '5');
  });
  f.lstFilterCols.SetListIndex(0);
  std::vector<std::string> keys;
  const profile::SectionValues section = GetIniSection(f.WorkingIniFile, "AdvancedFilterComponent");
  for (const profile::KeyValue& kv : section.Entries()) {
    keys.push_back(kv.key);
    EXPECT_EQ(kv.value, "0");
  }
  // Values such as V=5;[x] contain characters with a meaning in an INI file and cannot be keys as
  // they are. The comparison also fixes the order and shows that no key is lost or doubled.
  EXPECT_EQ(keys, IniKeysFromTexts(hidden));
  f.lstFilterCols.SetListIndex(4);
  // The way back: the keys are decoded and matched with the list exactly, so a lower-case twin
  // does not share the fate of its capital one.
  EXPECT_EQ(Selected(f.lstFilterValues), where([&](const std::string& v) {
              return std::find(hidden.begin(), hidden.end(), v) == hidden.end();
            }));

  f.cmdClearAdvancedFilter.click();
  EXPECT_EQ(Selected(f.lstFilterValues), values);
  f.lstFilterCols.SetListIndex(0);
  EXPECT_EQ(GetIniValue(f.WorkingIniFile, "AdvancedFilterComponent", std::nullopt, std::nullopt, false), "");
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(OptionsDialog, VolumeFilterWithAreasCentreAndTheRegionalSeparator) {
  LoadDemo();
  // Set before the dialog opens, so that the captions and boxes are filled with the comma from the
  // start.
  SetDecimal(",");
  const std::string p = Project();
  frmOptions& f = Open();
  f.tbsOptions.SetSelectedIndex(3);
  EXPECT_EQ(f.Frame3.Caption(), "Only show clashes inside volume (master units)");
  double xMin, xMax, yMin, yMax, zMin, zMax;
  GetClashRange(xMin, xMax, yMin, yMax, zMin, zMax);
  EXPECT_EQ(f.fEastingHigh.Caption(), "Easting high (" + LocaleNumberText(xMax) + " " + LCase(GetMasterUnits()) + ")");

  // A copy, so it keeps the area's own bounds while the dialog shifts its boxes. Index 1 here is
  // entry 2 of the combo box, which begins with a blank entry.
  const InterferenceArea area = f.InterferenceAreas.at(1);
  f.cmbArea.SetListIndex(2);
  EXPECT_EQ(f.cmbArea.ListIndex(), 2);
  EXPECT_EQ(f.txtEastingLow.Text(), LocaleFixedText(area.VolumeLowX, 3));
  // Makes sure the comma is really exercised; a text without a decimal sign would pass the
  // comparison under any setting.
  EXPECT_NE(f.txtEastingLow.Text().find(','), std::string::npos);
  EXPECT_TRUE(f.FilterChanged);

  // The design-volume dialog moves the boxes of the chosen area and the captions with the centre.
  WhenShown("frmDVCS", [](ui::Form& w) {
    auto& dvcs = dynamic_cast<frmDVCS&>(w);
    while (dvcs.Timer1.Interval() != 0) QCoreApplication::processEvents();  // filled first
    dvcs.txtEastingCenter.SetText("100");
    dvcs.cmdOK.click();
  });
  f.cmdDVCS.click();
  EXPECT_EQ(f.DVCSCenter[0], 100);
  // The bounds are shown relative to the new centre by adding it: a low easting of 20 would read
  // 120.
  EXPECT_EQ(f.txtEastingLow.Text(), LocaleFixedText(area.VolumeLowX + 100, 3));
  // The boxes were rewritten by the program and not by hand, so the area stays chosen.
  EXPECT_EQ(f.cmbArea.ListIndex(), 2);
  EXPECT_EQ(f.Frame3.Caption(), "Only show clashes inside volume (DVCS coordinates)");
  EXPECT_EQ(f.fEastingLow.Caption(),
            "Easting low (" + LocaleNumberText(xMin + 100) + " " + LCase(GetMasterUnits()) + ")");

  // A hand edit detaches the area and keeps the other boxes.
  const std::string northing = f.txtNorthingLow.Text();
  // The blanks around the number are dropped when it is stored, while the comma is kept.
  f.txtEastingLow.SetText(" 12,5 ");
  EXPECT_EQ(f.cmbArea.ListIndex(), -1);
  EXPECT_EQ(f.txtNorthingLow.Text(), northing);
  f.cmdOK.click();
  ASSERT_FALSE(IsOpen()) << (boxes.empty() ? "" : boxes.back());
  EXPECT_EQ(Ini("VolumeFilter" + p, "EastingLow"), "12,5");
  EXPECT_EQ(Ini("VolumeFilter" + p, "Area"), "<missing>");
  EXPECT_EQ(Ini("DVCS" + p, "EastingCenter"), "100");
  // The file holds the user's format, and the getter turns it into a point for the queries, so
  // "12,5" is returned as "12.5".
  EXPECT_EQ(GetEastingLow(""), "12.5");
  EXPECT_DOUBLE_EQ(Val(GetNorthingLow("")), *ParseLocaleNumber(northing));
  EXPECT_EQ(reloads, 1);
  // Opening the clashes is the check itself: a bound with a comma in it would spoil the query.
  ado::RecordsetPtr rs = GetClashes();  // the clash store reads the bounds
  rs->Close();

  // Reopened, the boxes show the stored numbers in the user's format; the blank entry empties them.
  frmOptions& g = Open();
  EXPECT_EQ(g.txtEastingLow.Text(), "12,5");
  // The design-volume dialog closed without a change changes nothing but refreshes the captions.
  g.tbsOptions.SetSelectedIndex(3);
  // Emptied so that the refresh can be told from a caption that was simply left alone.
  g.Frame3.SetCaption("");
  WhenShown("frmDVCS", [](ui::Form& w) { dynamic_cast<frmDVCS&>(w).cmdCancel.click(); });
  g.cmdDVCS.click();
  EXPECT_FALSE(g.FilterChanged);
  EXPECT_EQ(g.Frame3.Caption(), "Only show clashes inside volume (DVCS coordinates)");
  // An area is chosen first, so there are numbers for the blank entry to remove.
  g.cmbArea.SetListIndex(1);
  g.cmbArea.SetListIndex(0);
  for (const ui::UniText* box : {&g.txtEastingLow, &g.txtNorthingHigh, &g.txtElevationHigh}) EXPECT_EQ(box->Text(), "");
  g.txtElevationLow.SetText("3");
  g.cmdClearSettings.click();
  EXPECT_EQ(g.txtElevationLow.Text(), "");
  g.cmdOK.click();
  // Cleared bounds stay in the file as empty keys.
  EXPECT_EQ(Ini("VolumeFilter" + p, "EastingLow"), "");
}

// The demo's interference area IF-01 fills the volume boxes with its bounds in master units (the
// table's units of resolution divided by the project's units factor); kept as a volume (a box edited
// by hand lets the area go), the filter shows the area's clashes.
TEST_F(OptionsDialog, ADemoAreaFillsTheVolumeBoxesWithItsBoundsAndTheVolumeFilterShowsItsClashes) {
  LoadDemo();
  const std::string p = Project();
  frmOptions& f = Open();
  f.tbsOptions.SetSelectedIndex(3);
  const std::vector<std::string> areas = Items(f.cmbArea);
  const auto entry = std::find(areas.begin(), areas.end(), "IF-01 (Interference)");
  ASSERT_NE(entry, areas.end()) << ::testing::PrintToString(areas);
  // The entry is looked up by its text, so the test does not depend on how the areas are sorted.
  f.cmbArea.SetListIndex(static_cast<int>(entry - areas.begin()));

  // The six bounds come back as one row joined by bars, so their order here must be that of the
  // boxes below.
  const std::string volume =
      test::SchemaQuery(demo->schema,
                        "SELECT volume_low_x, volume_low_y, volume_low_z, volume_high_x, volume_high_y, volume_high_z "
                        "FROM pdtable_112 WHERE area_name = 'IF-01'")
          .at(0);
  const std::vector<ui::UniText*> boxes = {&f.txtEastingLow,  &f.txtNorthingLow,  &f.txtElevationLow,
                                           &f.txtEastingHigh, &f.txtNorthingHigh, &f.txtElevationHigh};
  // Converted to double first, so that the product is not computed as an integer, which could
  // overflow.
  const double factor = static_cast<double>(GetSubPerMast()) * GetUorPerSub();
  size_t from = 0;
  for (ui::UniText* box : boxes) {
    // After the last bar find returns npos, and the minimum turns that into the end of the text;
    // "1|2" thus gives "1" and then "2".
    const size_t to = std::min(volume.find('|', from), volume.size());
    EXPECT_EQ(box->Text(), LocaleFixedText(std::stod(volume.substr(from, to - from)) / factor, 3));
    from = to + 1;
  }
  // The boxes meet the clash range the frames show.
  double range[6];
  // The function wants low and high by axis; this order of the arguments puts the three lows in
  // range[0] to range[2] and the highs in range[3] to range[5].
  GetClashRange(range[0], range[3], range[1], range[4], range[2], range[5]);
  for (int x = 0; x < 3; ++x) {
    // Two spans overlap when each begins before the other ends: 2 to 6 meets 5 to 9, since 2 is at
    // most 9 and 6 at least 5.
    EXPECT_LE(*ParseLocaleNumber(boxes[x]->Text()), range[x + 3]) << x;
    EXPECT_GE(*ParseLocaleNumber(boxes[x + 3]->Text()), range[x]) << x;
  }

  // One more zero after the third decimal changes the text but not the number: "12.500" becomes
  // "12.5000". The area is let go, yet the volume is still exactly the area's.
  f.txtEastingLow.SetText(f.txtEastingLow.Text() + "0");
  EXPECT_EQ(f.cmbArea.ListIndex(), -1);
  f.cmdOK.click();
  ASSERT_FALSE(IsOpen());
  EXPECT_EQ(Ini("VolumeFilter" + p, "Area"), "<missing>");
  std::vector<std::string> shown;
  ado::RecordsetPtr rs = GetClashes();
  for (; !rs->Eof(); rs->MoveNext()) shown.push_back(rs->Value(std::string_view("clash_id")).ToText());
  rs->Close();
  std::sort(shown.begin(), shown.end());
  // The same clashes straight from the project's tables, without the dialog or the filter. An area
  // may be on either side of a clash, hence the two index columns, and those with status 99 are
  // left out.
  std::vector<std::string> own = test::SchemaQuery(
      demo->schema,
      "SELECT c.unique_clash_id FROM pdtable_132 c JOIN pdtable_112 a ON a.area_index_no IN (c.area_index_no, "
      "c.area_index_no_b) WHERE a.area_name = 'IF-01' AND c.if_approval_status <> 99");
  std::sort(own.begin(), own.end());
  // Two empty lists would also be equal, so the area must have clashes for the comparison to mean
  // anything.
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(shown, own);
}

}  // namespace
}  // namespace qm
