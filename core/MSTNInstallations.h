#pragma once
#include <string>
#include <vector>

// The MicroStation installations of the workstation: HKEY_LOCAL_MACHINE
// "Software\Bentley\MicroStation\<key>" with "PathName" (the executable) and "Version".
namespace qm {

struct MSTNInstallation {
  std::string PathName;  // trimmed; always names an existing file
  std::string Version;   // trimmed; may be empty
};

// The installations in the order the registry lists their keys; those whose executable is missing
// are left out. Never fails: any error gives an empty list.
std::vector<MSTNInstallation> GetMSTNInstallations();

// The executable of the first installation whose version begins with "07.", else of the first one
// listed, else "". Unexpected errors are raised with "GetDefaultMSTNPath" in the source.
std::string GetDefaultMSTNPath();

}  // namespace qm
