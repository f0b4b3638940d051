#include "platform/automation/SpreadsheetLegacy.h"

#include <stdlib.h>

#include <cstdlib>

#include "platform/automation/SpreadsheetInternal.h"
#include "platform/fs/Path.h"
#include "platform/process/Process.h"
#include "platform/process/RunMark.h"
#include "platform/runtime/Error.h"

namespace qm::automation::sheetapp {

int gLegacyConversionMs = 120000;

namespace {

// LibreOffice's import filter of Excel 97-2003 workbooks; without it, a file that filter cannot
// read would be taken by another import (as text, as a picture ...).
constexpr const char* kExcel97Filter = "MS Excel 97";

// A host path as a file URL: characters other than unreserved ones and "/" percent-encoded.
std::string FileUrl(const std::filesystem::path& p) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : p.string()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

std::filesystem::path TempFolder() {
  const char* temp = std::getenv("TEMP");
  std::error_code ec;
  if (temp && *temp) {
    std::filesystem::path host = fs::ToHostPath(temp);
    if (std::filesystem::is_directory(host, ec)) return host;
  }
  return std::filesystem::temp_directory_path(ec);
}

}  // namespace

ConvertedWorkbook::ConvertedWorkbook(const std::filesystem::path& legacy, const std::string& shownName) {
  const std::string what = "'" + shownName + "' is a binary workbook of Excel 97-2003";
  const std::filesystem::path soffice = process::FindInPath("soffice");
  if (soffice.empty()) Fail(what + "; opening it needs LibreOffice (soffice), which is not installed");
  std::string pattern = (TempFolder() / "QmSpreadsheet-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) Fail(what + "; no folder for its conversion could be made");
  folder_ = pattern;
  try {
    process::MarkRunFolder(folder_);  // so that the next start removes it when this process is killed
  } catch (...) {
    // An unmarked folder is merely never taken for a stale one.
  }
  try {
    Convert(legacy, shownName, what, soffice);
  } catch (...) {
    Remove();
    throw;
  }
}

void ConvertedWorkbook::Convert(const std::filesystem::path& legacy, const std::string& shownName,
                                const std::string& what, const std::filesystem::path& soffice) {
  std::error_code ec;
  const auto in = folder_ / "in" / "workbook.xls";
  const auto out = folder_ / "out";
  std::filesystem::create_directories(in.parent_path(), ec);
  std::filesystem::create_directories(out, ec);
  if (!std::filesystem::copy_file(legacy, in, ec)) Fail("Cannot open '" + shownName + "': " + ec.message());

  process::StartInfo run;
  run.program = soffice;
  run.args = {"-env:UserInstallation=" + FileUrl(folder_ / "profile"),
              "--headless",
              "--norestore",
              "--nologo",
              std::string("--infilter=") + kExcel97Filter,
              "--convert-to",
              "xlsx",
              "--outdir",
              out.string(),
              in.string()};
  run.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  // The launcher starts the office suite itself, which would outlive the launcher alone; and none
  // of it outlives this program, which would leave the suite writing into a folder the next start
  // removes.
  run.newProcessGroup = true;
  run.dieWithParent = true;
  process::Pid pid = 0;
  try {
    pid = process::Start(run);
  } catch (const Error& e) {
    Fail(what + "; LibreOffice could not be started: " + e.Description());
  }
  if (!process::WaitForEnd(pid, gLegacyConversionMs)) {
    process::KillGroup(pid, 1);
    Fail(what + "; LibreOffice did not convert it within " + std::to_string(gLegacyConversionMs / 1000) +
         " seconds");
  }
  int code = -1;
  process::Poll(pid, &code);
  file_ = out / "workbook.xlsx";
  if (code != 0 || !std::filesystem::is_regular_file(file_, ec))
    Fail(what + " that LibreOffice could not convert" + (code != 0 ? " (exit code " + std::to_string(code) + ")" : ""));
}

ConvertedWorkbook::~ConvertedWorkbook() { Remove(); }

void ConvertedWorkbook::Remove() {
  std::error_code ec;
  // Only the folder made above, never what a link would lead to.
  if (!folder_.empty() && std::filesystem::is_directory(std::filesystem::symlink_status(folder_, ec)))
    std::filesystem::remove_all(folder_, ec);
}

}  // namespace qm::automation::sheetapp
