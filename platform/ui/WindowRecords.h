#pragma once
#include <string>
#include <vector>

#include "platform/ui/Form.h"

// The windows of the site's programs as other programs see them: one record file per window in
// <site>/run/windows. A program publishes the windows it wants found (the viewer's main window) and
// withdraws them when they close; records of ended processes are ignored.
namespace qm::ui {

struct WindowRecord {
  WindowHandle handle = 0;
  int pid = 0;
  std::string title;
  bool topMost = false;
};

// Adds or replaces the record of one window of this process.
void PublishWindow(WindowHandle handle, const std::string& title, bool topMost = false);
void WithdrawWindow(WindowHandle handle);
// Records of running processes, newest first; includes this process's own records.
std::vector<WindowRecord> ListWindowRecords();
// Sets the topmost state a record asks its program for; false when there is no such record.
bool SetRecordTopMost(WindowHandle handle, bool topMost);

}  // namespace qm::ui
