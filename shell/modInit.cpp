/*
 * Takes the program from its argument string to the point where a main window can open. Main
 * handles a help request first, then loads the splash, sets up the log, checks the configuration
 * files, loads the language and applies the command line; the splash timer opens the window later.
 * Failures are thrown and meet in one handler, whose error path records number and text for the
 * two getters. SetCommandArguments has to run before Main, which reads the stored string.
 */
#include "shell/modInit.h"

#include <cstdlib>

#include "core/AppState.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/INIFileModule.h"
#include "core/LOGModule.h"
#include "core/Options.h"
#include "core/WindowHelpers.h"
#include "localisation/LanguageModule.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "platform/ui/FormRegistry.h"
#include "platform/ui/Screen.h"
#include "shell/frmSplash.h"

namespace qm {

std::string gStartControlFile;
std::string gStartProject;
std::string gStartConfigFile;
std::string gStartListFile;

namespace {

std::string g_arguments;
int32_t g_startupError = 0;
std::string g_startupErrorText;

constexpr std::string_view kSource = "Main";

std::string RemoveQuotes(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '"') out += c;
  return out;
}

// The value of a file switch: the rest after the switch name, trimmed, every double quote removed.
std::string SwitchValue(std::string_view token, size_t nameLength) {
  // Trimming comes before the quotes go, so blanks inside the quotes survive: ` "C:\My
  // Files\a.txt" ` becomes `C:\My Files\a.txt`.
  return RemoveQuotes(TrimSpaces(token.substr(nameLength)));
}

// Null when no such form is found. Main looks the splash up again for each late use, because Pump
// handles window events and the splash may be gone by then.
frmSplash* LoadedSplash() {
  ui::Form* f = ui::FindForm("frmSplash");
  return f ? dynamic_cast<frmSplash*>(f) : nullptr;
}

void UnloadIfLoaded(const char* name) {
  if (!IsFormLoaded(name)) return;
  if (ui::Form* f = ui::FindForm(name)) f->Unload();
}

}  // namespace

void SetCommandArguments(const std::string& arguments) { g_arguments = arguments; }
const std::string& GetCommandArguments() { return g_arguments; }

bool HasBatchSwitch(std::string_view arguments) { return LCase(arguments).find("/batch") != std::string::npos; }

bool IsHelpRequest(std::string_view arguments) { return IsHelpWord(arguments); }

// Cuts the string at every "/" and tells the pieces apart by their first letters, in either case.
// `/CMD "a.txt" /Mode check` gives an empty piece, `CMD "a.txt" ` and `Mode check`, hence control
// file a.txt and mode check. No value can contain a "/": it would start a new piece, so paths need
// backslashes. A repeated switch overwrites the earlier value.
CommandLineRequest ParseCommandLine(std::string_view arguments) {
  CommandLineRequest r;
  if (!arguments.empty()) {
    size_t start = 0;
    for (;;) {
      size_t slash = arguments.find('/', start);
      std::string_view token =
          arguments.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      // Upper case for the test only; the value is cut from the token as written.
      std::string upper = UCase(token);
      if (upper.starts_with("CMD")) {
        r.controlFile = SwitchValue(token, 3);
      } else if (upper.starts_with("PROJECT")) {
        r.project = SwitchValue(token, 7);
      } else if (upper.starts_with("CONFIG")) {
        r.configFile = SwitchValue(token, 6);
      } else if (upper.starts_with("LISTFILE")) {
        r.listFile = SwitchValue(token, 8);
      } else if (upper.starts_with("MODE")) {
        r.mode = std::string(TrimSpaces(token.substr(4)));
      } else if (upper.starts_with("BATCH")) {
        r.batch = true;
      } else if (!token.empty()) {
        // Empty pieces, such as the one before a leading "/", are passed over; other unknown text
        // asks for the help.
        r.help = true;
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    // Without this, `CMD a.txt` would pass as a switch although it has no "/". An empty string
    // does not get here and means a normal start.
    if (arguments.find('/') == std::string_view::npos) r.help = true;
  }
  return r;
}

std::string GetProductBanner() { return "Brelwick Quellmark " + GetFileVersionString("", false); }

int32_t GetStartupErrorNumber() { return g_startupError; }

std::string GetStartupErrorText() { return g_startupErrorText; }

void Main() {
  int32_t number = 0;
  std::string description;
  g_startupError = 0;
  g_startupErrorText.clear();
  try {
    ui::Screen::SetMousePointer(ui::kPointerHourglass);
    const std::string& arguments = GetCommandArguments();
    // Needed before the full parse further down: the splash hides itself on loading when BatchMode
    // is set. The flag is only switched on here, not off.
    if (HasBatchSwitch(arguments)) BatchMode = true;
    // No valid mode, so OpenMainWindow throws if it is called before the mode is known.
    gExecutionMode = -1;
    gStartControlFile.clear();
    gStartProject.clear();
    gStartConfigFile.clear();

    EnableTranslation();
    if (AsksForHelp(arguments)) {
      // The help is all that was asked for: no splash, no log, no check of the installation.
      try {
        // The help must appear even when the language cannot be loaded.
        InitLanguage(GetConfigIniFile());
      } catch (...) {}
      ShowCommandLineHelp(GetProductBanner());
      // Not a failure but the way out: kErrExit leads to the error path below, which shows no
      // boxes for it.
      throw Error(kErrExit, std::string(kSource), "exit");
    }
    SetOmnixInfo();

    auto& splash = ui::FormObjectAs<frmSplash>("frmSplash");
    splash.Load();
    if (!BatchMode && splash.IsLoaded()) splash.Show(false);
    // Lets the splash paint before the checks keep the thread busy.
    Pump();

    const std::string banner = GetProductBanner();
    if (splash.IsLoaded()) splash.lblText.SetCaption("Checking TEMP directory ...");

    const char* tempEnv = std::getenv("TEMP");
    const std::string temp = tempEnv ? tempEnv : "";
    if (!temp.empty() && IsFileExists(temp, kExistsFolder)) {
      InitLOGFile(banner, "", "");
      gSysTempDir = AddBackslash(temp);
      gTempDir = gSysTempDir;
      RemoveStaleRunFolders();  // what killed runs left behind
    } else {
      // The log is opened before either throw, so the error path can name its location. A fixed
      // path is used because TEMP is of no use here.
      InitLOGFile(banner, "", "C:\\Quellmark.log");
      if (temp.empty())
        throw OwnError(kSource,
                       "TEMP directory not defined. Please first set operating system environment variable TEMP "
                       "to correct folder");
      throw OwnError(kSource,
                     "TEMP directory: '%0%' not existing. Please first set operating system environment variable "
                     "TEMP to correct folder",
                     {temp});
    }

    const std::string programFolder = GetProgramFolder();
    WriteStatus("Checking main Quellmark config file: '" + programFolder + "\\Quellmgr.ini' ...");
    if (!IsFileExists(programFolder + "\\Quellmgr.ini", kExistsFile))
      throw OwnError(kSource, "Main Quellmark config file: 'Quellmgr.ini' not in '%0%' directory found",
                     {programFolder});

    const std::string configIni = GetConfigIniFile();
    WriteStatus("Checking main user config file: '" + configIni + "' ...");
    const std::string configDir = GetFileFolder(configIni);
    const bool configExists = IsFileExists(configIni, kExistsFile);
    // A folder without write access is accepted if the file already exists, since nothing has to
    // be created there. The file itself must then be writable, which the next check ensures.
    if (!IsFolderWritable(configDir) && !configExists)
      throw OwnError(kSource, "Directory '%0%': write permission denied", {configDir});
    if (configExists && IsFileReadOnly(configIni))
      throw OwnError(kSource, "File '%0%': write permission denied", {configIni});

    Pump();
    InitLanguage(GetConfigIniFile());

    WriteStatus("Command line arguments: '" + arguments + "'");
    CommandLineRequest request = ParseCommandLine(arguments);
    if (request.batch) BatchMode = true;

    if (request.help) {
      if (frmSplash* s = LoadedSplash()) s->ForceUnload();
      ShowCommandLineHelp(banner);
      // The same number as for a requested help; the error path tells the two apart with
      // AsksForHelp and records a text only for wrong arguments.
      throw Error(kErrExit, std::string(kSource), "exit");
    }

    // The mode keeps its spelling for the error message, while the upper-case copy is compared:
    // `/Mode check` gives CHECK and execution mode 1.
    std::string mode = IsBlank(request.mode) ? std::string("APPROVE") : request.mode;
    const std::string upperMode = UCase(mode);
    if (upperMode == "APPROVE") gExecutionMode = 0;
    else if (upperMode == "CHECK") gExecutionMode = 1;
    else throw OwnError(kSource, "Unknown execution mode '%0%'", {mode});
    WriteStatus("Execution mode: '" + upperMode + "'");
    // `/batch` without a mode fails here too, because a blank mode becomes APPROVE.
    if (BatchMode && gExecutionMode != 1)
      throw OwnError(kSource, "Batch mode not available in execution mode: '%0%'", {upperMode});

    // A project given without a control file falls back on the one in the user's configuration; an
    // explicit /CMD takes precedence.
    if (IsBlank(request.controlFile) && !IsBlank(request.project))
      request.controlFile = GetIniValue(GetConfigIniFile(), kAppTitle, "ControlFile", "", true);

    // Checked before any value is handed on, so a wrong path changes neither the start-up values
    // nor the configuration file.
    if (!request.configFile.empty() && !IsOptionsFileAvailable(request.configFile))
      throw OwnError(kSource, "User config file: '%0%' not exists", {request.configFile});

    if (!IsBlank(request.controlFile)) {
      WriteStatus("Control file: '" + request.controlFile + "'");
      gStartControlFile = request.controlFile;
    }
    if (!IsBlank(request.project)) {
      WriteStatus("PDS-Project: '" + request.project + "'");
      gStartProject = request.project;
    }
    if (!IsBlank(request.configFile)) {
      WriteStatus("User config file: '" + request.configFile + "'");
      // A batch run keeps the path in memory for this run only. An interactive run writes it to
      // the configuration file, in the section of its mode, where it outlasts the run.
      if (BatchMode) gStartConfigFile = request.configFile;
      else
        WriteIniValue(GetConfigIniFile(), gExecutionMode == 0 ? "Approve" : "Check", "UserConfigFile",
                      request.configFile);
    }
    if (!IsBlank(request.listFile)) {
      WriteStatus("List file: '" + request.listFile + "'");
      gStartListFile = request.listFile;
    }
    ui::Screen::SetMousePointer(ui::kPointerDefault);
    // The splash opens the main window once start-up is over, never before.
    if (frmSplash* s = LoadedSplash()) s->ArmTimer();
    return;
  } catch (...) {
    // Only number and text are taken out, so the message boxes below run after the exception has
    // been dealt with.
    Error e = CurrentError();
    number = e.Number();
    description = e.Description();
  }

  // Error path.
  ui::Screen::SetMousePointer(ui::kPointerDefault);
  g_startupError = number;
  try {
    // ForceUnload also stops the timer, so no main window follows a failed start-up. An error here
    // must not suppress the messages.
    if (frmSplash* s = LoadedSplash()) s->ForceUnload();
  } catch (...) {}
  if (number != kErrExit) {
    const std::string location = "Log-file location: '" + GetLOGFilePath() + "'";
    try {
      // Copies, because FormatMessageText gets modifiable strings and ShowMessage below needs the
      // unformatted ones. If formatting fails, the raw texts are recorded instead.
      std::string d = description, l = location;
      g_startupErrorText = FormatMessageText(d, true, true) + "\n" + FormatMessageText(l, true, true);
    } catch (...) {
      g_startupErrorText = description + "\n" + location;
    }
    ShowMessage(description, 16);
    ShowMessage(location, 48);
  } else if (!TrimSpaces(GetCommandArguments()).empty() && !AsksForHelp(GetCommandArguments())) {
    g_startupErrorText = "Incorrect command line arguments: '" + GetCommandArguments() + "'";
  }
  // Comes last and swallows its errors, so the number and text recorded above remain the result of
  // the start-up.
  try {
    UnloadIfLoaded("frmQuellmgr");
    UnloadIfLoaded("frmCheck");
  } catch (...) {}
}

}  // namespace qm
