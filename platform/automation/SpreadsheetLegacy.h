#pragma once
// Legacy binary workbooks (Excel 97-2003) opened by the spreadsheet stand-in: converted to an Office
// Open XML package by LibreOffice, which the stand-in then opens.
#include <filesystem>
#include <string>

namespace qm::automation::sheetapp {

// A whole office suite starts for each conversion, the first time with a new profile.
extern int gLegacyConversionMs;  // 120000

// The conversion of one legacy workbook, in a private folder directly in TEMP (LibreOffice's
// profile, a copy of the file, the converted package) that carries the run mark of this process
// (platform/process/RunMark.h), removed again when the object goes. The file is read only as an
// Excel 97-2003 workbook. Raises 1004 with a message that names `shownName` when LibreOffice is
// missing, cannot read the file so, fails or takes longer than gLegacyConversionMs; LibreOffice is
// then ended with everything it started, as it is when the converting thread ends (the program killed).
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
