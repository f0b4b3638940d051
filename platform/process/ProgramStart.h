#pragma once
#include <string>
#include <string_view>
#include <vector>

// What a program of the system does first in main(): the Windows environment, the argument string
// the system parses, and the display test.
namespace qm::process {

// Where the site's registry keeps the machine's PATH, as a Windows logon reads it.
inline constexpr std::string_view kMachineEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr std::string_view kMachinePathValue = "Path";

// The site's drive that the default TEMP lies on.
inline constexpr char kTempDrive = 'T';

// Names the site in QUELLMARK_SITE when it is unset or empty (the site's mark, see Process.h). Fills
// what Windows would have set when it is unset or empty: TEMP (a folder of the user's own: "T:\",
// the site's drive kTempDrive, when its folder is the user's and closed to others (the unmapped
// <site>/drives/t is made 0700); else TMPDIR when only the user can write it, else, mode 0700,
// $XDG_CACHE_HOME/quellmark when that path holds no blank, "." or "~", else Quellmark-<uid> in
// TMPDIR or /tmp), APPDATA (XDG_CONFIG_HOME, else
// HOME/.config), USERPROFILE (HOME), COMPUTERNAME (the host name) and USERNAME (the account's name).
// Then puts the machine PATH of the site's registry (a REG_EXPAND_SZ has its %NAME% references
// expanded) in front of the user's PATH, joined by ";", and names it in kMachinePathVariable
// (Process.h), so that the user's folders are read as the host reads them; called again, it puts
// the machine PATH in front of the user's PATH once more, not of its own earlier result. Never raises. A TEMP folder that another user owns (or a
// link in its place) is refused: TEMP stays unset, and the reason is written to standard error and
// returned ("" else).
std::string FillWindowsEnvironment();

// One argument as the system sees it: holding "/" anywhere but as its first character, it is a
// host path and becomes its Windows text; otherwise unchanged.
std::string ArgumentText(const std::string& arg);

// The argument string of a command line made from argv[1..]: an argument holding "/" anywhere but
// as its first character is a host path and becomes its Windows text; an argument that is empty or
// holds a blank or tab is enclosed in double quotes; the arguments are joined by one blank.
std::string BuildArgumentString(const std::vector<std::string>& args);
std::string BuildArgumentString(int argc, const char* const* argv);

// True when DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set and not empty.
bool HasDisplay();

// The job time-out (whole minutes, 0 none) that a check run hands to its batch jobs: the queue gives
// a job the environment of its submitter, and the PDS batch servers wait for no lock longer.
inline constexpr const char* kJobTimeOutVariable = "QUELLMARK_JOB_TIMEOUT";

// Sets a variable of this process's environment, which the programs it starts inherit, for its
// lifetime; then the variable is as it was (unset when it was unset).
class ScopedEnvironmentValue {
 public:
  ScopedEnvironmentValue(const char* name, const std::string& value);
  ~ScopedEnvironmentValue();
  ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
  ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

 private:
  std::string name_, old_;
  bool wasSet_ = false;
};

}  // namespace qm::process
