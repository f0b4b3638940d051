#pragma once
#include <string>

// Writes the working database of the open project to a saved project database.
namespace qm {

// Saves the review columns of the grid table (unless the caller did so already: saveClashTable
// false), copies every table into a new database in the run's
// temporary folder, gives it the database password and copies it over targetFile (an existing
// file is replaced only by the finished copy). Raises with "SaveClashes2File" in front.
void SaveClashes2File(const std::string& targetFile, bool saveClashTable = true);

}  // namespace qm
