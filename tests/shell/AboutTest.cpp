/*
 * Drives the About box, the system information lookup behind its button, and the opening of the
 * manual. The fixture swaps message boxes and the program starter for recorders, so a test puts
 * entries in the site's registry, calls the shell code and reads what was shown or started. Modal
 * boxes are operated by a timer callback queued before ShowAbout. Two tests put the real starter
 * back, and one of them launches a real child process that it has to end itself. The last test
 * looks at the files the build places beside the program.
 */
#include <QTimer>

#include "core/LOGModule.h"
#include "core/ProcessModule.h"
#include "core/RegistryModule.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "qm_version.h"
#include "shell/frmAbout.h"
#include "shell/modMenu.h"
#include "tests/shell/ShellTestSupport.h"

using namespace qm;
namespace reg = qm::registry;
namespace sfs = std::filesystem;

namespace {

constexpr const char* kInfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
constexpr const char* kLocationKey = "SOFTWARE\\Microsoft\\Shared Tools Location";
constexpr const char* kUnavailable = "System Information Is Unavailable At This Time";

// Keeps the title too, which the entries in boxes do not record.
struct PlainBox {
  std::string prompt, title;
  int style;
};

class AboutTest : public qm::test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // Entries left by an earlier test would otherwise be found by the lookup.
    sfs::remove_all(test::SiteDir() / "registry");
    // Records each box in both lists and answers 1 at once, so no test waits for a click.
    ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
      plain.push_back({r.prompt, r.title, r.style});
      boxes.push_back({r.prompt, r.style});
      return 1;
    });
    // Only notes the program, so nothing is launched until a test puts the real starter back.
    SetSysInfoStarter([this](const std::string& program) { starts.push_back(program); });
  }
  void TearDown() override {
    // The starter captures this fixture, so it has to go before the fixture does.
    SetSysInfoStarter({});
    process::SetShellHandler({});
    ShellFixture::TearDown();
  }
  // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own checks.
  static void Put(const char* key, const reg::Value& v) {
    ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, key, ""), reg::Status::kOk);
    ASSERT_EQ(reg::SetValue(reg::kLocalMachine, key, "", v), reg::Status::kOk);
  }
  // A folder of drive C with an "msinfo32.exe" in it, as a Windows path.
  static std::string FolderWithProgram(bool withProgram) {
    const sfs::path dir = test::MakeScratchDir("msinfo");
    // The name is lower case while the lookup is expected to start "MSINFO32.EXE", so finding the
    // file must not depend on case.
    if (withProgram) test::WriteFile(dir / "msinfo32.exe", "program");
    return fs::ToWindowsPath(dir);
  }
  std::vector<PlainBox> plain;
  std::vector<std::string> starts;
};

}  // namespace

TEST_F(AboutTest, BoxShowsTheNoticeWithTheRunningVersionAndClosesWithOk) {
  frmAbout& about = ui::FormObjectAs<frmAbout>("frmAbout");
  std::string notice, title;
  bool modal = false;
  // Has to be queued before ShowAbout, which blocks while the box is open. The callback runs
  // inside the box's event loop, reads the controls while they are showing, and clicks OK so that
  // the call returns.
  QTimer::singleShot(0, [&] {
    modal = about.isVisible() && about.isModal();
    notice = about.lblNotice.Caption();
    title = about.UniCaption1.Caption();
    about.cmdOK.click();
  });
  ShowAbout();
  EXPECT_TRUE(modal);
  // Closing with OK has to unload the form, not merely hide it.
  EXPECT_FALSE(about.IsLoaded());
  EXPECT_EQ(title, "About");
  EXPECT_EQ(about.objectName(), "frmAbout");
  for (const char* name : {"UniCaption1", "Picture1", "lblNotice", "cmdSysInfo", "cmdOK", "Line1"})
    EXPECT_NE(about.FindControl(name), nullptr) << name;
  EXPECT_EQ(about.cmdSysInfo.Caption(), "&System Info...");

  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = notice.find("\r\n"); at != std::string::npos; at = notice.find("\r\n", start)) {
    lines.push_back(notice.substr(start, at - start));
    start = at + 2;
  }
  // The last line has no line break behind it, so the loop does not collect it.
  lines.push_back(notice.substr(start));
  // Stops the test here if the count is off, because the checks below index up to lines[7].
  ASSERT_EQ(lines.size(), 8u) << notice;
  EXPECT_EQ(GetFileVersionString("", false), QM_VERSION_TEXT);
  EXPECT_EQ(lines[0], std::string("Brelwick Quellmark ") + QM_VERSION_TEXT);
  EXPECT_FALSE(lines[1].empty());
  EXPECT_FALSE(lines[2].empty());
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4],
            "Varizevero, the Varizevero logo, PDS, IGDS and RIS are registered trademarks of Varizevero Corporation.");
  EXPECT_EQ(
      lines[5],
      "Bentley, the Bentley logo \"B\" and MicroStation are registered trademarks of Bentley Systems Incorporated.");
  EXPECT_EQ(lines[6], "Microsoft and Windows are registered trademarks of Microsoft Corporation.");
  EXPECT_EQ(lines[7], "All other brands and product names are trademarks of their respective owners.");
  EXPECT_EQ(AboutNoticeText(), notice);
}

TEST_F(AboutTest, BoxTellsWhereTheRunLogIs) {
  const std::string log = fs::ToWindowsPath(test::MakeScratchDir("aboutlog") / "run.log");
  // Sets the log path that the box is expected to show.
  InitLOGFile("", "", log);
  frmAbout& about = ui::FormObjectAs<frmAbout>("frmAbout");
  std::string shown;
  QTimer::singleShot(0, [&] {
    auto* label = about.FindControlAs<ui::Label>("lblLogFile");
    shown = label && label->isVisible() ? label->Caption() : "<none>";
    about.cmdOK.click();
  });
  ShowAbout();
  EXPECT_EQ(shown, "Log-file location: '" + log + "'");
}

TEST_F(AboutTest, SystemInformationIsFoundThroughTheRegistryOrReportedUnavailable) {
  const std::string withProgram = FolderWithProgram(true);
  const std::string withoutProgram = FolderWithProgram(false);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, reg::Value>> values;
    std::string started;  // "" -> the unavailable message
  };
  // This file does not exist on purpose: a PATH entry is passed on unchecked, whereas the MSINFO
  // folder counts only if the program is in it.
  const std::string path = "C:\\Tools\\Not There\\MSINFO32.EXE";
  const Case cases[] = {
      {"PATH is started unchanged", {{kInfoKey, reg::SzValue("PATH", path)}}, path},
      {"PATH wins over the folder",
       {{kInfoKey, reg::SzValue("PATH", path)}, {kLocationKey, reg::SzValue("MSINFO", withProgram)}},
       path},
      {"folder with the program",
       {{kLocationKey, reg::SzValue("MSINFO", withProgram)}},
       withProgram + "\\MSINFO32.EXE"},
      {"folder without the program", {{kLocationKey, reg::SzValue("MSINFO", withoutProgram)}}, ""},
      {"neither entry", {}, ""},
      {"PATH of another type", {{kInfoKey, reg::SzValue("PATH", path, reg::kExpandSz)}}, ""},
      {"PATH value missing, folder present",
       {{kInfoKey, reg::SzValue("Other", path)}, {kLocationKey, reg::SzValue("MSINFO", withProgram)}},
       withProgram + "\\MSINFO32.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs an empty registry. The PATH left by the second row would otherwise win over
    // the folder of the third.
    sfs::remove_all(test::SiteDir() / "registry");
    plain.clear();
    starts.clear();
    for (const auto& [key, value] : c.values) Put(key, value);
    frmAbout::StartSysInfo();
    if (c.started.empty()) {
      EXPECT_TRUE(starts.empty());
      ASSERT_EQ(plain.size(), 1u);
      EXPECT_EQ(plain[0].prompt, kUnavailable);
      EXPECT_EQ(plain[0].title, "Quellmark");
      EXPECT_EQ(plain[0].style, 0);
    } else {
      // Compares the whole list, so a second start would fail as well.
      EXPECT_EQ(starts, std::vector<std::string>{c.started});
      EXPECT_TRUE(plain.empty());
    }
  }
  // The unavailable message is not the central box's: nothing of it reaches the log.
  EXPECT_EQ(GetLOGFilePath(), "");
}

TEST_F(AboutTest, ProgramThatCannotBeStartedEndsInTheUnavailableMessage) {
  // An empty function puts the real starter back in place of the recorder from SetUp.
  SetSysInfoStarter({});  // the real start
  Put(kInfoKey, reg::SzValue("PATH", "C:\\Tools\\Not There\\MSINFO32.EXE"));
  frmAbout::StartSysInfo();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].prompt, kUnavailable);
  EXPECT_EQ(plain[0].title, "Quellmark");
}

TEST_F(AboutTest, GetKeyValueReadsTextsAndNumbersAndLeavesOtherTypes) {
  // The explicit length of 13 keeps the NUL and the four characters behind it in the stored value;
  // reading has to stop at the NUL and give "C:\x.exe".
  Put(kInfoKey, reg::SzValue("Text", std::string("C:\\x.exe\0tail", 13)));
  Put(kInfoKey, reg::DwordValue("Number", 1234));
  Put(kInfoKey, reg::Value{"Blob", reg::kBinary, "\x01\x02"});
  Put(kInfoKey, reg::SzValue("Long", std::string(1100, 'x')));
  // With a closing NUL this makes 1024 characters, which still fits, while the 1100 above do not.
  Put(kInfoKey, reg::SzValue("Fits", std::string(1023, 'x')));
  struct Case {
    const char* key;
    const char* name;
    bool ok;
    std::string value;
  };
  const Case cases[] = {
      {kInfoKey, "Text", true, "C:\\x.exe"},
      {kInfoKey, "Number", true, "1234"},
      {kInfoKey, "Blob", true, "before"},  // another type leaves the text as it was
      {kInfoKey, "Long", false, ""},       // longer than the buffer
      {kInfoKey, "Fits", true, std::string(1023, 'x')},
      {kInfoKey, "Missing", false, ""},
      {"SOFTWARE\\No\\Such\\Key", "PATH", false, ""},
  };
  for (const Case& c : cases) {
    // The preset text shows what the call did with it: a failed read empties it, and a value of
    // another type reports success but leaves it alone.
    std::string value = "before";
    EXPECT_EQ(frmAbout::GetKeyValue(HKEY_LOCAL_MACHINE, c.key, c.name, value), c.ok) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  std::string value = "before";
  // The same key and name under another root are not found, and the text is emptied.
  EXPECT_FALSE(frmAbout::GetKeyValue(HKEY_CURRENT_USER, kInfoKey, "Text", value));
  EXPECT_EQ(value, "");
}

TEST_F(AboutTest, ButtonStartsTheStandInOnASiteMadeByQmsite) {
  SetSysInfoStarter({});
  process::StartInfo init;
  init.program = test::BinDir() / "qmsite";
  init.args = {"init", test::SiteDir().string()};
  init.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  // The site has to be complete before the button is clicked, since SetUp emptied the registry the
  // lookup reads.
  ASSERT_EQ(process::Wait(process::Start(init)), 0);

  frmAbout& about = ui::FormObjectAs<frmAbout>("frmAbout");
  // Both clicks happen inside the modal loop: the first starts the program, the second closes the
  // box so that ShowAbout returns.
  QTimer::singleShot(0, [&] {
    about.cmdSysInfo.click();
    about.cmdOK.click();
  });
  ShowAbout();
  EXPECT_TRUE(plain.empty());
  // The window runs on its own, a child of this program.
  process::Pid child = 0;
  // The process may take a moment to appear, so the list is read repeatedly. Matching on the
  // parent keeps an msinfo32.exe started by some other program from being taken for ours, and
  // killed below.
  ASSERT_TRUE(PumpUntil([&] {
    for (const process::Entry& e : process::Snapshot())
      if (e.parent == process::OwnPid() && e.exeName == "msinfo32.exe") child = e.pid;
    return child != 0;
  }));
  EXPECT_EQ(process::Poll(child), process::State::Running);
  EXPECT_TRUE(process::Kill(child, 0));
  // Waiting after the kill collects the ended child, so it does not stay behind as a zombie.
  process::Wait(child);
}

TEST_F(AboutTest, ManualIsOpenedBesideTheProgramOrItsAbsenceNamed) {
  const std::string manual = fs::ToWindowsPath(programDir) + "\\Help\\Quellmark [en].pdf";
  ShowManual();  // the real shell: no manual there yet
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "File: '" + manual + "' not found");
  // Only the button and icon bits are compared; higher flags may differ.
  EXPECT_EQ(boxes[0].style & 0xFF, 48);  // exclamation, OK

  // Empties the list so that the check below sees only boxes from the second call.
  boxes.clear();
  sfs::create_directories(programDir / "Help");
  test::WriteFile(programDir / "Help" / "Quellmark [en].pdf", "%PDF-1.4\n");
  std::vector<process::ShellRequest> requests;
  process::SetShellHandler([&](const process::ShellRequest& r) {
    requests.push_back(r);
    // The Windows shell reports success with a value above 32, so 42 counts as opened and the 31
    // returned further down as a failure.
    return 42;
  });
  ShowManual();
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, "Open");
  EXPECT_EQ(requests[0].file, manual);
  EXPECT_EQ(requests[0].parameters, "");
  EXPECT_EQ(requests[0].directory, "");

  // No application for PDF files: the shell's own text, naming the manual.
  process::SetShellHandler([](const process::ShellRequest&) { return 31; });
  ShowManual();
  ASSERT_EQ(boxes.size(), 1u);
  // Finding the text at position 0 makes this a test of the beginning only.
  EXPECT_EQ(boxes[0].prompt.rfind("No association for file extension", 0), 0u) << boxes[0].prompt;
  EXPECT_NE(boxes[0].prompt.find(manual), std::string::npos) << boxes[0].prompt;
}

TEST_F(AboutTest, BuildPlacesTheManualAndTheTipsBesideTheProgram) {
  const std::string pdf = test::ReadFile(test::BinDir() / "Help" / "Quellmark [en].pdf");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  // An empty or stub file with the right first bytes would not pass.
  EXPECT_GT(pdf.size(), 2000u);
  const std::string tips = test::ReadFile(test::BinDir() / "tip.txt");
  size_t lines = 0;
  // Counts line ends, stepping over both characters of each, so a last line without one is not
  // counted.
  for (size_t at = tips.find("\r\n"); at != std::string::npos; at = tips.find("\r\n", at + 2)) ++lines;
  EXPECT_GE(lines, 12u);
  EXPECT_EQ(tips.find("\r\n\r\n"), std::string::npos);  // no empty tip
  EXPECT_NE(tips.find("///"), std::string::npos);
}
