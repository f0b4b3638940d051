#pragma once
#include <cstdint>
#include <string>

// The check run of the check window: the Start button's action and the whole of an unattended run.
// It validates the selection against the PDS project, clears marker-file locks the user may clear,
// creates the check report, runs the Envelope Builder and then the Interference Checker jobs and
// closes the report. Its errors are shown (logged in an unattended run), never raised.
namespace qm {

class frmCheck;

void RunCheck(frmCheck& frm);

// A job limit of the options file: the trimmed text when it is a whole number 0 to 999 without
// "." or ",", else the default.
int32_t ParseCheckJobSetting(const std::string& text, int32_t defaultValue);

// The elapsed time between two dates as "hh:mm:ss" (whole days are left out).
std::string FormatElapsed(double start, double end);

}  // namespace qm
