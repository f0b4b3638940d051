#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/RISWrite.h"

namespace qm {

// The write-back merges in a temporary database that the backup dump was imported into, and that
// import reads an empty text as NULL and cuts trailing blanks. Each row of the load dump that
// equals a row of the backup dump as the import gives it back is a row the merge did not change:
// it is written back as the backup dump holds it, so that PDS keeps it exactly. Rows the merge
// changed or added stay as they are. Both files are Windows paths; the load dump is read as a
// stream and replaced in one step, and of the backup only a hash and an offset per row are held.
// Raises own error 1 when a dump cannot be read or written.
void KeepUnchangedRows(const std::string& loadDump, const std::string& backupDump);

// The same done on the rows of a load dump while it is written (GetCRIS().RISDumpCreate with this
// as its row edit), so that the dump is written once. Raises own error 1 when the backup dump
// cannot be read.
class UnchangedRowKeeper final : public riswrite::DumpRowEdit {
 public:
  explicit UnchangedRowKeeper(const std::string& backupDump);
  ~UnchangedRowKeeper() override;
  UnchangedRowKeeper(const UnchangedRowKeeper&) = delete;
  UnchangedRowKeeper& operator=(const UnchangedRowKeeper&) = delete;
  void Table(std::string_view table, const std::vector<ris::Column>& columns) override;
  void Row(ris::Row& row) override;
  // Reads the rest of the backup: a backup that cannot be read whole is refused as well.
  void End() override;
  // The rows of the current table come again from the first: every backup row is free again.
  void Restart();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace qm
