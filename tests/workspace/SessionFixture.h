#pragma once
#include <gtest/gtest.h>

#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "clashstore/StatusUpdate.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/Globals.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "database/CRIS.h"
#include "database/GlobalCRIS.h"
#include "pds/MSTNFuncModule.h"
#include "tests/clashstore/SeedFileUnits.h"
#include "tests/database/RisFixture.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Text.h"
#include "platform/ui/CommonDialog.h"
#include "privileges/PrivilegeMgrModule.h"
#include "privileges/frmPrivilegeMgr.h"
#include "reports/frmOutput.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/DemoProject.h"
#include "workspace/ClashStatus.h"
#include "workspace/frmQuellmgr.h"
#include "workspace/frmSaveChanges.h"

// The approval window over a small demo project: the selection dialog, the file dialogs and the
// message boxes answer from scripts, and modal windows are worked by steps queued for them.
namespace qm::test {

inline sitetool::DemoOptions SmallSessionDemo() {
  sitetool::DemoOptions o;
  o.clashes = 12;
  o.areas = 2;
  o.models = 1;
  o.history = 2;
  return o;
}

class SessionFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    SetDGNSettingsReader(ReadUnitsOfSeedFile);
    RegisterPrivilegeForms();
    RegisterReportForms();
    demo = &DemoProjectFixture(demoOptions);
    // A PDS text holding a line break is still refused by the write-back.
    CRIS other;
    other.DBWrite(demo->schema,
                  "UPDATE pdtable_135 SET review_comment = 'First line' WHERE review_comment LIKE 'First line%';");
    SetProgramFolder(demo->programFolder);
    ResetLocalisationForTests(demo->programFolder);
    std::filesystem::create_directories(fs::ToHostPath(GetLanguageDir()));
    temp = MakeScratchDir("systemp");
    gSysTempDir = fs::ToWindowsPath(temp) + "\\";
    InitLOGFile("", "", fs::ToWindowsPath(MakeScratchDir("log") / "run.log"));
    gMyPermissions.reset();
    SetUserIniFile("");
    WriteIniValue(GetUserIniFile(), "AutoFilter", "SetAutoFilter", "0");
    WriteIniValue(GetUserIniFile(), "AutoFilter", "ShowFilterDialog", "0");
    gSelectProject = [this](std::string& file, std::string& project, bool showFileButton) {
      selections.push_back(showFileButton);
      file = selectFile;
      project = selectProject;
    };
    selectFile = demo->controlFile;
    selectProject = demo->projectNo;
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      boxes.push_back({r.prompt, r.style & 0xFFF});
      if (!answers.empty()) {
        int a = answers.front();
        answers.pop_front();
        return a;
      }
      return (r.style & 0xF) == 4 ? 6 : 1;
    });
    ui::SetCommonDialogHandler([this](const ui::CommonDialogRequest& r) {
      dialogs.push_back(r);
      ui::CommonDialogAnswer a;
      a.ok = !dialogAnswer.empty();
      a.fileName = dialogAnswer;
      return a;
    });
    modalTimer.setInterval(10);
    QObject::connect(&modalTimer, &QTimer::timeout, [this] { WorkModal(); });
    modalTimer.start();
    win = &ui::FormObjectAs<frmQuellmgr>("frmQuellmgr");
  }
  void TearDown() override {
    answers.clear();
    SetClashDataModified(false);  // no save prompt on the way out
    UnloadAll();
    modalTimer.stop();
    ui::SetCommonDialogHandler({});
    gSetClashStatus = SetClashStatus;
    SetDGNSettingsReader({});
    SetReadOnlyMode(false);
    FreeClashes();
    ReleaseCRIS();
    gMyPermissions.reset();
    ShellFixture::TearDown();
  }

  // Runs the step when the named form is the visible modal window.
  void WhenShown(const std::string& form, std::function<void(ui::Form&)> step) {
    modal.emplace_back(form, std::move(step));
  }
  void WorkModal() {
    if (modal.empty()) return;
    ui::Form* f = ui::FindForm(modal.front().first);
    if (!f || !f->isVisible()) return;
    auto step = std::move(modal.front().second);
    modal.pop_front();
    step(*f);
  }

  bool Loaded() const {
    return GetCurrentProjectNo() == demo->projectNo && ClashRecordset() &&
           ClashRecordset()->State() == ado::adStateOpen;
  }
  // Shows the window and waits until its start-up has run.
  void Start(bool expectLoad = true) {
    win->Show(false);
    ASSERT_TRUE(PumpUntil([this] { return win->Timer1.Interval() == 0 && !win->settingUp; }));
    if (expectLoad) {
      ASSERT_TRUE(PumpUntil([this] { return Loaded(); })) << BoxesText();
    }
    PumpUntil([] { return false; }, 50);
  }
  std::string BoxesText() const {
    std::string t;
    for (const auto& b : boxes) t += std::to_string(b.style) + ": " + b.prompt + "\n";
    return t;
  }
  std::string Caption() { return win->UniCaption1.Caption(); }
  std::string Slot(int i) {
    ui::MenuItem* item = win->UniMenu1.Menus()("Menu_File_RecentProject" + std::to_string(i));
    return item && item->Visible() ? item->Caption() : "<hidden>";
  }
  ui::MenuItem& Item(const std::string& key) { return *win->UniMenu1.Menus()(key); }
  static std::string Config(const std::string& section, const std::string& key) {
    return GetIniValue(GetConfigIniFile(), section, key, "<none>", true);
  }
  // The status of a clash in the working database.
  static std::string WorkingStatus(const std::string& id) {
    auto rs = WorkingMDBConn()->Execute("SELECT status FROM clashes WHERE clash_id = " + id);
    return rs->Eof() ? "<none>" : rs->Value(size_t{0}).ToText();
  }
  // Selects the rows of the first n clashes; their ids.
  std::vector<std::string> SelectFirst(int n) {
    std::vector<std::string> ids;
    std::vector<ui::Bookmark> marks;
    ClashRecordset()->MoveFirst();
    for (int i = 0; i < n && !ClashRecordset()->Eof(); ++i, ClashRecordset()->MoveNext()) {
      ids.push_back(ClashRecordset()->Value("clash_id").ToText());
      marks.push_back(ClashRecordset()->GetBookmark());
    }
    SelectBookmarks(marks);
    return ids;
  }
  // Makes the rows of the bookmarks the grid's selection, the first row current.
  void SelectBookmarks(const std::vector<ui::Bookmark>& marks) {
    ClashRecordset()->MoveFirst();
    PumpUntil([] { return false; }, 30);
    win->TDBGrid.SelBookmarksClear();
    for (ui::Bookmark b : marks) win->TDBGrid.SelBookmarksAdd(b);
  }
  static int32_t WorkingCount() {
    return static_cast<int32_t>(WorkingMDBConn()->Execute("SELECT COUNT(*) FROM clashes")->Value(size_t{0}).ToDouble());
  }
  // The status front end as far as the approval commands need it.
  void UseStatusStore() {
    gSetClashStatus = [this](const std::string& filter, int32_t action, int32_t& count, bool, bool) {
      statusCalls.emplace_back(filter, action);
      SetClashStatusA(filter, "by test", action, 1, count);
      SetClashDataModified(true);
      return true;
    };
  }
  void ClickButton(int index) { win->Toolbar.Buttons(index)->Action()->trigger(); }
  // Picks the option of the save prompt and presses OK, when the prompt is shown.
  void AnswerSaveChanges(int option) {
    WhenShown("frmSaveChanges", [option](ui::Form& f) {
      auto& prompt = dynamic_cast<frmSaveChanges&>(f);
      prompt.Option1(option).SetValue(true);
      prompt.cmdOK.click();
    });
  }
  // The clashes of the demo schema, ascending, whose newest PDS review is a minute old or older (a
  // review of now would win) and that meet `also` (a condition on pdtable_132 AS c, or "1").
  std::vector<std::string> ClashesReviewedBeforeNow(const std::string& also = "1") const {
    return risfix::Rows(LCase(demo->schema),
                        "SELECT c.unique_clash_id FROM pdtable_132 c WHERE (" + also +
                            ") AND (SELECT MAX(review_date) FROM pdtable_135 r WHERE r.unique_clash_id = "
                            "c.unique_clash_id) < CAST(strftime('%s', 'now') AS INTEGER) - 60 ORDER BY "
                            "c.unique_clash_id");
  }

  // The demo project the session opens; a fixture that needs another one sets it before SetUp.
  sitetool::DemoOptions demoOptions = SmallSessionDemo();
  const sitetool::DemoProject* demo = nullptr;
  frmQuellmgr* win = nullptr;
  std::filesystem::path temp;
  std::vector<bool> selections;
  std::string selectFile, selectProject;
  std::deque<int> answers;
  std::vector<ui::CommonDialogRequest> dialogs;
  std::string dialogAnswer;
  std::deque<std::pair<std::string, std::function<void(ui::Form&)>>> modal;
  std::vector<std::pair<std::string, int32_t>> statusCalls;
  QTimer modalTimer;
};

}  // namespace qm::test
