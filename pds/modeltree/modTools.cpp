/*
 * Applies files to a model tree that is already built: one function checks the models a list file
 * names, the other checks the models whose file a review control file does not mention. Both read
 * project tables through ReadProjectTable. The import finds nodes by keys built from table values
 * and opens unread branches from the top down as matches turn up. The review check goes the other
 * way, from the nodes already in the tree to their table rows, and opens nothing.
 */
#include "pds/modeltree/modTools.h"

#include <cstdint>
#include <vector>

#include "clashstore/OpenProject.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/Folders.h"
#include "database/DB_BASE.h"
#include "localisation/MessageModule.h"
#include "pds/PDSProjectModule.h"
#include "pds/ProjectDb.h"
#include "pds/modeltree/modTreeView.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Like.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

// A project table from the working database when it holds the table, else from the schema.
ado::RecordsetPtr ReadProjectTable(const std::string& project, const std::string& table, const std::string& sql) {
  // The same SQL text runs on either database, so it has to be valid for both.
  if (IsMDBTableExists(table, "", WorkingMDBConn())) return MDBRead(sql, WorkingMDBConn(), 3, false);
  return pds::ProjectDbRead(GetProjectSchemaName(project), sql);
}

std::string Text(const ado::RecordsetPtr& rs, std::string_view column) {
  return GetDBvalue(rs->Value(column)).ToText();
}

// Opens a node that still waits for its children: read first, so the children take the node's
// (cleared) check state and not a saved one, then shown expanded.
void OpenNode(ui::TreeView& tvw, const std::string& key) {
  ui::Node* node = nullptr;
  if (!TreeGetNode(key, tvw, node) || node->Expanded()) return;
  NodeExpand(*node, tvw, "", "", false);
  // The placeholder is gone by now, so an Expand handler that calls NodeExpand finds nothing left
  // to read.
  node->SetExpanded(true);
}

}  // namespace

void ImportFile(const std::string& project, const std::string& listFile, ui::TreeView& tvw) {
  ado::RecordsetPtr models, subAreas;
  try {
    WriteStatus("Importing file '" + listFile + "' ...");
    if (TrimSpaces(project).empty()) throw Error(kErrOwn, "", "Project number not defined");
    const std::vector<std::string> lines = ReadFile2Array(listFile);
    // Must come before the empty test, or a failed read could be reported as an empty file.
    RaiseFileOpError();
    if (lines.empty()) throw Error(kErrOwn, "", MessageTemplate("File '%0%' is empty", {listFile}));

    ui::Node* root = nullptr;
    if (TreeGetNode(std::string(kRootKey), tvw, root)) {
      root->SetChecked(false);
      // Carries the cleared check down to all loaded nodes. Children read later take the check of
      // their parent, so they start unchecked too.
      NodeCheck(*root);
    }
    WriteStatus("Reading models ...");
    models = ReadProjectTable(project, "pdtable_113",
                              "SELECT discipline_indx_no, area_index_no, model_no FROM pdtable_113;");
    subAreas = ReadProjectTable(project, "pdtable_117", "SELECT sub_project_ndx_no, area_index_no FROM pdtable_117;");

    for (const std::string& raw : lines) {
      const std::string line(TrimSpaces(raw));
      if (!line.empty()) {
        WriteStatus("Processing '" + line + "' ...");
        // The line is a model_no pattern; a quote in it is doubled, so it matches itself.
        const std::string criteria = "model_no LIKE " + SQLString(line);
        int32_t found = 0;
        // Each search starts at row pos itself, so pos is moved past a hit before the tree is
        // touched, and the continue below cannot find the same row again. With five rows and hits
        // in rows 2 and 4, the searches start at rows 1, 3 and 5.
        for (int64_t pos = 1; pos <= models->RecordCount();) {
          models->Find(criteria, 0, ado::adSearchForward, pos);
          if (models->Eof()) break;
          pos = models->GetBookmark() + 1;
          const std::string d = Text(models, "discipline_indx_no"), area = Text(models, "area_index_no"),
                            modelNo = Text(models, "model_no");
          OpenNode(tvw, DisciplineKey(d));
          // Discipline 3 has a sub-project level above its areas, which must be opened before the
          // area node exists. The area must not be empty because it goes unquoted into the search
          // criteria, and MoveFirst is needed because Find goes on from the current row.
          if (d == "3" && !area.empty() && subAreas->RecordCount() > 0) {
            subAreas->MoveFirst();
            subAreas->Find("area_index_no = " + area);
            if (!subAreas->Eof()) OpenNode(tvw, SubProjectKey(d, Text(subAreas, "sub_project_ndx_no")));
          }
          OpenNode(tvw, AreaKey(d, area));
          ui::Node* model = nullptr;
          // A table row can lack a node, such as a discipline 3 model that NodeExpand leaves out.
          // It is not counted, so a line with only such matches is reported as not found.
          if (!TreeGetNode(ModelKey(d, modelNo), tvw, model)) continue;
          model->SetChecked(true);
          NodeCheck(*model);
          WriteStatus("Model: '" + modelNo + "' found");
          ++found;
        }
        WriteStatus(found ? std::to_string(found) + " models found" : "Model '" + line + "' not found");
      }
      Pump();
    }
    WriteStatus("File imported successfully");
    ResetRecordset(models, false);
    ResetRecordset(subAreas, false);
  } catch (...) {
    ResetRecordset(models, false);
    ResetRecordset(subAreas, false);
    throw CurrentError().Rethrown("ImportFile");
  }
}

void CheckTVWModelNotInDRI(ui::TreeView& tvw, const std::string& driFile) {
  ado::RecordsetPtr files;
  try {
    if (driFile.empty()) throw Error(kErrOwn, "", "Dri file is empty");
    if (!IsFileExists(driFile, kExistsFile))
      throw Error(kErrOwn, "", MessageTemplate("File '%0%' does not exist", {driFile}));
    // For an empty tree no table is read and the recordset stays null, which the next test allows
    // for.
    if (tvw.Nodes().Count() > 0) {
      files = ReadProjectTable(tvw.Tag(), "pdtable_113",
                               "SELECT discipline_indx_no, model_no, model_file_spec FROM pdtable_113;");
    }
    if (files && files->RecordCount() > 0) {
      const std::string review = LCase(ReadFile2String(driFile));
      const std::string pattern = "Discipline*Model*";
      for (int i = 1; i <= tvw.Nodes().Count(); ++i) {
        ui::Node* node = tvw.Nodes().Item(i);
        if (!Like(node->Key(), pattern)) continue;
        int32_t d = -1, partition = -1;
        std::string modelNo, description;
        GetModelNodeData(node, d, modelNo, description, partition);
        // A model without a row, or with an empty file name, keeps its present check state.
        files->SetFilter("discipline_indx_no=" + std::to_string(d) + " AND model_no=" + SQLString(modelNo));
        if (files->RecordCount() > 0) {
          const std::string modelFile = LCase(Text(files, "model_file_spec"));
          // The model file counts as named wherever it occurs in the text, in any letter case,
          // since both sides are lower-cased.
          if (!modelFile.empty() && review.find(modelFile) == std::string::npos) node->SetChecked(true);
        }
        Pump();
      }
    }
    ResetRecordset(files, false);
  } catch (...) {
    ResetRecordset(files, false);
    throw CurrentError().Rethrown("CheckTVWModelNotInDRI");
  }
}

}  // namespace qm
