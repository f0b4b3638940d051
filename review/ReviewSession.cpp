/*
 * Builds the files of a SmartPlant Review session for the clashes that pass the grid filter. A
 * query yields the distinct models, their files are copied into the working directory when newer,
 * and each one is listed in a control file. Base name and model list outlive the call, so a later
 * call reuses the file names and skips the work while the models are unchanged. Errors are held
 * back until recordset and connection are closed, then raised again.
 */
#include "review/ReviewSession.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>

#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "clashstore/TableNames.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/ProcessModule.h"
#include "core/UncPaths.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr const char* kProc = "DesignReviewSessionAutoCreate";
constexpr const char* kNoModels = "No model files found to review in SmartPlant Review";

// Run state: the base name of this run's session files and the model list its control file holds.
std::string SessionBaseName;
// All fields of the queried models joined into one text. Empty means that no complete control file
// is known, which forces a rebuild.
std::string SessionModelList;

// The order matters: the session code reads network address, path name and file name by position,
// as columns 2, 3 and 4.
constexpr const char* kModelColumns =
    "pdtable_113.discipline_indx_no, pdtable_113.model_type, pdtable_113.network_address, pdtable_113.path_name, "
    "pdtable_113.model_file_spec";

// The distinct models of side a and of side b of the clashes that pass the filter.
std::string ModelQuery(const std::string& filter) {
  // The same filter goes into both halves. GROUP BY makes the models of one side distinct, and
  // UNION drops those that occur on both sides.
  const std::string t = GetClashTableName();
  const std::string where = TrimSpaces(filter).empty() ? std::string() : " WHERE(" + filter + ") ";
  auto side = [&](const char* s) {
    return std::string("SELECT ") + kModelColumns + " FROM ([" + t + "] INNER JOIN pdtable_111 ON [" + t +
           "].discipline_" + s + " = pdtable_111.discipline_name) INNER JOIN pdtable_113 ON " +
           "(pdtable_113.discipline_indx_no = pdtable_111.discipline_indx_no) AND ([" + t + "].model_" + s +
           " = pdtable_113.model_no) " + where + "GROUP BY " + kModelColumns;
  };
  return side("a") + " UNION " + side("b") + ";";
}

// A field's value as text; Null is the empty text.
std::string Text(ado::Recordset& rs, size_t column) {
  const ado::Variant v = GetDBvalue(rs.Fields(column));
  return v.IsEmpty() ? std::string() : v.ToText();
}

// Null equals no value, not even 0, so a caller that wants to accept Null has to test for it
// separately.
bool Is(ado::Recordset& rs, const char* column, double value) {
  const ado::Variant v = GetDBvalue(rs.Fields(std::string_view(column)));
  return !v.IsEmpty() && v.ToDouble() == value;
}

// Folder and file name with exactly one "\" between them.
std::string InFolder(const std::string& folder, const std::string& name) {
  std::string f = folder;
  while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
  return f + "\\" + name;
}

// The control file: created or truncated, lines in the ANSI code page ended by CR LF.
class ControlFile {
 public:
  // Opened in binary mode so that the CR LF written by WriteLine isn't translated again.
  void Create(const std::string& path) {
    path_ = path;
    out_.open(fs::ToHostPath(path), std::ios::binary | std::ios::trunc);
    if (!out_.is_open()) Fail();
  }
  void WriteLine(const std::string& line) {
    out_ << Utf8ToCp1252(line) << "\r\n";
    if (!out_) Fail();
  }
  bool IsOpen() const { return out_.is_open(); }
  void Close() {
    if (!out_.is_open()) return;
    out_.close();
    // Buffered data may reach the disk only at closing, so a full disk can show up here first.
    if (!out_) Fail();
  }
  // After an error: closed without looking at the result.
  void Abandon() noexcept {
    try {
      if (out_.is_open()) out_.close();
    } catch (...) {}
  }

 private:
  [[noreturn]] void Fail() {
    // Read before Abandon, whose close could change errno. A value of 0 is replaced by EIO so that
    // an error is reported in any case.
    const int e = errno;
    Abandon();
    const Error fsError = fs::FsError(e ? e : EIO);
    throw Error(fsError.Number(), std::string(kAppTitle), fsError.Description() + " (" + path_ + ")");
  }
  std::string path_;
  std::ofstream out_;
};

}  // namespace

// After this the next call takes a new base name and builds a new session, even for the same
// models.
void ResetReviewSessionRunState() {
  SessionBaseName.clear();
  SessionModelList.clear();
}

std::string DesignReviewSessionAutoCreate() {
  std::string driFile;
  RecordsetPtr rs;
  ConnectionPtr sessionDb;
  ControlFile control;
  std::optional<Error> failure;
  int16_t count = 0;
  try {
    WriteStatus("Generating SmartPlant Review session ...");
    // Chosen once and kept, so later calls work on the same set of files.
    if (TrimSpaces(SessionBaseName).empty()) SessionBaseName = GetTempBaseName();

    std::string workDir = GetSPRWorkingDirectory("");
    if (TrimSpaces(workDir).empty()) workDir = gTempDir;
    if (!IsFileExists(workDir, kExistsFolder))
      throw OwnError(kAppTitle, "SmartPlant Review working directory '%0%' not exists", {workDir});

    driFile = InFolder(workDir, SessionBaseName + ".dri");
    const std::string mdbFile = InFolder(workDir, SessionBaseName + ".mdb");
    const std::string drFile = InFolder(workDir, SessionBaseName + ".dr");
    const std::string mdb2File = InFolder(workDir, SessionBaseName + ".mdb2");
    WriteStatus("SmartPlant Review config file '" + driFile + "'");

    rs = std::make_shared<ado::Recordset>();
    // The records are walked twice, first for the key and then for the control file. The static
    // cursor allows the MoveFirst in between.
    rs->Open(ModelQuery(GetGridFilter()), WorkingMDBConn(), ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
    if (rs->Eof()) throw OwnError(kAppTitle, kNoModels);

    std::string key;
    for (; !rs->Eof(); rs->MoveNext())
      for (size_t i = 0; i < rs->FieldCount(); ++i) key += Text(*rs, i);

    // The control file must also still exist, since it could have been deleted since the last run.
    // In this case count stays 0, and the closing status line reports 0 files added.
    if (!SessionModelList.empty() && key == SessionModelList && IsFileExists(driFile)) {
      WriteStatus("SmartPlant Review session is up to date");
    } else {
      // The stored list names the control file's content: forgotten before the files change, and
      // stored again only once a complete control file lists at least one model.
      SessionModelList.clear();
      if (!IsFolderWritable(workDir)) RaiseFileOpError();

      // The session database is kept from an earlier run, with only these three tables emptied,
      // and is closed again before the other files are touched.
      if (IsFileExists(mdbFile)) {
        sessionDb = std::make_shared<ado::Connection>();
        sessionDb->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ado::ConnectionStringQuote(mdbFile) + ";", "",
                        "");
        for (const char* table : {"settings_dgn_files", "settings_file_map", "settings_vlts"})
          sessionDb->Execute(std::string("DELETE * FROM [") + table + "];");
        CloseMDBConnection(sessionDb, false);
      }
      DeleteFileA(drFile, false);
      DeleteFileA(mdb2File, false);

      control.Create(driFile);
      control.WriteLine("DesignReview_Control {");
      // The increment part moves on and handles events after every continue too, so a skipped
      // model can't stall the loop.
      for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext(), DoEventsIfInput()) {
        // Models of discipline 3 are left out when their type is Null or 1. Type 2 of discipline 3
        // stays, as does any type of another discipline.
        if (Is(*rs, "discipline_indx_no", 3) &&
            (GetDBvalue(rs->Fields(std::string_view("model_type"))).IsEmpty() || Is(*rs, "model_type", 1)))
          continue;
        const std::string folder = LocalPath2UNC(Text(*rs, 2), Text(*rs, 3), false);
        if (folder.empty()) continue;
        const std::string fileName = Text(*rs, 4);
        // The copy lies beside the control file: a name that would lead elsewhere is refused.
        std::string forbidden;
        if (fileName.empty() || fileName == "." || fileName == ".." || HasSpecialChars(fileName, forbidden, true)) {
          WriteStatus(MessageTemplate("Model file name '%0%' is not valid", {fileName}));
          continue;
        }
        // No separator is added here, so the folder has to end with one already. The target goes
        // through InFolder, which adds it.
        const std::string source = folder + fileName;
        const std::string target = InFolder(workDir, fileName);
        const double sourceTime = GetFileLastModifiedDate(source);
        const double targetTime = GetFileLastModifiedDate(target);
        // A date of 0 stands for no date. A source of 10 is copied over a target of 9 or 0, but
        // not over one of 10 or 12.
        if (sourceTime != 0 && (sourceTime > targetTime || targetTime == 0)) {
          WriteStatus("Copying model file '" + source + "' to '" + target + "' ...");
          if (!CopyFileA(source, target, false, false, true)) {
            WriteStatus(GetFileOpError().ErrDescription);
            // A model that couldn't be copied is neither listed nor counted, and the session goes
            // on without it.
            continue;
          }
          WriteStatus("Model file copied successfully");
        } else {
          WriteStatus("Model file '" + target + "' is up to date");
        }
        control.WriteLine("\tdgn{ name {" + fileName + "} }");
        // Tested before the increment: the count may reach 32767, and one more model raises error
        // 6.
        if (count == std::numeric_limits<int16_t>::max()) throw Error(6, std::string(kAppTitle), "Overflow");
        ++count;
      }
      control.WriteLine("}");
      control.Close();
      // Records were found, but each was skipped. The list hasn't been stored yet, so the next
      // call tries again.
      if (count == 0) throw OwnError(kAppTitle, kNoModels);
      SessionModelList = key;
    }
    WriteStatus("Generating SmartPlant Review session done (" + std::to_string(count) + " model files added)");
  } catch (...) {
    // Kept rather than raised at once, so that the clean-up below runs on both paths. An error in
    // the clean-up itself is dropped and can't replace this one.
    failure = CurrentError();
    control.Abandon();
  }
  try {
    ResetRecordset(rs, false);
    CloseMDBConnection(sessionDb, false);
  } catch (...) {}
  if (failure) throw failure->Rethrown(kProc);
  return driFile;
}

}  // namespace qm
