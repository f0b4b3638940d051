#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/INIFileModule.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/process/Process.h"
#include "platform/runtime/Date.h"
#include "reports/ReportGeneration.h"
#include "reports/ReportViewer.h"
#include "reports/frmOutput.h"
#include "tests/workspace/SessionFixture.h"

// The report dialog opened from the approval window over a small demo project: the shell records
// what it is asked to open, the clock stands at 2024-01-31 15:45:02, and the viewer
// is one of the test's own.
namespace qm::test {

class ReportFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    automation::RegisterInprocServer(automation::kSpreadsheetProgId, automation::kInprocLibrary);
    automation::RegisterSpreadsheetClasses();
    SetReportClock([] { return MakeDate(2024, 1, 31, 15, 45, 2); });
    process::SetShellHandler([this](const process::ShellRequest& r) {
      opened.push_back(r.file);
      return 42;
    });
    ReportViewer v;
    v.IsViewerActive = [this] { return viewerActive; };
    v.CloseViewer = [this] {
      ++viewerCloses;
      viewerActive = false;
    };
    SetReportViewer(v);
    out = MakeScratchDir("out");
  }
  void TearDown() override {
    SetReportViewer(UnavailableReportViewer());
    SetPdfReportWriter({});
    SetReportClock({});
    process::SetShellHandler({});
    SessionFixture::TearDown();
  }

  static std::string Stored(const std::string& key) {
    return GetIniValue(GetUserIniFile(), ReportSection(), key, "<none>");
  }
  static void Store(const std::string& key, const std::string& value) {
    WriteIniValue(GetUserIniFile(), ReportSection(), key, value);
  }

  // Opens the dialog from Tools > Report, runs `step` once its stored choices are restored, and
  // closes it when the step left it open. False when the dialog never showed.
  bool WithDialog(const std::function<void(frmOutput&)>& step) {
    bool ran = false;
    WhenShown("frmOutput", [&](ui::Form& f) {
      auto& d = dynamic_cast<frmOutput&>(f);
      PumpUntil([&d] { return d.Timer1.Interval() == 0; });
      step(d);
      ran = true;
      if (d.IsLoaded()) d.Unload();
    });
    Item("Menu_Tools_Report").Action()->trigger();
    return ran;
  }
  // Chooses type and scope as the user clicks them and presses OK with the save dialog answering
  // `file` (a host path; empty cancels). True when the dialog closed (a written report).
  bool Report(frmOutput& d, ui::UniOption& type, bool all, const std::filesystem::path& file) {
    type.click();
    (all ? d.optReportAll : d.optReportOnlySelected).click();
    dialogAnswer = file.empty() ? std::string() : fs::ToWindowsPath(file);
    d.cmdOK.click();
    return !d.IsLoaded();
  }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (int i = 0; i < win->lstLog.ListCount(); ++i) lines.push_back(win->lstLog.List(i));
    return lines;
  }
  // The last status line without its time.
  std::string LastLog() const {
    const auto lines = LogLines();
    if (lines.empty()) return {};
    const size_t tab = lines.back().find('\t');
    return tab == std::string::npos ? lines.back() : lines.back().substr(tab + 1);
  }
  bool Logged(const std::string& text) const {
    for (const std::string& l : LogLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::vector<std::string> opened;
  bool viewerActive = false;
  int viewerCloses = 0;
  std::filesystem::path out;
};

}  // namespace qm::test
