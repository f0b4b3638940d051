#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The site: the folder that stands for the workstation (see docs/ARCHITECTURE.md).
namespace qm::site {

// QUELLMARK_SITE, else $XDG_DATA_HOME/quellmark/site (~/.local/share/...). Created on first use
// with an empty site.ini, registry/, drives/ (drives/c for C:), unc/ and run/ (0700). Throws
// qm::Error when none of the three is set (HOME not an absolute path).
std::filesystem::path Root();

// The folder Root() names, made absolute, without creating anything. Throws as Root() does.
std::filesystem::path ConfiguredRoot();
// The same for another environment: `variable` gives a variable's value (nullptr when unset).
std::filesystem::path ConfiguredRoot(const std::function<const char*(const char*)>& variable);

// <site>/run, mode 0700: sockets, window records.
std::filesystem::path RunDir();

// <site>/queue: the batch queue's state (standins/queue); its requests/ folder holds one record per
// queued or running request, which the queue's clients watch. Nothing is created; throws as Root()
// does.
std::filesystem::path QueueDir();

// A value of site.ini ("" when absent). Sections: [Drives] (letter=host folder, relative to the
// site), [Computer] (Name, Domain, LanGroup), [Servers] (name=reachable|unreachable).
// Section and key compare without regard to case.
std::string Setting(const std::string& section, const std::string& key);

// Every key=value of a section of site.ini, in file order ("" keys never appear).
std::vector<std::pair<std::string, std::string>> Section(const std::string& section);

// Creates an empty site in dir (folders and a site.ini when missing); keeps what is there.
// Throws qm::Error when the folder cannot be made.
void InitSite(const std::filesystem::path& dir);

// The host folder of a drive letter: its [Drives] entry (relative to the site or absolute), else
// <site>/drives/<letter in lower case>. The drive exists when that folder exists.
std::filesystem::path DriveFolder(char letter);

}  // namespace qm::site
