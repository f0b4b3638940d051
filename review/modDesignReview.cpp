// The review configuration build.
#include "review/modDesignReview.h"

#include <chrono>
#include <cstdio>

#include "clashstore/WorkingDB.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "core/UncPaths.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "review/LabelBuilder.h"
#include "review/ReviewBuildRecords.h"

namespace qm {

namespace {

std::string Formatted(std::string text) { return FormatMessageText(text, false, false); }

std::string Reason() { return Formatted(GetFileOpError().ErrDescription); }

// The recorded error is shared by the file operations and stays set until cleared, so callers
// clear it right before the operation they want to test.
bool Failed() { return GetFileOpError().ErrNumber != 0; }

// Leaves the outer brace after "dgn" open on purpose. ReviewControlEntry closes it after the
// optional label, and AddReviewControlEntry searches for this same text, so both must keep using
// this function.
std::string DgnName(const std::string& baseName, const std::string& extension) {
  return "dgn{ name {" + baseName + "." + extension + "}";
}

// Up to date: the target is not older than the source and both times are known.
bool UpToDate(double target, double source) { return target != 0 && source != 0 && target >= source; }

// A failed copy only gives a status line and the build goes on. Build later tests whether the
// target exists before it writes an entry for the model.
void CopyOne(const std::string& source, const std::string& target, std::string_view what) {
  WriteStatus("Copying: '" + source + "' to: '" + target + "' ...");
  ClearFileOpError();
  CopyFileA(source, target, false, false, true);
  if (Failed()) WriteStatus("Copying " + std::string(what) + " file failed: " + Reason());
  else WriteStatus(std::string(what) + " file copied successfully");
}

// Renames a label to "<path>.bak". A missing file is skipped, and a failed move is reported but
// does not stop the build.
void MoveAside(const std::string& path) {
  if (!IsFileExists(path, kExistsFile)) return;
  const std::string bak = path + ".bak";
  WriteStatus("Moving: '" + path + "' to: '" + bak + "' ...");
  ClearFileOpError();
  MoveFileA(path, bak, false, false);
  if (Failed()) WriteStatus("Moving DRV file failed: " + Reason());
  else WriteStatus("DRV file moved successfully");
}

std::string Text(const ado::RecordsetPtr& rs, const char* field) {
  const ado::Variant v = rs->Value(std::string_view(field));
  return v.IsNull() ? std::string() : v.ToText();
}

// The record of a row: the last one when it is still empty, else a new one.
ReviewModelInfo& NextRecord(std::vector<ReviewModelInfo>& records) {
  // Build starts the list with one empty record, so back() is valid here. The returned reference
  // holds only until the next record is added.
  if (!IsBlank(records.back().ModelNo)) records.emplace_back();
  return records.back();
}

// Makes the record of one row and copies its model and label into the target folder; a model
// folder that cannot be reached gives a status line and no record.
void CopyRow(const ado::RecordsetPtr& rs, ui::Node& node, std::vector<ReviewModelInfo>& records,
             const std::string& folder, bool generateDRV, bool force) {
  WriteStatus("Processing model (copy model and DRV file): " + ModelNodePlace(node) + " ...");
  const std::string networkAddress = Text(rs, "network_address");
  const std::string pathName = Text(rs, "path_name");
  const std::string fileSpec = Text(rs, "model_file_spec");
  // Cleared first so that the reason shown below comes from this path conversion and not from an
  // earlier file operation.
  ClearFileOpError();
  const std::string modelFolder = LocalPath2UNC(networkAddress, pathName, false);
  if (modelFolder.empty()) {
    WriteStatus(Reason());
    return;
  }
  // The name is split by position: the last four characters are the dot and a three-letter
  // extension. "area01.dgn" gives the base name "area01" and the extension "dgn"; a shorter name
  // would make the subtraction below wrap around.
  if (fileSpec.size() < 4) throw OwnError(kAppTitle, "Model file name '%0%' has no extension", {fileSpec});
  ReviewModelInfo& r = NextRecord(records);
  r = ReviewModelInfo{};
  r.Node = &node;
  r.DisciplineIndxNo = static_cast<int16_t>(rs->Value(std::string_view("discipline_indx_no")).ToDouble());
  r.ModelNo = Text(rs, "model_no");
  r.PartitionNo = static_cast<int32_t>(rs->Value(std::string_view("partition_no")).ToDouble());
  r.NetworkAddress = networkAddress;
  r.PathName = pathName;
  r.ModelFileSpec = fileSpec;
  r.ModelFolder = modelFolder;
  r.BaseName = fileSpec.substr(0, fileSpec.size() - 4);
  r.Extension = fileSpec.substr(fileSpec.size() - 3);
  r.SourcePath = modelFolder + fileSpec;
  r.SourceDate = GetFileLastModifiedDate(r.SourcePath);

  const std::string target = folder + r.BaseName + "." + r.Extension;
  WriteStatus("Checking last access date of model file: '" + target + "' ...");
  // An unknown date on either side counts as outdated, so the copy is tried whenever the source
  // file exists.
  if (UpToDate(GetFileLastModifiedDate(target), r.SourceDate))
    WriteStatus("Model file: '" + target + "' is up to date");
  else if (IsFileExists(r.SourcePath, kExistsFile)) CopyOne(r.SourcePath, target, "Model");

  const std::string targetLabel = folder + r.BaseName + ".drv";
  const std::string sourceLabel = r.ModelFolder + r.BaseName + ".drv";
  // With forced generation the old labels are set aside in both folders, so neither is found later
  // as a current label. The early return leaves TargetDRVDate at its initial value.
  if (generateDRV && force) {
    MoveAside(targetLabel);
    MoveAside(sourceLabel);
    return;
  }
  WriteStatus("Checking last access date of DRV file: '" + targetLabel + "' ...");
  if (UpToDate(GetFileLastModifiedDate(targetLabel), GetFileLastModifiedDate(sourceLabel)))
    WriteStatus("DRV file: '" + targetLabel + "' is up to date");
  else if (IsFileExists(sourceLabel, kExistsFile)) CopyOne(sourceLabel, targetLabel, "DRV");
  // Read after the copy, so the record holds the date of the label now in the target folder,
  // whether it was copied just now or was already there.
  r.TargetDRVDate = GetFileLastModifiedDate(targetLabel);
}

// Unlike the copies, a problem with the folder ends the build, since every later step writes into
// it. Existence is tested again after the creation, and the error is cleared so that the one
// raised last belongs to the write test.
void MakeTargetFolder(const std::string& folder) {
  if (!IsFileExists(folder, kExistsFolder)) {
    WriteStatus("Creating directory: '" + folder + "' ...");
    ClearFileOpError();
    CreateFolderA(folder);
    RaiseFileOpError();
    WriteStatus("Directory created successfully");
  }
  if (!IsFileExists(folder, kExistsFolder))
    throw OwnError(kAppTitle, "Directory to copy files: '%0%' not exists", {folder});
  ClearFileOpError();
  if (!IsFolderWritable(folder)) RaiseFileOpError();
}

// Runs in a fixed order: check the input, prepare the folder, copy models and labels, write the
// model list, generate labels, update the control file, then delete the session databases. The
// recordset is the caller's variable, so Process can close it when any step throws.
void Build(ui::TreeView& tvw, const std::string& projectNo, const ProjFileInfo& projFileInfo,
           const std::string& driFile, bool generateDRV, bool addWeldGraphics, bool force, ado::RecordsetPtr& rs) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<ReviewModelInfo> records(1);
  const std::string folder = ReviewTargetFolder(driFile);

  std::string line = "Copying models from PDS-Project: '" + projectNo + "' to directory: '" + folder + "' ";
  if (generateDRV) {
    line += force ? "(force " : "(";
    line += "generate DRV files";
    line += addWeldGraphics ? ", add weld graphics) " : ") ";
  }
  WriteStatus(line + "...");

  if (IsBlank(projectNo)) throw OwnError(kAppTitle, "PDS-Project not defined");
  int selected = 0;
  for (const auto& node : tvw.Nodes()) {
    // The colour is reset on unchecked model nodes too, so no outcome of an earlier run stays
    // visible.
    if (!IsModelNode(node.get())) continue;
    if (node->Checked()) ++selected;
    node->SetBackColor(kNodeNotHandled);
  }
  if (selected == 0) throw OwnError(kAppTitle, "No models to process selected");

  MakeTargetFolder(folder);

  WriteStatus("Reading models information ...");
  rs = PDSDBRead("pd_" + projectNo,
                 "SELECT DISTINCT network_address, path_name, discipline_indx_no, model_no, model_file_spec, "
                 "partition_no, model_type FROM pdtable_113;");
  const int64_t found = rs->RecordCount();
  WriteStatus(std::to_string(found) + " models found");
  if (found == 0) throw OwnError(kAppTitle, "No models in PDS-Project: '%0%' found", {projectNo});

  ModelListFile list;
  std::vector<ui::Node*> nodes;
  // The loop below pumps messages, so it walks its own list of pointers instead of the tree's
  // collection. The records keep these pointers as well, so the nodes must stay in the tree until
  // the build ends.
  for (const auto& node : tvw.Nodes()) nodes.push_back(node.get());
  for (ui::Node* node : nodes) {
    if (node->Checked() && IsModelNode(node)) {
      int32_t discipline = -1, partition = -1;
      std::string modelNo, description;
      GetModelNodeData(node, discipline, modelNo, description, partition);
      // Setting a filter on an ADO recordset moves it to the first matching row, so no MoveFirst
      // is needed. A model with several rows, for example one per partition, gets one CopyRow call
      // for each.
      rs->SetFilter("discipline_indx_no=" + std::to_string(discipline) + " AND model_no=" + SQLString(modelNo));
      while (!rs->Eof()) {
        const bool skipped = rs->Value(std::string_view("discipline_indx_no")).ToDouble() == 3 &&
                             rs->Value(std::string_view("model_type")).ToDouble() == 1;
        if (!skipped) {
          CopyRow(rs, *node, records, folder, generateDRV, force);
          // Added even when CopyRow could not reach the model folder and made no record, so the
          // list can name more models than the control file.
          list.Add(Text(rs, "network_address"), Text(rs, "path_name"), Text(rs, "model_file_spec"));
        }
        rs->MoveNext();
        Pump();
      }
    }
    Pump();
  }
  list.Write(ReviewModelListFile(driFile));

  // Must come before the control file is updated: each entry names its label only if the .drv file
  // exists at that moment.
  if (generateDRV) GenerateDRVFiles(records, tvw, projectNo, projFileInfo, driFile, folder, addWeldGraphics, force);

  std::string text;
  // A missing or empty control file starts a new configuration; otherwise the existing entries are
  // read and kept below the new ones.
  if (IsFileExists(driFile, kExistsFile) && GetFileSizeBytes(driFile) > 0) {
    ClearFileOpError();
    text = ReadFile2String(driFile);
    RaiseFileOpError();
  }
  std::vector<std::string> lines = ReviewControlLines(text);
  for (const ReviewModelInfo& r : records) {
    // The blank test passes over the starting record when no row filled it. The existence test
    // also accepts a model copied by an earlier run, even if today's copy failed.
    if (!IsBlank(r.ModelFileSpec) && IsFileExists(folder + r.BaseName + "." + r.Extension, kExistsFile))
      AddReviewControlEntry(lines, r.BaseName, r.Extension, IsFileExists(folder + r.BaseName + ".drv", kExistsFile));
    Pump();
  }
  if (!fs::ReplaceFileAtomically(fs::ToHostPath(driFile), Utf8ToCp1252(ReviewControlText(lines)), 0644))
    throw OwnError(kAppTitle, "Writing file '%0%' failed", {driFile});

  // Done only after the control file has been replaced, so a failed write leaves the session
  // databases in place.
  for (const std::string& db : ReviewSessionDatabases(driFile))
    if (IsFileExists(db, kExistsFile)) DeleteFileA(db, false);

  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  WriteStatus("Processing complete (elapsed time: " + ElapsedTimeText(seconds.count()) + ")");
}

// Runs after success and failure alike. Errors while resetting or closing the recordset are
// swallowed so that they cannot hide the build's own error. The recordset is null when the build
// failed before its query.
void CleanUp(ado::RecordsetPtr& rs, const std::string& projectNo, bool generateDRV, bool failed) {
  if (rs) {
    try {
      rs->SetFilter("");
    } catch (...) {}
    try {
      if (rs->State() == ado::adStateOpen) rs->Close();
    } catch (...) {}
    rs.reset();
  }
  if (generateDRV) LabelBuilderCleanUp(projectNo, failed);
}

}  // namespace

// "C:\DRV\Plant.dri" gives "C:\DRV\". A text without a backslash is taken as the folder itself, so
// "DRV" gives "DRV\".
std::string ReviewTargetFolder(const std::string& driFile) {
  const size_t slash = driFile.rfind('\\');
  std::string folder(TrimSpaces(slash == std::string::npos ? driFile : driFile.substr(0, slash + 1)));
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

std::string ReviewModelListFile(const std::string& driFile) {
  std::string file = LCase(driFile);
  // Both extensions have four characters, so the search can step over the replacement. Every
  // ".dri" in the path is changed: "C:\DRV\Plant.DRI" gives "c:\drv\plant.lst".
  for (size_t at = 0; (at = file.find(".dri", at)) != std::string::npos; at += 4) file.replace(at, 4, ".lst");
  return file;
}

// Searches a lower-case copy but takes the pieces from the original, so the rest of the path keeps
// its case: "C:\DRV\Plant.DRI" gives "C:\DRV\Plant.mdb" and "C:\DRV\Plant.mdb2".
std::vector<std::string> ReviewSessionDatabases(const std::string& driFile) {
  std::vector<std::string> out;
  for (const char* ext : {".mdb", ".mdb2"}) {
    std::string file;
    const std::string lower = LCase(driFile);
    size_t from = 0;
    for (size_t at; (at = lower.find(".dri", from)) != std::string::npos; from = at + 4)
      file += driFile.substr(from, at - from) + ext;
    out.push_back(file + driFile.substr(from));
  }
  return out;
}

std::string ReviewControlEntry(const std::string& baseName, const std::string& extension, bool withLabel) {
  return "DesignReview_Control {\r\n\t" + DgnName(baseName, extension) +
         (withLabel ? " label {" + baseName + ".drv}" : std::string()) + " }\r\n}";
}

std::vector<std::string> ReviewControlLines(const std::string& text) {
  std::string t(TrimSpaces(text));
  std::erase(t, '\r');
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = t.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(t.substr(from, at - from));
  lines.push_back(t.substr(from));
  return lines;
}

// The lines "a", "", "", "b" give "a", one empty line and "b". The separator is written before
// each line but the first, so the text has no extra LF ahead of the closing CR LF.
std::string ReviewControlText(const std::vector<std::string>& lines) {
  std::string out;
  bool previousEmpty = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool empty = lines[i].empty();
    if (empty && previousEmpty) continue;
    if (i > 0) out += '\n';
    out += lines[i];
    previousEmpty = empty;
  }
  return out + "\r\n";
}

bool AddReviewControlEntry(std::vector<std::string>& lines, const std::string& baseName, const std::string& extension,
                           bool withLabel) {
  // The braces around the file name make the match exact: an entry for "xarea01.dgn" does not hide
  // "area01.dgn".
  const std::string name = DgnName(baseName, extension);
  for (const std::string& line : lines) {
    Pump();
    if (line.find(name) != std::string::npos) return false;
  }
  if (lines.empty()) lines.emplace_back();
  const std::string old = lines.front();
  // The block and the old first line share one element, separated by CR LF. Later searches still
  // find the block because they look inside the whole element. Each new model goes to the front,
  // so the last one added stands first in the file.
  lines.front() = ReviewControlEntry(baseName, extension, withLabel) + (IsBlank(old) ? "" : "\r\n" + old);
  return true;
}

std::string ElapsedTimeText(long long seconds) {
  char text[16];
  // 90061 seconds are 25 hours, 1 minute and 1 second and give "01:01:01".
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60);
  return text;
}

void Process(ui::TreeView& tvw, const std::string& projectNo, const ProjFileInfo& projFileInfo,
             const std::string& driFile, bool generateDRV, bool addWeldGraphics, bool force) {
  ado::RecordsetPtr rs;
  try {
    Build(tvw, projectNo, projFileInfo, driFile, generateDRV, addWeldGraphics, force, rs);
  } catch (...) {
    // The error is taken before the clean-up, which handles exceptions of its own. Only its
    // description survives in the error raised to the caller.
    const Error e = CurrentError();
    CleanUp(rs, projectNo, generateDRV, true);
    throw Error(kErrOwn, "Process", e.Description());
  }
  CleanUp(rs, projectNo, generateDRV, false);
}

}  // namespace qm
