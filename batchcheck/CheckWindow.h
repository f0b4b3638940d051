#pragma once
#include <string>

// The check window's arithmetic and run outcome without the window: the layout for a window size,
// the choice of the start-up project and the exit code of an unattended run.
namespace qm {

// The smallest outer size of the check window, in twips.
inline constexpr double kCheckMinWidth = 9000, kCheckMinHeight = 5000;
// The parts of the window below the tree: the option area above the event window and the space
// below it, in twips.
inline constexpr double kCheckOptionsHeight = 650, kCheckBottomHeight = 1155;

struct CheckLayoutInput {
  double width = 0, height = 0;            // outer size
  double frameWidth = 0, frameHeight = 0;  // outer minus client size
  double logHeight = 1035;
  bool showLog = true;
  double startWidth = 1170;
  double statusHeight = 330;
};
struct CheckLayoutResult {
  double width = 0, height = 0;  // outer size after the minimum
  double pictureWidth = 0, pictureHeight = 0;
  double treeLeft = 105, treeTop = 105, treeWidth = 0, treeHeight = 0;
  double checkTop = 0, frameTop = 0;
  bool logVisible = false;
  double logLeft = 105, logTop = 0, logWidth = 0;
  double startLeft = 0, startTop = 0;
  double statusTop = 0, statusWidth = 0;
  double panel1Width = 0, panel2Width = 0;
  double progressLeft = 0, progressTop = 40, progressWidth = 0, progressHeight = 0;
};
CheckLayoutResult ComputeCheckLayout(const CheckLayoutInput& in);

// What the interactive start-up opens: a project when a start project was given or AutoLoad is on
// (the first recent entry, after the start project was put on top of the list when both its
// project and control file are known); else the project selection dialog.
struct CheckStartup {
  bool autoLoad = false;
  std::string pushItem;  // project + "|||" + control file, "" for none
};
CheckStartup ChooseCheckStartup(const std::string& startProject, bool autoLoadSetting, const std::string& controlFile,
                                const std::string& project);

// The exit code of an unattended run: 1 from its start until the check run reports that it reached
// its end ("Processing complete") with no Interference Checker job "Not OK".
void BeginUnattendedRun();
void MarkUnattendedRunComplete();

// The own error of a command whose work is not built yet.
[[noreturn]] void RaiseNotAvailable(const std::string& source, const std::string& what);

}  // namespace qm
