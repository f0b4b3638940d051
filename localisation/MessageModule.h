#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Error.h"

// Message templates ("text %0% ...|||arg0|||arg1"), the central message box and the status sink.
namespace qm {

// kMessageSeparator, SplitMessageParams and FillMessageParams: platform/runtime/Error.h.

// The finished text: the template (translated when asked and translation is on), every "%i%"
// replaced by argument i in ascending order, "&" removed when asked. msg is left holding the filled-in
// untranslated template. Never raises.
std::string FormatMessageText(std::string& msg, bool translate, bool removeAmpersand);

// The central message box: translates, formats, clears the topmost state of topmost forms while it
// is up, shows the box (in batch mode: nothing, the default button's answer) and logs
// "[line:]source:text". `line` is the failing statement's line number, 0 when unknown.
int16_t ShowMessageBox(const std::string& prompt, int32_t buttons);
int16_t ShowMessageBox(const Error& prompt, int32_t buttons, int32_t line = 0);
// The same, as the error paths of event handlers call it (the error and 48).
int32_t ShowMessage(const std::string& prompt, int32_t buttons);
int32_t ShowMessage(const Error& prompt, int32_t buttons);

// True when the window (a form's hWnd) stays on top of the others.
bool IsWindowTopMost(int64_t hWnd);

// A progress line: formatted without translation, line breaks made blanks, written to the run log
// and shown in whichever of frmQuellmgr.lstLog, frmCheck.lstLog (last five lines),
// frmSplash.lblText and frmDRVWizard3.lblStatus is loaded; a line of more than 2,000 characters
// is shown cut there, ending in "…". Never raises; its own failure is shown through ShowMessage.
void WriteStatus(std::string msg);
// The text of the last status line WriteStatus wrote (as written to the log), "" before the first.
const std::string& LastStatusLine();

}  // namespace qm
