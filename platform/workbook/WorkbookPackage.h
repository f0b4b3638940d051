#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookReader.h"

// Saving a workbook into the package it was read from, as a spreadsheet application saves a file it
// opened: the parts it did not change are copied byte for byte, a changed sheet keeps every element
// of its XML that the model does not hold (conditional formats, validations, hyperlinks, panes,
// drawings, comments ...) and only has its changed cells, merged blocks and selection written,
// shared strings and styles are extended, never rebuilt, and a calculation chain that changed cells
// make stale is dropped.
namespace qm::workbook {

// A workbook as read from its package, with the package.
struct OpenedPackage {
  std::string bytes;     // the package as read
  PackageLayout layout;  // where the model's sheets, strings and styles lie in it
  Workbook asRead;       // the model as read (its own copies of the sheets)
};

// Reads the host file as ReadWorkbook does. `book` is the model to work on; the result keeps the
// package and a copy of the model for SaveIntoPackage.
std::shared_ptr<const OpenedPackage> ReadWorkbookPackage(const std::filesystem::path& hostFile, Workbook& book,
                                                         std::vector<std::string>* leftOut = nullptr);

// Why `book` cannot be saved into its package ("" when it can): it must hold the same sheets in the
// same order under the same names, and differ from what was read only in cells, merged blocks,
// selections and the active sheet.
std::string InPlaceBlocker(const OpenedPackage& opened, const Workbook& book);

// Writes the package with the changes of `book` to the host file, through a work file beside it
// renamed into place. Parts are found as the reader finds them (relationship targets resolved, the
// exact name first, else without regard to case). Raises qm::Error (source "SaveIntoPackage"): 75 when the file
// cannot be written, 5 for a change InPlaceBlocker names or a text over kMaxCellText, 321 when a part
// of the package that has to change is no XML or is named by a relationship but missing.
void SaveIntoPackage(const OpenedPackage& opened, const Workbook& book, const std::filesystem::path& hostFile);

}  // namespace qm::workbook
