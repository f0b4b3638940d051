#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The windows of the site's programs as other programs see them: one record file per window in
// <site>/run/windows. A program publishes the windows it wants found (the viewer's main window and
// its child windows, the MicroStation host's "MSTNTop") and withdraws them when they close; records
// of ended processes are ignored. Programs without a window layer publish through this module too.
//
// Another program changes a window by writing into its record (topmost, visibility, show command,
// placement); later reads return the change, and the owning program applies it to its window. Every
// change of a record (publishing, withdrawing, a request, the owner's write-back) reads, changes and
// writes under one lock of the record folder, so none is lost to another; each request counts up the
// record's `request`, so the owner can tell a request made after the one it applied.
namespace qm::process {

using WindowHandle = std::int64_t;

// Show commands as Windows numbers them.
inline constexpr int kShowHide = 0, kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3, kShowNoActivate = 4,
                     kShowShow = 5, kShowMinimize = 6, kShowMinNoActive = 7, kShowNA = 8, kShowRestore = 9;

struct WindowRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WindowRect&) const = default;
};

struct WindowRecord {
  WindowHandle handle = 0;
  int pid = 0;
  std::string title;
  bool topMost = false;
  std::string className;    // the window class ("" when the publisher gave none)
  WindowHandle parent = 0;  // 0 for a top-level window
  int order = 0;            // place among its parent's children, first = lowest
  bool visible = true;
  int showCmd = kShowNormal;  // 1 normal, 2 minimised, 3 maximised
  bool restoreMaximised = false;  // minimised from maximised: a restore maximises it again
  WindowRect normal;          // the rectangle of the restored window
  WindowRect current;         // where the window is now
  std::int64_t request = 0;   // counts the changes other programs asked for
};

// A handle unique across the programs of a site (the process id in its high bits).
WindowHandle NewWindowHandle();

// Adds or replaces the record of one top-level window of this process.
void PublishWindow(WindowHandle handle, const std::string& title, bool topMost = false,
                   const std::string& className = "");
// Adds or replaces a whole record (its pid becomes this process's).
void PublishWindowRecord(const WindowRecord& record);
void WithdrawWindow(WindowHandle handle);
// Changes a live record as one step against every other change: change() gets the record as it stands
// and returns false to leave it as it is. False when there is no such record. The owner writes back
// through this what it owns (its title, where the window is now).
bool UpdateWindowRecord(WindowHandle handle, const std::function<bool(WindowRecord&)>& change);
// Records of running processes' top-level windows, newest first; includes this process's own.
std::vector<WindowRecord> ListWindowRecords();
// The record of one window (top-level or child) of a running process; false when there is none.
bool ReadWindowRecord(WindowHandle handle, WindowRecord& record);
// The child windows of a window, in their order.
std::vector<WindowRecord> ChildWindowRecords(WindowHandle parent);
// The newest record of a running process with that window class (compared without case); handle 0
// when there is none.
WindowRecord FindWindowRecordByClass(const std::string& className);

// Changes another program's window asks for; false when there is no such record.
bool SetRecordTopMost(WindowHandle handle, bool topMost);
// Marks the record touched (the owner raises the window touched last), changing nothing else.
bool TouchRecord(WindowHandle handle);
// As Windows' ShowWindow does: hide, show, minimise, maximise, restore (a minimised window gets back the
// state it had before, a maximised one becomes normal).
bool SetRecordShow(WindowHandle handle, int showCmd);
// The show command and normal rectangle of a placement.
bool SetRecordPlacement(WindowHandle handle, int showCmd, const WindowRect& normal);

}  // namespace qm::process
