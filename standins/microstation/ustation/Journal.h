#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The journal of the MicroStation stand-in `ustation`: one text file per process,
// <site>/run/ustation/<pid>.journal, one line per event, LF-ended, fields separated by TAB:
//
//   start	keyin	<design file>	<pipe name>     a key-in session began (first line)
//   start	automation                             an automation host began (first line)
//   mdl	<function>                             an MDL function of the command table ran
//   keyin	<text>                                 a key-in ran (also "exit", "mdl unload keyinpipe")
//   call	<member>[	<argument>...]                 an automation call arrived
//   fail	<key-in>	<reason>                         a key-in of the automation host could not be
//                                                   carried out (a design file that cannot be read ...);
//                                                   a reference it could not attach ("rf=") also fails
//                                                   the MbeSendCommand call (the rest of its text is
//                                                   not run)
//   paint	1	<calls>	<w>x<h>                       with a display: the window's picture of view 1 was
//                                                   drawn, showing the state after that many key-in calls
//   end	<exit code>                            the process ends normally
//
// Test knobs come from the file that QM_USTATION_BEHAVIOUR names (key=value lines):
//   exit_before_pipe=<code>   end with that exit code before the pipe exists
//   slow_start_ms=<n>         wait that long before loading the MDL application
//   greeting=<text>           greet with this text instead of the pipe name
//   greeting_upper=1          greet with the text in capitals
//   greeting_nul=1            greet with a trailing NUL byte
//   mdl_error=<code>          the MDL functions record this error (with mdl_error_source and
//                             mdl_error_description) for "GetLastMDLError"
//   empty_status=<n>          "IsDesignFileEmpty" replies with this status and no flag
//   cut_reply=<n>             every MDL reply is cut to its first n bytes
//   stay_alive_ms=<n>         after the pipe closed, stay alive that long before ending
//   keyin_error=<text>        an MbeSendCommand whose text begins with this (case aside) fails with
//                             an automation error and changes nothing
namespace qm::ustation {

inline constexpr const char* kBehaviourEnv = "QM_USTATION_BEHAVIOUR";

// The journal folder of the current site and the journal of one process.
std::filesystem::path JournalFolder();
std::filesystem::path JournalOf(int pid);

// Every journal of the site, each as its lines (without line ends), by file name.
std::vector<std::pair<int, std::vector<std::string>>> ReadJournals();

}  // namespace qm::ustation
