/*
 * Works the approval window through whole sessions on a small demo project: start-up, loading,
 * approving, saving, reopening and exit. Answers for message boxes, file dialogs and modal forms
 * are set before the command that raises them, because the command does not return until they are
 * dealt with; the fixture's timer runs the queued form steps in order. Results are then read from
 * the recorded boxes and dialogs, the ini files, the menu captions, the log and the working
 * database.
 */
#include <filesystem>

#include "clashstore/SaveToFile.h"
#include "clashstore/SaveToPDS.h"
#include "clashstore/StoreSteps.h"
#include "core/FileOperations.h"
#include "core/Options.h"
#include "core/RegistryModule.h"
#include "platform/fs/Site.h"
#include "tests/workspace/SessionFixture.h"
#include "workspace/frmFilterMessage.h"
#include "workspace/frmSaveChanges.h"

using namespace qm;
namespace sfs = std::filesystem;

namespace {

// Adds a save prompt step that also records whether the write-back was on offer, so a test can
// check it after the prompt has gone.
class SessionWindowTest : public qm::test::SessionFixture {
 protected:
  // Works the save prompt: checks what is offered, picks the option and presses OK.
  void AnswerSavePrompt(int option, bool expectWriteBack = true) {
    // The arguments are captured by value because the step runs after this method has returned,
    // once the prompt is visible.
    WhenShown("frmSaveChanges", [this, option, expectWriteBack](ui::Form& f) {
      auto& prompt = dynamic_cast<frmSaveChanges&>(f);
      offeredWriteBack.push_back(prompt.Option1(0).Enabled());
      // Checked before the option is changed below, so this is the prompt's own preselection.
      EXPECT_EQ(prompt.Option1(0).Value(), expectWriteBack);
      prompt.Option1(option).SetValue(true);
      prompt.cmdOK.click();
    });
  }
  // Gets one entry for each prompt worked by AnswerSavePrompt, in the order shown.
  std::vector<bool> offeredWriteBack;
};

TEST_F(SessionWindowTest, StartsWithoutSwitchesAndLoadsThroughTheSelectionDialog) {
  Start();
  EXPECT_EQ(selections, std::vector<bool>{true}) << "the selection dialog with its button for saved databases";
  EXPECT_NE(Caption().find(" - " + demo->projectNo), std::string::npos) << Caption();
  EXPECT_EQ(Slot(1), "&1 " + demo->projectNo + " (" + demo->controlFile + ")");
  EXPECT_EQ(Slot(2), "<hidden>");
  EXPECT_TRUE(Item("Menu_File_MinusRecentProject").Visible());
  EXPECT_EQ(Config("RecentProjects", "item0"), demo->projectNo + "|||" + demo->controlFile);
  EXPECT_EQ(Config("Quellmark", "ControlFile"), demo->controlFile);
  EXPECT_EQ(Config(demo->controlFile, "Project"), demo->projectNo);
  // Guards the count checks that follow: with an empty working database the grid and the recordset
  // would agree on zero and prove nothing.
  ASSERT_GT(WorkingCount(), 5);
  EXPECT_EQ(ClashRecordset()->RecordCount(), WorkingCount());
  EXPECT_NE(win->TDBGrid.Caption().find("Total: " + std::to_string(WorkingCount()) + " clashes"), std::string::npos)
      << win->TDBGrid.Caption();
  EXPECT_EQ(std::get<int32_t>(
                GetRegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Jet\\4.0\\Engines\\Jet 4.0", "MaxLocksPerFile")),
            500000);
  // The run's own folder under TEMP, removed by the end of the window.
  const sfs::path run = fs::ToHostPath(gTempDir);
  EXPECT_EQ(run.parent_path().lexically_normal(), temp.lexically_normal());
  EXPECT_TRUE(sfs::is_directory(run));
  EXPECT_TRUE(win->Toolbar.Buttons("Approve Real Clash")->Enabled());
  EXPECT_TRUE(Item("Menu_File_Save").Enabled());
  EXPECT_FALSE(Item("Menu_File_Check").Enabled()) << "no Check launcher beside the program";

  boxes.clear();
  // No answer is queued, so the fixture's default applies: the question's style 292 has 4 in its
  // lowest four bits, which is answered with 6, and the window closes.
  Item("Menu_File_Exit").Action()->trigger();
  ASSERT_TRUE(PumpUntil([this] { return !win->IsLoaded(); }));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.front().prompt, "Do you really want to close this window?");
  EXPECT_EQ(boxes.front().style, 292);
  EXPECT_FALSE(sfs::exists(run));
  EXPECT_TRUE(sfs::is_directory(temp)) << "TEMP itself stays";
  EXPECT_NE(LogText().find("Bye ..."), std::string::npos);
}

TEST_F(SessionWindowTest, AutoLoadOpensTheTopEntryAndAFailedLoadDropsIt) {
  const std::string config = GetConfigIniFile();
  WriteIniValue(config, "Settings", "AutoLoad", "1");
  // The top entry names a database that does not exist, with the loadable project one place below
  // it.
  WriteIniValue(config, "RecentProjects", "item0", "GONE|||C:\\gone\\gone.mdb");
  WriteIniValue(config, "RecentProjects", "item1", demo->projectNo + "|||" + demo->controlFile);
  // No load is expected, so Start only waits for the start-up to end.
  Start(false);
  EXPECT_TRUE(selections.empty()) << "no selection dialog";
  EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
  // The project moves from the second place to the first once the failed entry is dropped, which
  // leaves slot 2 hidden.
  EXPECT_EQ(Slot(1), "&1 " + demo->projectNo + " (" + demo->controlFile + ")") << "the failed entry is gone";
  EXPECT_EQ(Slot(2), "<hidden>");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().style, 48);

  // Settings saved to a file and loaded back through the File menu.
  const std::string copy = fs::ToWindowsPath(qm::test::MakeScratchDir("settings") / "copy.ini");
  // A filled dialogAnswer makes the file dialogs return OK with that name; an empty one makes them
  // cancel.
  dialogAnswer = copy;
  Item("Menu_File_SaveSettings").Action()->trigger();
  ASSERT_TRUE(sfs::exists(fs::ToHostPath(copy)));
  EXPECT_EQ(dialogs.back().kind, ui::DialogKind::SaveAs);
  EXPECT_EQ(dialogs.back().filter, "Quellmark config file (*.ini)|*.ini");

  // Now the top entry is the PDS project: it opens at the next start.
  UnloadAll();
  // Boxes of the failed first start must not count against the second one.
  boxes.clear();
  Start();
  EXPECT_TRUE(selections.empty());
  EXPECT_TRUE(boxes.empty()) << BoxesText();
  // The marker is written to the copy only, so finding it in the user's file afterwards proves
  // that the copy was taken over.
  WriteIniValue(copy, "Options", "Marker", "1");
  dialogAnswer = copy;
  Item("Menu_File_LoadSettings").Action()->trigger();
  EXPECT_EQ(GetIniValue(GetUserIniFile(), "Options", "Marker", "", true), "1");
  EXPECT_EQ(dialogs.back().flags, 0x81800);
}

TEST_F(SessionWindowTest, ANewUsersSettingsSaveToAFileAndANamedMissingOptionsFileIsReported) {
  // A new user: no options file, and the automatic-filter prompt answered with Cancel.
  sfs::remove(fs::ToHostPath(GetUserIniFile()));
  int prompts = 0;
  // Counts its runs, so that the test can tell a prompt that came from one that never did.
  auto cancelPrompt = [&](ui::Form& f) {
    ++prompts;
    dynamic_cast<frmFilterMessage&>(f).cmdCancel.click();
  };
  // Has to be queued before Start, since the prompt comes up during the start-up and would hold
  // it.
  WhenShown("frmFilterMessage", cancelPrompt);
  Start();
  EXPECT_EQ(prompts, 1);
  ASSERT_FALSE(sfs::exists(fs::ToHostPath(GetUserIniFile()))) << "nothing wrote the user's file";
  const sfs::path dir = qm::test::MakeScratchDir("saved");
  // The target starts with content, so that the empty file expected below can only come from the
  // save replacing it.
  qm::test::WriteFile(dir / "mine.ini", "[AutoFilter]\r\nSetAutoFilter=0\r\n");
  boxes.clear();
  dialogAnswer = fs::ToWindowsPath(dir / "mine.ini");
  Item("Menu_File_SaveSettings").Action()->trigger();
  EXPECT_TRUE(boxes.empty()) << BoxesText();
  EXPECT_EQ(qm::test::ReadFile(dir / "mine.ini"), "") << "replaced by the empty options file";
  // Loaded back, it gives the defaults: the prompt comes again.
  WhenShown("frmFilterMessage", cancelPrompt);
  Item("Menu_File_LoadSettings").Action()->trigger();
  EXPECT_TRUE(boxes.empty()) << BoxesText();
  EXPECT_EQ(prompts, 2);
  EXPECT_TRUE(GetSetAutoFilter(GetUserIniFile()));

  const std::string named = fs::ToWindowsPath(dir / "gone.ini"), other = fs::ToWindowsPath(dir / "other.ini");
  // A file named explicitly is treated differently from a new user's own file: when it is missing,
  // the save reports it and writes no target, where the default file was saved as an empty one.
  SetUserIniFile(named);
  dialogAnswer = other;
  Item("Menu_File_SaveSettings").Action()->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "File '" + named + "' cannot be copied to '" + other + "': File '" + named + "' not exists");
  EXPECT_FALSE(sfs::exists(dir / "other.ini"));
}

TEST_F(SessionWindowTest, ANewUsersSettingsSavedIntoAMissingFolderArePathNotFound) {
  sfs::remove(fs::ToHostPath(GetUserIniFile()));
  WhenShown("frmFilterMessage", [](ui::Form& f) { dynamic_cast<frmFilterMessage&>(f).cmdCancel.click(); });
  Start();
  const std::string own = GetUserIniFile();
  // The missing source must not be the error reported below; the case is about the target's
  // folder.
  ASSERT_FALSE(sfs::exists(fs::ToHostPath(own))) << "nothing wrote the user's file";
  // Only the parent is created. The save must report the missing folder and not make it, which the
  // last check confirms.
  const sfs::path missing = qm::test::MakeScratchDir("saved") / "gone";
  const std::string target = fs::ToWindowsPath(missing / "mine.ini");  // the folder went after the box closed
  boxes.clear();
  dialogAnswer = target;
  Item("Menu_File_SaveSettings").Action()->trigger();
  ASSERT_EQ(boxes.size(), 1u) << BoxesText();
  EXPECT_EQ(boxes[0].prompt, "File '" + own + "' cannot be copied to '" + target + "': Path not found");
  EXPECT_FALSE(sfs::exists(missing));
}

TEST_F(SessionWindowTest, CancelledSelectionLeavesTheWindowWithoutProject) {
  // Both empty is how the scripted selection dialog reports a cancel.
  selectFile.clear();
  selectProject.clear();
  Start(false);
  EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
  EXPECT_EQ(win->TDBGrid.GroupByCaption(), "Please select project");
  // Commands that open a project, save the settings or show the event window work without a
  // project; those of the next list need loaded clashes.
  for (const char* key : {"Menu_File_LoadClashes4PDS", "Menu_File_LoadClashes4File", "Menu_File_SaveSettings",
                          "Menu_File_Check", "Menu_View_EventWindow", "Menu_File_RecentProject1"})
    EXPECT_TRUE(Item(key).Enabled()) << key;
  for (const char* key : {"Menu_File_Save", "Menu_Clash_ApproveReal", "Menu_Tools_ApprovalFilter"})
    EXPECT_FALSE(Item(key).Enabled()) << key;
  EXPECT_FALSE(win->Toolbar.Buttons("SaveChanges")->Enabled());
  // No open recordset: the toolbar does nothing, not even lock.
  boxes.clear();
  ClickButton(1);
  EXPECT_TRUE(boxes.empty());

  // Exit answered No stays; Yes closes.
  answers = {7};
  win->ExitProgram();
  EXPECT_TRUE(win->IsLoaded());
  win->ExitProgram();
  EXPECT_FALSE(win->IsLoaded());
}

TEST_F(SessionWindowTest, ApprovalsFromTheToolbarComeBackFromPDSAfterTheWriteBack) {
  UseStatusStore();
  Start();
  boxes.clear();
  // An empty selection must stop at the message and never reach the status store, which
  // statusCalls shows.
  win->TDBGrid.SelBookmarksClear();
  ClickButton(1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "No clashes selected");
  EXPECT_TRUE(statusCalls.empty());

  const std::vector<std::string> ids = SelectFirst(3);
  ASSERT_EQ(ids.size(), 3u);
  for (const std::string& id : ids) {
    // Demo clashes may already be approved, so they are reset first; otherwise the status check
    // after the click could pass without any change.
    WorkingMDBConn()->Execute("UPDATE clashes SET status = 'Unapproved', [action] = NULL WHERE clash_id = " + id);
  }
  ClickButton(1);
  ASSERT_EQ(statusCalls.size(), 1u);
  // The filter lists the ids in the order they were selected.
  EXPECT_EQ(statusCalls[0].first, "clash_id IN (" + ids[0] + ", " + ids[1] + ", " + ids[2] + ")");
  EXPECT_EQ(statusCalls[0].second, 1);
  for (const std::string& id : ids) EXPECT_EQ(WorkingStatus(id), "Approved") << id;
  EXPECT_TRUE(IsClashDataModified());

  // Reopening the project closes it: the save prompt offers the write-back first.
  AnswerSavePrompt(0);
  Item("Menu_File_RecentProject1").Action()->trigger();
  // Loaded is already true for the project still open, so the cleared modified flag is what shows
  // that the write-back has been through.
  ASSERT_TRUE(PumpUntil([this] { return Loaded() && !IsClashDataModified(); })) << BoxesText();
  EXPECT_EQ(offeredWriteBack, std::vector<bool>{true});
  bool asked = false;
  for (const auto& b : boxes) asked = asked || (b.prompt == "Are you sure?" && b.style == 292);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(IsClashDataModified());
  // The statuses are read after the project was loaded again, so they have made the way to PDS and
  // back.
  for (const std::string& id : ids) EXPECT_EQ(WorkingStatus(id), "Approved") << id;
}

// A write-back that leaves a local review unwritten is no save: the project stays open and
// modified, and the box names the clash.
TEST_F(SessionWindowTest, WriteBackLeavingAReviewUnwrittenKeepsTheProjectModified) {
  UseStatusStore();
  Start();
  const std::vector<std::string> ids = SelectFirst(2);
  ASSERT_EQ(ids.size(), 2u);
  for (const std::string& id : ids)
    WorkingMDBConn()->Execute("UPDATE clashes SET status = 'Unapproved', [action] = NULL WHERE clash_id = " + id);
  ClickButton(1);
  ASSERT_TRUE(IsClashDataModified());
  // The two clashes are set up to part ways: this one keeps its fresh review and is written, the
  // other gets a review date of 2001 and loses to the one in PDS.
  WorkingMDBConn()->Execute("UPDATE clashes SET review_comment = 'goes to PDS' WHERE clash_id = " + ids[0]);
  // Older than the clash's PDS review: the merge leaves it out.
  WorkingMDBConn()->Execute(
      "UPDATE clashes SET review_comment = 'left out', recent_review_date = #2001-02-03# WHERE clash_id = " + ids[1]);
  boxes.clear();
  AnswerSavePrompt(0);
  // Starts false, so the true expected below has to be set by CloseProject: an incomplete
  // write-back stops the close just as a cancel does.
  bool cancelled = false;
  win->CloseProject(true, cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(win->IsLoaded());
  EXPECT_TRUE(Loaded());
  EXPECT_TRUE(IsClashDataModified());
  bool told = false;
  // Only the start of the message is compared, up to the clash id; the reason after the colon is
  // left open.
  for (const auto& b : boxes)
    told |= b.prompt.rfind("Changes written, but 1 local review was not written (clash_id " + ids[1] + "): ", 0) == 0;
  EXPECT_TRUE(told) << BoxesText();
}

TEST_F(SessionWindowTest, UnsavedChangesSurviveEveryFailedOrCancelledSave) {
  UseStatusStore();
  Start();
  const std::vector<std::string> ids = SelectFirst(1);
  WorkingMDBConn()->Execute("UPDATE clashes SET status = 'Unapproved', [action] = NULL WHERE clash_id = " + ids[0]);
  // Button 2 passes action 2, which the store also turns into the status 'Approved', as the check
  // below expects.
  ClickButton(2);
  ASSERT_TRUE(IsClashDataModified());
  // Run after each failed attempt: the window, the project, the modified flag and the approval
  // must all be as before, and the window's Tag empty.
  auto stillOpen = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(win->IsLoaded());
    EXPECT_TRUE(Loaded());
    EXPECT_TRUE(IsClashDataModified());
    EXPECT_EQ(WorkingStatus(ids[0]), "Approved");
    EXPECT_EQ(win->Tag(), "");
  };

  // A cancelled Save As box, then Exit.
  AnswerSavePrompt(1);
  // With no file name the Save As box counts as cancelled, and that has to stop the exit too.
  dialogAnswer.clear();
  win->ExitProgram();
  stillOpen("cancelled Save As");
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.back().kind, ui::DialogKind::SaveAs);
  EXPECT_EQ(dialogs.back().fileName, demo->projectNo + "_clashes");
  EXPECT_EQ(dialogs.back().filter, "Quellmark access database(*.mdb)|*.mdb");
  EXPECT_EQ(dialogs.back().flags, 0x80802);

  // A file save that fails, then the module switch.
  AnswerSavePrompt(1);
  // The box is confirmed this time, so the failure comes from the save itself and not from a
  // cancel.
  dialogAnswer = "C:\\no such folder\\x.mdb";
  boxes.clear();
  win->SwitchToCheckModule();
  stillOpen("failed file save");
  EXPECT_FALSE(boxes.empty()) << "the failure is shown";

  // A refused write-back, then loading another project.
  SetStoreStepObserver([](std::string_view step) {
    if (step == kSaveStepCheckLocks) throw OwnError("", "Refused by the test");
  });
  AnswerSavePrompt(0);
  Item("Menu_File_LoadClashes4PDS").Action()->trigger();
  // Taken out again at once, or it would refuse later write-backs as well.
  SetStoreStepObserver({});
  stillOpen("refused write-back");
  // One selection from the start-up and one from this command.
  EXPECT_EQ(selections.size(), 2u);

  // Discarding closes.
  AnswerSavePrompt(2);
  selectFile.clear();
  selectProject.clear();
  bool cancelled = false;
  win->CloseProject(true, cancelled);
  EXPECT_FALSE(cancelled);
  EXPECT_FALSE(IsClashDataModified());
  EXPECT_EQ(GetCurrentProjectNo(), "NO_PROJECT");
}

TEST_F(SessionWindowTest, MenuKeysAndToolbarButtonsReachTheirCommands) {
  Start();
  // Stands in for the status front end, records the filter and action, and checks that menu and
  // toolbar both allow the dialog and the messages.
  gSetClashStatus = [this](const std::string& filter, int32_t action, int32_t&, bool allowDialog, bool showMessage) {
    EXPECT_TRUE(allowDialog);
    EXPECT_TRUE(showMessage);
    statusCalls.emplace_back(filter, action);
    return false;  // the description dialog was cancelled: nothing is refreshed
  };
  const std::vector<std::string> ids = SelectFirst(2);
  const std::string filter = "clash_id IN (" + ids[0] + ", " + ids[1] + ")";
  const std::pair<const char*, int32_t> clashMenu[] = {{"Menu_Clash_ApproveReal", 1},
                                                       {"Menu_Clash_ApproveFalse", 2},
                                                       {"Menu_Clash_Unapprove", 3},
                                                       {"Menu_Clash_SetDescription", 0}};
  for (const auto& [key, action] : clashMenu) Item(key).Action()->trigger();
  // The buttons repeat the four menu commands in the same order, so calls 0 to 3 come from the
  // menu and 4 to 7 from the toolbar.
  for (int button : {1, 2, 3, 4}) ClickButton(button);
  ASSERT_EQ(statusCalls.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(statusCalls[i].first, filter);
    // The action follows the place in the group of four: call 6 gives 6 % 4 = 2 and so action 3,
    // while calls 3 and 7 are the description with action 0.
    EXPECT_EQ(statusCalls[i].second, i % 4 == 3 ? 0 : static_cast<int32_t>(i % 4 + 1));
  }

  // The report dialog from the menu and from button 8.
  int reports = 0;
  // Two steps are queued, one for the menu command and one for the button; each unloads the
  // dialog, or the command would not return.
  for (int i = 0; i < 2; ++i)
    WhenShown("frmOutput", [&reports](ui::Form& f) {
      ++reports;
      f.Unload();
    });
  Item("Menu_Tools_Report").Action()->trigger();
  ClickButton(8);
  EXPECT_EQ(reports, 2);

  // The explicit save offers no discard; Cancel changes nothing.
  for (int i = 0; i < 2; ++i)
    WhenShown("frmSaveChanges", [](ui::Form& f) {
      auto& p = dynamic_cast<frmSaveChanges&>(f);
      EXPECT_FALSE(p.Option1(2).Enabled());
      p.cmdCancel.click();
    });
  Item("Menu_File_Save").Action()->trigger();
  ClickButton(10);
  // An empty queue proves that both prompts really came up and were cancelled.
  EXPECT_TRUE(modal.empty());

  // The event window and its stored choice.
  ASSERT_TRUE(Item("Menu_View_EventWindow").Enabled());
  // The starting state is read and not assumed; the stored value must be its opposite, '0' if the
  // window was shown and '1' if not.
  const bool shown = Item("Menu_View_EventWindow").Checked();
  Item("Menu_View_EventWindow").Action()->trigger();
  EXPECT_EQ(Item("Menu_View_EventWindow").Checked(), !shown);
  EXPECT_EQ(Config("Approve", "EventWindow"), shown ? "0" : "1");

  // Showing a clash reports its error through the toolbar's handler, like button 7.
  boxes.clear();
  // Replaces the preparation step by one that only records the call, so no clash is really
  // displayed.
  win->prepareShowClash = [this](bool showToolbar, bool&) {
    EXPECT_TRUE(showToolbar);
    statusCalls.emplace_back("show", 7);
  };
  Item("Menu_Clash_Show").Action()->trigger();
  ClickButton(7);
  EXPECT_EQ(statusCalls.back().first, "show");
  // The eight status calls from above plus one show from the menu and one from button 7.
  EXPECT_EQ(statusCalls.size(), 10u);
  win->prepareShowClash = [this](bool showToolbar, bool& cancelled) { win->PrepareShowClash(showToolbar, cancelled); };
  EXPECT_TRUE(boxes.empty()) << BoxesText();
}

// A prompt that goes away without a choice keeps the changes, as Cancel does.
TEST_F(SessionWindowTest, APromptLeftWithoutAChoiceCancels) {
  UseStatusStore();
  Start();
  SelectFirst(1);
  ClickButton(1);
  ASSERT_TRUE(IsClashDataModified());
  WhenShown("frmSaveChanges", [](ui::Form& f) {
    EXPECT_EQ(dynamic_cast<frmSaveChanges&>(f).GetStatus(), -1);
    // Hiding the form ends the showing with the status still at -1, so neither OK nor Cancel has
    // been pressed.
    f.Hide();
  });
  bool cancelled = false;
  win->SaveChanges(true, cancelled);
  // Shows that the step ran; without it the cancel below could have another cause.
  EXPECT_TRUE(modal.empty());
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(IsClashDataModified());
}

TEST_F(SessionWindowTest, ASavedProjectReopensOfflineWithoutItsSchema) {
  UseStatusStore();
  Start();
  SelectFirst(2);
  ClickButton(3);
  ASSERT_TRUE(IsClashDataModified());
  const std::string saved = fs::ToWindowsPath(qm::test::MakeScratchDir("saved") / "mine.mdb");
  dialogAnswer = saved;
  AnswerSavePrompt(1);
  // This is the explicit save. Option 1 sends it to the Save As box, which is answered with the
  // path set above.
  ClickButton(10);
  EXPECT_FALSE(IsClashDataModified());
  ASSERT_TRUE(sfs::exists(fs::ToHostPath(saved)));

  // The site loses the schema: the database opens offline.
  const sfs::path list = site::Root() / "ris" / "schemas" / "SCHEMAS";
  const sfs::path aside = list.string() + ".aside";
  sfs::rename(list, aside);
  // Released after the list was moved, so that opening the database has to connect anew and finds
  // no schema.
  ReleaseCRIS();
  dialogAnswer = saved;
  Item("Menu_File_LoadClashes4File").Action()->trigger();
  // Loaded alone is already true from the first project; the definition file tells that the saved
  // database is the one now open.
  ASSERT_TRUE(PumpUntil([this] { return Loaded() && GetProjectDefinitionFile() == dialogAnswer; }));
  EXPECT_FALSE(IsProjectSchemaExists());
  EXPECT_EQ(Slot(1), "&1 " + demo->projectNo + " (" + saved + ")");
  EXPECT_NE(Caption().find(demo->projectNo), std::string::npos);
  SelectFirst(1);
  ClickButton(1);
  // The next Save As is to be cancelled, so the name is cleared only after the load has used it.
  dialogAnswer.clear();
  // Offline the write-back may not be preselected, hence the false.
  AnswerSavePrompt(1, false);
  bool cancelled = false;
  win->SaveChanges(true, cancelled);
  EXPECT_EQ(offeredWriteBack.back(), false);
  // A project opened from a file proposes that file's name, where one loaded from PDS proposes the
  // project number with '_clashes'.
  EXPECT_EQ(dialogs.back().fileName, "mine.mdb");
  EXPECT_TRUE(cancelled);
  // The schema list is put back and the connection dropped again, so that later tests find the
  // site as it was.
  sfs::rename(aside, list);
  ReleaseCRIS();
}

TEST_F(SessionWindowTest, AReadOnlySavedDatabaseOpensForReviewAndFillsTheGrid) {
  Start();
  // Taken from the PDS load, as the number the reopened copy has to match.
  const int32_t count = WorkingCount();
  // A reviewer's copy on a read-only share.
  const std::string saved = fs::ToWindowsPath(qm::test::MakeScratchDir("share") / "review.mdb");
  SaveClashes2File(saved);
  const sfs::path host = fs::ToHostPath(saved);
  sfs::permissions(host, sfs::perms::owner_read | sfs::perms::group_read | sfs::perms::others_read);
  // Read before the load, to compare byte for byte afterwards.
  const std::string bytes = qm::test::ReadFile(host);
  boxes.clear();
  dialogAnswer = saved;
  Item("Menu_File_LoadClashes4File").Action()->trigger();
  // Waits for the new definition file as well, because the project loaded by Start would satisfy
  // Loaded on its own.
  ASSERT_TRUE(PumpUntil([this] { return Loaded() && GetProjectDefinitionFile() == dialogAnswer; })) << BoxesText();
  EXPECT_TRUE(boxes.empty()) << BoxesText();
  EXPECT_EQ(ClashRecordset()->RecordCount(), count);
  EXPECT_NE(win->TDBGrid.Caption().find("Total: " + std::to_string(count) + " clashes"), std::string::npos)
      << win->TDBGrid.Caption();
  // The saved file is left as it was; the working copy is the program's own.
  EXPECT_EQ(qm::test::ReadFile(host), bytes);
  EXPECT_EQ(sfs::status(host).permissions() & sfs::perms::owner_write, sfs::perms::none);
  // The working copy must not inherit the read-only mode of its source, or approvals could not be
  // stored in it.
  EXPECT_FALSE(IsFileReadOnly(GetWorkingMDBPath()));
}

TEST_F(SessionWindowTest, LoadingTheOwnSettingsFileReloadsItAndAFailedCopyNamesTheFiles) {
  Start();
  const std::string own = GetUserIniFile();
  WriteIniValue(own, "Options", "Marker", "7");
  // Read after the marker was written, so it is the exact content that must survive both loads
  // below.
  const std::string before = qm::test::ReadFile(fs::ToHostPath(own));
  boxes.clear();
  // Source and target are the same file here. Copying it over itself could fail or empty it, so
  // neither a box nor a changed byte is accepted.
  dialogAnswer = own;
  // Marks the end of the log so far; only text added by the command is searched, since the
  // start-up may have logged the same settings.
  const size_t logged = LogText().size();
  Item("Menu_File_LoadSettings").Action()->trigger();
  EXPECT_TRUE(boxes.empty()) << BoxesText();
  EXPECT_EQ(qm::test::ReadFile(fs::ToHostPath(own)), before);
  // Reloaded: the settings are read again (their content goes to the log) and the grid rebuilt.
  const std::string since = LogText().substr(logged);
  EXPECT_NE(since.find("Loading settings from '" + own + "' ..."), std::string::npos) << since;
  EXPECT_NE(since.find("Marker=7"), std::string::npos) << since;

  // Another file that cannot be copied over the settings file (read-only): both named, and why.
  const std::string other = fs::ToWindowsPath(qm::test::MakeScratchDir("settings") / "other.ini");
  qm::test::WriteFile(fs::ToHostPath(other), "[Options]\r\nMarker=8\r\n");
  // The target of the copy is made read-only, while the source stays readable, so the error has to
  // come from writing.
  sfs::permissions(fs::ToHostPath(own), sfs::perms::owner_read);
  dialogAnswer = other;
  Item("Menu_File_LoadSettings").Action()->trigger();
  // Write permission is given back before the first ASSERT, which would leave the test at once and
  // the file locked.
  sfs::permissions(fs::ToHostPath(own), sfs::perms::owner_read | sfs::perms::owner_write);
  ASSERT_EQ(boxes.size(), 1u) << BoxesText();
  EXPECT_EQ(boxes[0].prompt, "File '" + other + "' cannot be copied to '" + own + "': Permission denied");
  EXPECT_EQ(qm::test::ReadFile(fs::ToHostPath(own)), before);
}

}  // namespace
