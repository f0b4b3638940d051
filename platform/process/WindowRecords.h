#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The windows of the site's programs as other programs see them: one record file per window in
// <site>/run/windows. A program publishes the windows it wants found (the viewer's main window,
// the MicroStation host's "MSTNTop") and withdraws them when they close; records of ended
// processes are ignored. Programs without a window layer publish through this module as well.
namespace qm::process {

using WindowHandle = std::int64_t;

struct WindowRecord {
  WindowHandle handle = 0;
  int pid = 0;
  std::string title;
  bool topMost = false;
  std::string className;  // the window class ("" when the publisher gave none)
};

// Adds or replaces the record of one window of this process.
void PublishWindow(WindowHandle handle, const std::string& title, bool topMost = false,
                   const std::string& className = "");
void WithdrawWindow(WindowHandle handle);
// Records of running processes, newest first; includes this process's own records.
std::vector<WindowRecord> ListWindowRecords();
// The newest record of a running process with that window class (compared without case); handle 0
// when there is none.
WindowRecord FindWindowRecordByClass(const std::string& className);
// Sets the topmost state a record asks its program for; false when there is no such record.
bool SetRecordTopMost(WindowHandle handle, bool topMost);

}  // namespace qm::process
