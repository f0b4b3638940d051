#pragma once
#include <filesystem>

namespace qm::sitetool {

// Installs the RIS tools into the site: links to risbatch, risunlod, rislod and risclnsr (found
// beside qmsite) in <drive C>/RIS/BIN, the folder <site>/ris/schemas, and the registry value
// HKLM "Software\Varizevero\RIS\<version>" "PathName" = "C:\RIS". Throws qm::Error on failure.
void InstallRisTools(const std::filesystem::path& site);

}  // namespace qm::sitetool
