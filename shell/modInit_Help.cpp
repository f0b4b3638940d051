/*
 * Builds the command line help as a script of echo lines and either hands it to a replaceable
 * runner or executes it through ExecA. ShowCommandLineHelp collects the banner, the process's
 * arguments and the program's own name; CommandLineHelpScript turns them into text without running
 * anything. Everything variable goes through EscapeEchoText, directly or by way of T, because the
 * interpreter would otherwise act on its special characters. SetHelpRunner has to be called before
 * ShowCommandLineHelp to take effect.
 */
#include <filesystem>
#include <vector>

#include "core/ExecA.h"
#include "core/Globals.h"
#include "localisation/MessageModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "shell/modInit.h"

namespace qm {
namespace {

// The runner lives in a function-local static, so it exists from the first use, whatever the order
// in which other files' globals are initialised. Empty means that the script is executed.
HelpRunner& Runner() {
  static HelpRunner runner;
  return runner;
}

// Takes the file name behind the process's own link without its last extension; when the link
// cannot be read, the application title serves instead.
std::string ExeBaseName() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(kAppTitle) : self.stem().string();
}

// Continuation of a description on the next echo line, in the column of the descriptions.
const std::string kContinuation = "\r\n@echo" + std::string(28, ' ');

// Stand-ins for the continuation arguments while the text is escaped: nothing in them is special
// to the interpreter, so they come through the escaping unchanged.
std::string Mark(int i) { return "{QMHELPCONT" + std::to_string(i) + "}"; }

// A translated description for an echo line: escaped, with its continuation arguments put in
// after the escaping so that their line breaks stay line breaks.
std::string T(const std::string& text, int continuations = 0, bool emptyThird = false) {
  std::string msg = text;
  for (int i = 0; i < continuations; ++i) msg += std::string(kMessageSeparator) + Mark(i);
  if (emptyThird) msg += std::string(kMessageSeparator);
  // The order matters: the marks are filled in as message arguments, the whole text is escaped,
  // and only then do the marks become line breaks. Escaped earlier, a CR LF would have turned into
  // two blanks.
  std::string out = EscapeEchoText(FormatMessageText(msg, true, true));
  for (int i = 0; i < continuations; ++i) {
    const std::string mark = Mark(i);
    // The replacement holds no mark, so each round removes one and the search ends.
    for (size_t p; (p = out.find(mark)) != std::string::npos;) out.replace(p, mark.size(), kContinuation);
  }
  return out;
}

}  // namespace

std::string EscapeEchoText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // A line break inside a banner or argument would start a new script line, so control
    // characters become blanks.
    if (u < 0x20 || u == 0x7F) {
      out += ' ';
    } else if (c == '%') {
      // A doubled percent sign prints as one in a script; "50% & more" leaves here as "50%% ^&
      // more".
      out += "%%";
    } else if (c == '^' || c == '&' || c == '|' || c == '<' || c == '>' || c == '"') {
      out += '^';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::string CommandLineHelpScript(const std::string& banner, const std::string& arguments,
                                  const std::string& exeBaseName) {
  const std::string dashes(60, '-');
  // "@echo" and 28 blanks make 33 characters, as long as "@echo /CMD control_file.cmd    - ", so
  // descriptions line up.
  const std::string indent = "@echo" + std::string(28, ' ');
  std::vector<std::string> lines;
  lines.push_back("@echo ON");
  lines.push_back("@echo " + dashes);
  lines.push_back("@echo            " + EscapeEchoText(banner));
  lines.push_back("@echo " + dashes);
  lines.push_back("@echo.");
  // The complaint appears for arguments that are neither blank nor a request for help.
  if (!TrimSpaces(arguments).empty() && !IsHelpRequest(arguments)) {
    lines.push_back("@echo.");
    lines.push_back("@echo Incorrect command line arguments: '" + EscapeEchoText(arguments) + "'");
    lines.push_back("@echo.");
  }
  lines.push_back("@echo.");
  lines.push_back("@echo " + T("Command line arguments for " + exeBaseName + ".exe:"));
  lines.push_back("@echo.");
  lines.push_back("@echo /Mode mode               - " + T("Execution modes:"));
  lines.push_back(indent + T("APPROVE - Approval Module"));
  lines.push_back(indent + T("CHECK - Envelope Builder and Interference Checker Module"));
  lines.push_back("@echo.");
  lines.push_back(
      "@echo /CMD control_file.cmd    - " +
      T("Path to the control file.%0%If control file is not defined, last%1%control file will be used.", 2, true));
  lines.push_back("@echo.");
  lines.push_back("@echo /Project project_name    - " +
                  T("PDS-Project name.%0%If project name is not defined, last%1%project will be used.", 2, true));
  lines.push_back("@echo.");
  lines.push_back("@echo /Config config_file.ini  - " +
                  T("Config file.%0%If not defined, last%1%config file will be used.", 2, true));
  lines.push_back("@echo.");
  lines.push_back("@echo /Listfile list_file.txt  - " +
                  T("Plain ASCII file with model names%0%(separated by line breaks).%1%Applicable only for envelope "
                    "generation.",
                    2, true));
  lines.push_back("@echo.");
  lines.push_back("@echo /batch                   - " +
                  T("If defined Envelope Builder and%0%Interference Checker will be run in batch mode", 1));
  lines.push_back("@echo.");
  lines.push_back("@echo " + T("Example:"));
  lines.push_back("@echo.");
  lines.push_back("@echo " + EscapeEchoText(exeBaseName) +
                  ".exe /Mode CHECK /CMD control_file.cmd /Project project_name /Config config_file.ini /batch");
  lines.push_back("@echo.");
  lines.push_back("@echo.");
  std::string script;
  for (size_t i = 0; i < lines.size(); ++i) {
    // CR LF stands between lines only; the script has none at its end.
    if (i) script += "\r\n";
    script += lines[i];
  }
  return script;
}

void SetHelpRunner(HelpRunner runner) { Runner() = std::move(runner); }

void ShowCommandLineHelp(const std::string& banner) {
  const std::string script = CommandLineHelpScript(banner, GetCommandArguments(), ExeBaseName());
  if (Runner()) {
    Runner()(script);
    return;
  }
  int32_t processId = 0;
  ExecA(script, "", 1, "", processId, true);
}

}  // namespace qm
