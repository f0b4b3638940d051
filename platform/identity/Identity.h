#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Who runs the program, on which computer, and in which groups.
//
// - The user is the account of the effective user id (never $USER).
// - Computer, domain and LAN group come from site.ini [Computer] Name, Domain, LanGroup; without
//   them the computer is COMPUTERNAME or the host name, the domain is the computer name (a local
//   logon) and the LAN group "WORKGROUP".
// - Groups of a user of this computer (directory ".") come from the operating system. Groups of a
//   domain user come from the site's directory file <site>/directory.ini: one section per domain,
//   one key per user, the groups joined by ";":
//       [CORP]
//       jdoe=Domain Users;PDS Admins
//   A directory named "server.domain" is served by its own section, else by the domain's. A
//   directory (or its server) listed as "unreachable" in site.ini [Servers] cannot be bound.
// - Connected network drives are the drive letters of site.ini [Drives] whose folder lies in the
//   site's unc/ tree: P=unc/SRV/Data is the drive P: connected to \\SRV\Data.
namespace qm::identity {

// The answer of the workstation service; its texts are UTF-16 as that service hands them out.
struct Workstation {
  std::u16string lanGroup;
  std::u16string logonDomain;
  std::u16string userName;
};

// An account a directory holds: a user or a group.
struct Account {
  std::string name;
  bool isGroup = false;
};

// A connected network disk: local name ("P:") and remote name ("\\SRV\Data").
struct NetworkDrive {
  std::string localName;
  std::string remoteName;
};

// Where identity comes from. The base class reads the operating system and the site; tests
// derive from it to stage failures and to count queries.
class Source {
 public:
  virtual ~Source() = default;

  // The workstation service; nullopt when it does not answer.
  virtual std::optional<Workstation> QueryWorkstation();

  // The network object's properties; they raise qm::Error when a property cannot be read.
  virtual std::string UserName();
  virtual std::string ComputerName();
  virtual std::string UserDomain();

  // The "Domain" of each computer-system record, std::nullopt standing for a null value.
  virtual std::vector<std::optional<std::string>> ComputerSystemDomains();

  // Binds user `user` of directory `directory` ("." = this computer) and returns the names of
  // its groups in directory order; nullopt when the user cannot be bound (unknown user, unknown
  // or unreachable directory). Never raises.
  virtual std::optional<std::vector<std::string>> BindUser(const std::string& directory, const std::string& user);

  // The users, then the groups, of directory `directory`, each sorted by name: "." lists the
  // operating system's accounts of this computer, a domain the users of its section of the
  // directory file and the groups they belong to. nullopt when the directory cannot be listed
  // (unknown or unreachable). Never raises.
  virtual std::optional<std::vector<Account>> ListAccounts(const std::string& directory);
  // The domains of the directory file, in file order; unreachable ones are left out.
  virtual std::vector<std::string> DirectoryDomains();

  // The connected network disks in drive-letter order; nullopt when they cannot be listed.
  virtual std::optional<std::vector<NetworkDrive>> ConnectedDrives();
};

// The source in use (the system's unless a test replaced it).
Source& Current();
// Puts `source` in place; nullptr restores the system's.
void SetSource(std::unique_ptr<Source> source);

}  // namespace qm::identity
