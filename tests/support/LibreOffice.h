#pragma once
// Workbooks opened by LibreOffice, as users open them: its headless conversion of every sheet to
// CSV (one file "<stem>-<sheet>.csv" each). Tests that use it link qm_process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/Process.h"
#include "tests/support/TestEnv.h"

namespace qm::test {

// The conversion starts a whole office suite; the first start makes its profile.
inline constexpr int kConversionWaitMs = 180000;

// One LibreOffice at a time on the machine while it is held. Office suites started together slow
// each other down many times over (each start maps and faults in the whole suite), while a test
// started beside any other load meets one start's time. Every suite and worktree of this user shares it.
class LibreOfficeTurn {
 public:
  LibreOfficeTurn() {
    const std::string path = "/tmp/quellmark-tests-libreoffice-" + std::to_string(::getuid()) + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~LibreOfficeTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  LibreOfficeTurn(const LibreOfficeTurn&) = delete;
  LibreOfficeTurn& operator=(const LibreOfficeTurn&) = delete;

 private:
  int fd_ = -1;
};

// Converts the host file into outDir by LibreOffice's filter ("xls", "pdf", "csv:..."), in a
// profile of its own; a test failure when it cannot.
inline void ConvertByLibreOffice(const std::filesystem::path& file, const std::filesystem::path& outDir,
                                 const std::string& filter) {
  const std::filesystem::path soffice = process::FindInPath("soffice");
  ASSERT_FALSE(soffice.empty()) << "LibreOffice (soffice) is not installed; scripts/setup-deps installs it";
  process::StartInfo run;
  run.program = soffice;
  run.args = {"-env:UserInstallation=file://" + MakeScratchDir("profile").string(),
              "--headless",
              "--norestore",
              "--convert-to",
              filter,
              "--outdir",
              outDir.string(),
              file.string()};
  run.stdio = {process::kNullDevice, process::kNullDevice, process::kNullDevice};
  LibreOfficeTurn turn;
  const process::Pid pid = process::Start(run);
  if (!process::WaitForEnd(pid, kConversionWaitMs)) {
    process::Kill(pid, 1);
    FAIL() << "the conversion did not end in time";
  }
  int code = -1;
  process::Poll(pid, &code);
  ASSERT_EQ(code, 0);
}

// Converts every sheet of the host file into outDir; a test failure when it cannot.
inline void ConvertSheetsToCsv(const std::filesystem::path& file, const std::filesystem::path& outDir) {
  ConvertByLibreOffice(file, outDir, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1");
}

// Rows of CSV fields (quotes doubled inside quoted fields, which may hold line breaks).
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(field), field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.back().push_back(field), field.clear();
      rows.emplace_back();
    } else {
      field += c;
    }
  }
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// "B12" -> row 11, column 1.
inline std::pair<size_t, size_t> CsvPosition(const std::string& ref) {
  size_t i = 0, column = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) column = column * 26 + (ref[i] - 'A' + 1);
  return {std::stoul(ref.substr(i)) - 1, column - 1};
}

}  // namespace qm::test
