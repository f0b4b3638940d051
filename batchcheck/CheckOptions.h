#pragma once
#include <string>

// The work of the check module's options dialog without its window: what it shows of an options
// file, the checks of OK and its writes.
namespace qm {

// The Interference Checker mode of a stored text: 2 for "2", else 1 (selected areas).
int IntCheckerModeOf(const std::string& stored);
// The mode stored for the current project in an options file (section "Check" + project).
int ReadIntCheckerMode(const std::string& optionsFile);

// What the dialog shows for an options file; the AutoLoad and tips values come from their own
// stores.
struct CheckOptionsValues {
  std::string maxJobsCount = "0";
  std::string jobTimeOut = "20";
  int intCheckerMode = 1;
  bool autoLoad = true;
  bool showTipsAtStartup = true;
};
CheckOptionsValues ReadCheckOptions(const std::string& optionsFile);

// The dialog's input as OK takes it.
struct CheckOptionsInput {
  std::string configFile;
  std::string maxJobsCount;
  std::string jobTimeOut;
  int intCheckerMode = 1;
  bool autoLoad = true;
  bool showTipsAtStartup = true;
};
// The checks of OK in their order; the first that fails raises error 1 with its message and nothing
// is written. The two number texts come back trimmed in `input` also when a check fails.
void CheckCheckOptionsInput(CheckOptionsInput& input);
// Makes input.configFile the options file of the run and writes every setting to its store. A
// store that refuses stops there with "File '%0%': write permission denied".
void WriteCheckOptions(const CheckOptionsInput& input);

}  // namespace qm
