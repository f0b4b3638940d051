#pragma once
#include <filesystem>
#include <string>

// The site: the folder that stands for the workstation (see docs/ARCHITECTURE.md).
namespace qm::site {

// QUELLMARK_SITE, else $XDG_DATA_HOME/quellmark/site (~/.local/share/...). Created on first use
// with an empty site.ini, registry/, drives/, unc/ and run/ (0700).
std::filesystem::path Root();

// <site>/run, mode 0700: sockets, window records.
std::filesystem::path RunDir();

// A value of site.ini ("" when absent). Sections: [Drives] (letter=host folder, relative to the
// site), [Computer] (Name, Domain, LanGroup), [Servers] (name=reachable|unreachable).
std::string Setting(const std::string& section, const std::string& key);

}  // namespace qm::site
