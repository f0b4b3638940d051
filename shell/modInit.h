#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Globals.h"
#include "platform/runtime/HelpRequest.h"

// Start-up of the main program: the start-up values, the command line and its help.
namespace qm {

// Fixed once start-up returned; read by the main windows.
extern std::string gStartControlFile;  // "/CMD", or the remembered control file
extern std::string gStartProject;      // "/Project"
extern std::string gStartConfigFile;   // "/Config", in a batch run only
extern std::string gStartListFile;     // "/Listfile"

// The argument string of the process: the command line after the program's own path and the
// blanks after it. main() sets it once.
void SetCommandArguments(const std::string& arguments);
const std::string& GetCommandArguments();

// What a command line asks for. The four values are trimmed and free of double quotes; the mode
// is only trimmed ("" when no /Mode was given).
struct CommandLineRequest {
  std::string mode;
  std::string controlFile;
  std::string project;
  std::string configFile;
  std::string listFile;
  bool batch = false;  // "/batch" switch
  bool help = false;   // a token that is no switch, or an argument string without any "/"
};
CommandLineRequest ParseCommandLine(std::string_view arguments);

// True when the argument string, in lower case, holds "/batch" anywhere.
bool HasBatchSwitch(std::string_view arguments);
// True for an explicit request of the help: "/?", "-h" or "--help" and nothing else. Any other text
// that shows the help is a mistake the help names.
bool IsHelpRequest(std::string_view arguments);
// AsksForHelp(arguments) (platform/runtime/HelpRequest.h): a help word anywhere asks for the help.

// "Brelwick Quellmark " + the program's version (6.0.0.1 form).
std::string GetProductBanner();

// The start-up procedure. Asked for the help, it shows it before anything else (no splash, no log)
// and ends with error 2 and no failure text. Every failure ends in its error path: the splash goes, both boxes are
// shown (logged only in a batch run) and no window stays loaded.
void Main();
// The number of the error that ended the last start-up (2 after the help), 0 after a normal one.
int32_t GetStartupErrorNumber();
// What the program prints on standard error for the start-up that just ended: the failure with the
// log's place, or the arguments the help was shown for; empty after a normal start and an asked-for
// help.
std::string GetStartupErrorText();

// The help script, lines joined by CR LF. Texts from outside (the argument string, translations)
// are escaped so that the interpreter shows them as they are. It prints to the terminal the program
// was started from, which stays, so it waits for no key.
std::string CommandLineHelpScript(const std::string& banner, const std::string& arguments,
                                  const std::string& exeBaseName);
// Shows the help on the program's output and waits for it.
void ShowCommandLineHelp(const std::string& banner);
// Escapes a text for an echo line: % doubled; ^ & | < > and " preceded by ^; control characters
// become blanks.
std::string EscapeEchoText(std::string_view text);

// Tests: runs the help script instead of the console window; an empty runner restores it.
using HelpRunner = std::function<void(const std::string& script)>;
void SetHelpRunner(HelpRunner runner);

}  // namespace qm
