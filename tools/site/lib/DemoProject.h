#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

// The demo PDS project generator: a complete project in the current site (QUELLMARK_SITE) that
// tests, benchmarks and a new user start from. The same options give identical rows and
// byte-identical files, whatever the clock, time zone or locale.
namespace qm::sitetool {

struct DemoOptions {
  std::string project = "DEMO";  // project number; the schema is "pd_" + it
  int clashes = 1000;            // 1 .. 1000000
  uint64_t seed = 1;
  int disciplines = 3;            // model disciplines 3 .. 8; the clash discipline follows them
  int areas = 3;                  // areas per discipline and interference areas, 2 .. 20
  int models = 3;                 // models per area, 1 .. 20
  int history = 2;                // at most this many pdtable_133 and pdtable_135 rows per clash, 1 .. 10
  std::string server = "PDSSRV";  // the project server
  bool replace = false;           // replace a project this generator made earlier
  std::filesystem::path binDir;   // where pdsperl is; empty: beside the running program
};

struct DemoProject {
  std::string projectNo, schema, server;
  int clashDiscipline = 0;
  // Windows paths as the system reads them.
  std::string shellFolder;     // PD_SHELL "PathName"
  std::string controlFile;     // PD_SHELL "ControlFile"
  std::string projFileFolder;  // PROJ_FILE (on the server PROJ_ADDR)
  std::string projectDir;      // row 99 path_name on the server
  std::string programFolder;   // holds "Quellmgr.ini" (point the program folder here)
  // The same as host paths.
  std::filesystem::path controlFileHost, projFileHost, projectDirHost, quellmgrIniHost;
  // Rows written.
  int64_t clashes = 0, clashRecords = 0, components = 0, reviews = 0, checks = 0, models = 0, elements = 0;
  double rowsSeconds = 0;  // writing the schema's tables and rows, for the benchmark
};

// "" when the options are usable, else the message.
std::string CheckDemoOptions(const DemoOptions& options);

// "" when the project can be made in the current site: it does not exist, or `replace` is set and
// the schema and project folder that exist carry the generator's mark. Else the message.
std::string CheckDemoTarget(const DemoOptions& options);

// Generates the project. Bad options or an existing project without `replace` raise qm::Error
// (number 1) before anything is written; `replace` removes only the schema and the folders this
// generator made (they carry its mark).
DemoProject GenerateDemoProject(const DemoOptions& options);

// A "QMDGN" element range turned into the master units of the demo seed files.
inline constexpr int32_t kDemoSubPerMast = 1000;
inline constexpr int32_t kDemoUorPerSub = 10;

}  // namespace qm::sitetool
