#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/workbook/Workbook.h"

// The one workbook reader: Office Open XML packages (whatever the file is named) into the workbook
// model that WriteWorkbook writes. It reads every worksheet in order with its values (texts,
// numbers, booleans, formulas with their last results), the cells' fonts, fills, borders, alignment
// and number formats, merged cells, column widths, row heights, hidden rows and columns, the
// pictures placed on a sheet, the page setup, print area and print titles, the autofilter range, the
// selection and the active sheet. What it does not carry is named in `leftOut`, never dropped
// silently.
namespace qm::workbook {

inline constexpr int32_t kErrFileNotFound = 53;
inline constexpr int32_t kErrFileRead = 75;
inline constexpr int32_t kErrNotAWorkbook = 321;  // "Invalid file format"

// The largest package entry read; larger ones, and sizes no compression reaches, are refused before
// anything is allocated for them.
inline constexpr uint64_t kMaxEntryBytes = uint64_t{512} << 20;

struct ReadOptions {
  bool valuesOnly = false;  // values of the sheets only: no styles, pictures or page setup
};

// Where the package keeps what the model came from (for saving into the same package).
struct PackageLayout {
  std::vector<std::string> sheetParts;  // the part of each sheet of the model, in order
  std::string sharedStringsPart;        // "" when the package has none
  std::string stylesPart;               // "" when the package has none
};

// Reads the host file. Raises qm::Error (source "ReadWorkbook"): 53 when it does not exist, 75
// when it cannot be read, 321 when it is no package of this format: a legacy binary workbook (an
// OLE file) is named as such. `leftOut` gets one short name per kind of content left out.
Workbook ReadWorkbook(const std::filesystem::path& hostFile, std::vector<std::string>* leftOut = nullptr,
                      ReadOptions options = {}, PackageLayout* layout = nullptr);

// True when the host file is an OLE compound file: a legacy binary workbook (Excel 97-2003).
bool IsLegacyBinaryWorkbook(const std::filesystem::path& hostFile);

// "charts, comments": the names joined for a message.
std::string JoinLeftOut(const std::vector<std::string>& leftOut);

}  // namespace qm::workbook
