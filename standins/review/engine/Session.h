#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Review sessions of the viewer stand-in: the control file (".dri" or ".vue") and the session
// database beside it.
//
// A control file holds "DesignReview_Control {" blocks of entries `dgn{ name {file} [label {file}] }`;
// lines end CR LF, LF or both. Names are relative to the control file's folder unless they are
// full paths. The session database "<base>.mdb" holds the tables settings_dgn_files,
// settings_file_map and settings_vlts: filled from the control file when they are empty, and the
// source of the file list when they hold rows. Opening a session also makes "<base>.dr" and
// "<base>.mdb2".
namespace qm::review {

struct ModelEntry {
  std::string name;   // as written in the control file
  std::string label;  // "" when the entry has none
};

// A control file that cannot be used: the status and a text naming the file (and line).
class SessionError : public std::runtime_error {
 public:
  SessionError(int32_t code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int32_t Code() const { return code_; }

 private:
  int32_t code_;
};

// The entries of a control file's text; raises SessionError (kDrBadSessionFile) naming fileName and
// the line of the first fault.
std::vector<ModelEntry> ParseControlFile(const std::string& text, const std::string& fileName);

struct Session {
  std::string controlFile;          // full Windows path
  std::vector<std::string> files;   // full Windows paths: the control file first, then the models
  std::vector<std::string> labels;  // label file of each model ("" none), one per model
};

// Opens the session of a control file (a Windows path). Raises SessionError: kDrFileNotFound,
// kDrBadSessionFile, or kDrBadSessionFile for a session database that cannot be used.
Session OpenSession(const std::string& controlFile);

// The folder of a Windows path without its final "\" and the name after it.
std::string FolderOf(const std::string& windowsPath);
std::string NameOf(const std::string& windowsPath);

}  // namespace qm::review
