#pragma once
// Legacy binary workbooks (Excel 97-2003) opened by the spreadsheet stand-in: converted to an Office
// Open XML package by LibreOffice, which the stand-in then opens.
#include <filesystem>
#include <string>

namespace qm::automation::sheetapp {

// A whole office suite starts for each conversion, the first time with a new profile.
inline constexpr int kLegacyConversionMs = 120000;

// The conversion of one legacy workbook, in a private folder below TEMP (LibreOffice's profile, a
// copy of the file, the converted package), removed again when the object goes. Raises 1004 with a
// message that names `shownName` when LibreOffice is missing, fails or takes longer than
// kLegacyConversionMs.
class ConvertedWorkbook {
 public:
  ConvertedWorkbook(const std::filesystem::path& legacy, const std::string& shownName);
  ~ConvertedWorkbook();
  ConvertedWorkbook(const ConvertedWorkbook&) = delete;
  ConvertedWorkbook& operator=(const ConvertedWorkbook&) = delete;
  const std::filesystem::path& File() const { return file_; }

 private:
  void Convert(const std::filesystem::path& legacy, const std::string& shownName, const std::string& what,
               const std::filesystem::path& soffice);
  void Remove();
  std::filesystem::path folder_, file_;
};

}  // namespace qm::automation::sheetapp
