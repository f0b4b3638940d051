#pragma once
#include <string>

namespace qm {

// The write-back merges in a temporary database that the backup dump was imported into, and that
// import reads an empty text as NULL and cuts trailing blanks. Each row of the load dump that
// equals a row of the backup dump as the import gives it back is a row the merge did not change:
// it is written back as the backup dump holds it, so that PDS keeps it exactly. Rows the merge
// changed or added stay as they are. Both files are Windows paths; the load dump is read as a
// stream and replaced in one step, and of the backup only a hash and an offset per row are held.
// Raises own error 1 when a dump cannot be read or written.
void KeepUnchangedRows(const std::string& loadDump, const std::string& backupDump);

}  // namespace qm
