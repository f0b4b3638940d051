#pragma once
#include <string>
#include <vector>

// Who runs the program: the workstation query and the identity of the network object, each asked
// once and then kept for the run.
namespace qm {

// The workstation's domain (its LAN group, else the user's logon domain); fills the current user
// name. An empty text when the workstation service does not answer; never raises.
std::string GetWorkstationInfo();
// The user name of the workstation query, queried again while it is empty; never raises.
std::string GetCurrentUserName();

// The network object's user, computer and user domain (for a local logon the domain of the
// computer system). Cached; a failure leaves the cache empty and is raised with the name added.
std::string GetMyUserName();
std::string GetMyComputerName();
std::string GetMyDomainName();
// LOGONSERVER without its pairs of backslashes ("\\DC01" -> "DC01"), cached once not empty.
std::string GetLogonServerName();

// The groups of `userName` in directory order; empty when there are none or the user cannot be
// bound. A blank `domain` means the domain the user logged on to (this computer for a local
// logon); the list of the last user asked is kept.
std::vector<std::string> GetAllGroupsOfUser(const std::string& userName, const std::string& domain);

// Forgets every cached value (a new identity source in tests).
void ResetIdentityCache();

}  // namespace qm
