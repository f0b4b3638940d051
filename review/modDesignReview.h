#pragma once
#include <string>
#include <vector>

#include "core/AppState.h"
#include "platform/ui/TreeView.h"

// The review configuration build: the checked models of the tree and their label files copied
// beside a review control file, the missing labels made by the Label-Builder, and one control-file
// entry per copied model.
namespace qm {

// Builds or extends the configuration `driFile` from the checked model nodes of `tvw`. Progress goes
// to WriteStatus, each model's outcome to its node. Any failure is raised as own error 1 with source
// "Process" after the clean-up.
void Process(ui::TreeView& tvw, const std::string& projectNo, const ProjFileInfo& projFileInfo,
             const std::string& driFile, bool generateDRV, bool addWeldGraphics, bool force);

// The folder of the control file: its text up to the last "\" (all of it without one), trimmed,
// ending with "\".
std::string ReviewTargetFolder(const std::string& driFile);
// The model list beside the control file: the path in lower case, ".dri" made ".lst".
std::string ReviewModelListFile(const std::string& driFile);
// The session databases beside the control file (".dri" made ".mdb" and ".mdb2", any case).
std::vector<std::string> ReviewSessionDatabases(const std::string& driFile);
// The control-file block of one model file, naming its label when withLabel.
std::string ReviewControlEntry(const std::string& baseName, const std::string& extension, bool withLabel);
// The control file's text as lines: trimmed of blanks, CR removed, split at LF; one empty line
// for an empty text.
std::vector<std::string> ReviewControlLines(const std::string& text);
// The lines joined with LF, each run of empty lines made one, ended by CR LF.
std::string ReviewControlText(const std::vector<std::string>& lines);
// Puts the model's block in front of the first line unless a line names "dgn{ name {<file>}"
// (case-sensitive). True when it was added.
bool AddReviewControlEntry(std::vector<std::string>& lines, const std::string& baseName, const std::string& extension,
                           bool withLabel);
// "hh:mm:ss" of a duration, the hours counted modulo 24.
std::string ElapsedTimeText(long long seconds);

}  // namespace qm
