#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What tests read back from a written workbook package: values, the styles of cells, sizes,
// filter, selection and the active sheet, straight from the package's XML.
namespace qm::test {

struct PackageCell {
  std::string text;  // the value as text ("1" / "0" for booleans)
  std::string type;  // "s" shared text, "n" number, "b" boolean, "" blank
  bool bold = false;
  double fontSize = 11;
  std::optional<uint32_t> fill;  // 0xRRGGBB of a solid fill
  std::string numberFormat;      // "" for the general format
};

struct PackageSheet {
  std::string name;
  std::map<std::string, PackageCell> cells;  // by reference ("B4")
  std::map<int, double> columnWidths;        // by column number from 1, as stored
  std::map<int, double> rowHeights;          // rows with a custom height, by row number from 1
  std::optional<double> defaultRowHeight;    // when the sheet has a custom default
  std::string autoFilter;                    // "A6:F6", "" when none
  std::string activeCell = "A1";
  bool tabSelected = false;
};

struct Package {
  std::vector<PackageSheet> sheets;
  int activeTab = 0;  // from 0
  const PackageSheet& Sheet(const std::string& name) const;
};

// Reads the package; a test failure (and an empty package) when it is none.
Package ReadPackage(const std::filesystem::path& file);

// Every part of the package by name, with its bytes; a test failure when it is no package.
std::map<std::string, std::string> PackageParts(const std::filesystem::path& file);
// Adds or replaces a part of the package (tests that need a part no writer of theirs makes).
void PutPackagePart(const std::filesystem::path& file, const std::string& name, const std::string& bytes);
// Replaces every `from` in a part of the package by `to`; a test failure when the part has none.
void ReplaceInPackagePart(const std::filesystem::path& file, const std::string& name, const std::string& from,
                          const std::string& to);

// The stored width of a column that is `characters` wide (padding included, as the format keeps it).
double StoredColumnWidth(double characters);

}  // namespace qm::test
