#pragma once
#include <string>

#include "platform/ui/TreeView.h"

// Work on a filled model tree from a file.
namespace qm {

// Checks exactly the models that the lines of a list file name: every check is cleared first, then
// each non-blank line is a model_no pattern ("*" and "%" wildcards; quotes match themselves) looked
// up in pdtable_113 (the working database when it holds the table, else the project schema), and
// the tree is opened down to each model found. Raises with "ImportFile" in front of the source.
void ImportFile(const std::string& project, const std::string& listFile, ui::TreeView& tvw);

// Checks the model nodes whose model file (pdtable_113 of the tree's project) is not named in the
// review control file. Parents and children are left as they are.
void CheckTVWModelNotInDRI(ui::TreeView& tvw, const std::string& driFile);

}  // namespace qm
