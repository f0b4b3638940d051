#pragma once
// Within platform/workbook: how both ways of saving a workbook replace its file.
#include <filesystem>
#include <functional>

namespace qm::workbook {

// Writes the host file through a work file beside it: `fill` writes the work file (given its path),
// which is then renamed into place with the old file's mode, so a failure leaves the old file.
// File errors raise qm::Error 75 with `source`; what `fill` raises passes through.
void WriteThroughWorkFile(const std::filesystem::path& hostFile, const char* source,
                          const std::function<void(const std::filesystem::path&)>& fill);

}  // namespace qm::workbook
