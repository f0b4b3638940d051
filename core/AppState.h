#pragma once
#include <cstdint>
#include <string>

// The little state the whole run shares: the current project, the per-user configuration files,
// and small helpers around them.
namespace qm {

// Where the open project's PDS project file lies.
struct ProjFileInfo {
  std::string ProjAddr;  // node (server) of the project file
  std::string ProjFile;  // folder of the project file
};

// One project record of a PDS project file.
struct ProjectInfo {
  std::string ProjectNo;
  std::string Text1;
  std::string Text2;
};

// A colour as fractions 0..1, each rounded to 6 decimal places.
struct ColorRGB {
  float R = 0;
  float G = 0;
  float B = 0;
};

// The current project: replaced as a whole; all-empty records clear it.
void SetProjFileInfo(const ProjFileInfo& info);
void SetProjectInfo(const ProjectInfo& info);
ProjFileInfo GetProjFileInfo();
// ProjectNo of the current project as stored (not trimmed), "NO_PROJECT" while it is empty.
std::string GetCurrentProjectNo();

// The per-user configuration folder: APPDATA (else USERPROFILE) + "\Brelwick\Quellmark\", created
// when missing. Raises error 1 "Directory '%0%' to save configurations file not exists" when
// neither variable is set, or the folder error.
std::string GetConfigDir();
// GetConfigDir() + "Config.ini".
std::string GetConfigIniFile();
// The per-user options file the program names when none is chosen: <config folder>\<user>.ini.
std::string DefaultUserIniFile();
// Whether file names DefaultUserIniFile() (letter case aside, "/" read as "\").
bool IsDefaultUserIniFile(const std::string& file);
// Until something writes it, the program's own options file is an empty options file; a file the
// user named must exist. True when file exists or is the program's own file not written yet. Only a
// file plainly not there is not written: an own file that cannot be reached raises the reason.
bool IsOptionsFileAvailable(const std::string& file);
// CopyFileA for options files: a file copied onto itself is nothing to copy (true, nothing written),
// and the program's own file not written yet copies as an empty options file, so `to` is replaced by
// an empty file. An own file that cannot be reached fails with the reason, nothing written.
bool CopyOptionsFile(const std::string& from, const std::string& to);
// Sets the per-user options file. A blank path means DefaultUserIniFile(); a path whose
// folder does not exist is refused with error 1 and the file stays as it was.
void SetUserIniFile(const std::string& path);
// The per-user options file, decided on first use.
std::string GetUserIniFile();

// A new, uniquely named folder in parentDir (no trailing "\"), made in one step with mode 0700.
std::string CreateTempDir(const std::string& parentDir);

// The number of (overlapping) positions at which search occurs in text; 0 beyond 16 bits.
int16_t GetSubStringCount(const std::string& text, const std::string& search);
// text without suffix when it ends with it exactly (case-sensitive), else text.
std::string RemoveSuffix(const std::string& text, const std::string& suffix);
// Splits a colour (red in the low byte); the high byte is ignored.
ColorRGB Color2RGB(int32_t color);

}  // namespace qm
