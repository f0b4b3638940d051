#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clashstore/RunOwner.h"
#include "platform/fs/FileLock.h"
#include "platform/runtime/Error.h"
// The files a write-back of review results leaves beside each other in the per-user backup folder:
// the backup dump, the backup database, the load dump, the kept loader output and the journal that
// lets the next run find and put right a write-back that was interrupted.
namespace qm {

// Suffixes of the file names; each name is a stamp "yyyy-mm-dd_hhmmss_" + project number + suffix.
inline constexpr const char* kBackupDumpSuffix = "_clashes_backup.dmp";
inline constexpr const char* kBackupDatabaseSuffix = "_clashes_backup.mdb";
inline constexpr const char* kLoadDumpSuffix = "_clashes_load.dmp";
inline constexpr const char* kLoaderOutputSuffix = "_clashes_load.log";
inline constexpr const char* kJournalSuffix = "_clashes_writeback.jnl";
// The lock file beside a journal that its run holds locked while it runs.
inline constexpr const char* kJournalLockSuffix = "_clashes_writeback.lck";

// Backups older than this many calendar days are deleted by the next write-back.
inline constexpr int kBackupKeepDays = 7;

// "QuellmarkBackup" in the user's persistent state folder ($XDG_STATE_HOME/quellmark, by default
// ~/.local/state/quellmark), as a Windows path with a trailing "\". Both folders are made with mode
// 0700 when missing; a folder of another user or a link in their place is refused with own error 1.
std::string GetBackupFolder();

// A new name in the backup folder for the project, stamped with the backup clock.
std::string MakeBackupFileName(const std::string& project, const char* suffix);

// "Now" of the backup files (local date value); tests set it to age files. Empty: the real clock.
void SetBackupClock(std::function<double()> clock);
double BackupNow();

// Deletes, with a status line each, the files of the backup folder that carry one of the names
// above and were created more than kBackupKeepDays calendar days before now; a journal, its lock
// file and every file a journal names stay. A journal that cannot be read keeps every file of its
// project (the project of its file name), with a status line; the others go on. Other files are
// left alone; a file that cannot be deleted is skipped.
void DeleteOldBackups(const std::string& folder);

// How far a write-back had come when its journal was last written.
enum class WriteBackPhase {
  Locked,         // own locks taken; nothing written to the clash tables yet
  Loading,        // the load of the merged tables is about to start
  Verified,       // the loaded tables were counted and found complete
  RestoreFailed,  // the load failed and putting the backup back failed as well
};

// One table that the load replaces: its rows before the write and the rows the load must leave.
struct JournalTable {
  std::string name;
  int32_t before = -1;
  int32_t after = -1;
};

struct WriteBackJournal {
  std::string path;  // the journal file (Windows path); set by WriteJournal when blank
  WriteBackPhase phase = WriteBackPhase::Locked;
  std::string operation = "SaveClashes2PDS";  // the command that writes the tables
  // The run that writes: user, lock owner text, computer, process and start time.
  std::string project, schema, user, owner, computer;
  int64_t process = 0;
  std::string started;
  std::string backupDump, backupDatabase, loadDump;
  // The tables the load replaces and a restore puts back from the backup dump.
  std::vector<JournalTable> tables = {{"pdtable_132"}, {"pdtable_135"}};

  // The entry of that table (any case); raises own error 1 when the journal has none.
  JournalTable& Table(const std::string& name);
  void SetRun(const RunOwner& run);
  RunOwner Run() const;
};

std::string PhaseName(WriteBackPhase phase);

// Writes the journal in one step (readers see the old content or the new). Raises own error 1.
void WriteJournal(WriteBackJournal& journal);
// Reads one journal file; one that cannot be read raises own error 1 naming it.
WriteBackJournal ReadJournal(const std::string& path);
// The journals in the backup folder of the project whose schema is `schema` (any case), oldest
// first; the project is taken from each file name, so journals of other projects are not read. A
// journal file of that project that cannot be read raises own error 1 naming it.
std::vector<WriteBackJournal> FindJournals(const std::string& schema);
// Removes the journal file; false when it stays.
bool DropJournal(const WriteBackJournal& journal);

// The name the output of a failed load is kept under: the stamp and project of the journal's load
// dump (else of its backup dump, else of the journal itself) with the loader-output suffix, so that
// the clean-up keeps it as long as the journal stays.
std::string KeptLoaderOutputName(const WriteBackJournal& journal);

// The lock a run holds beside its journal from before the journal is first written until after
// it is dropped; recovery leaves a journal alone while another run holds it.
class JournalLock {
 public:
  // Takes the lock of the journal at `journalPath` without waiting (the lock file is made when
  // missing); false while another run holds it. Raises own error 1 when it cannot be made.
  bool TryTake(const std::string& journalPath);
  bool Held() const { return lock_.Held(); }
  // Gives the lock up; with removeFile the lock file goes too (unless another run took it meanwhile).
  void Release(bool removeFile);

 private:
  fs::WriterLock lock_;
  std::string path_;
};

// Starts the journal of a run: makes its path when blank, takes the lock beside it and writes it.
// Another run that holds that lock (one that started in the same second) refuses with
// RunningInAnotherWindow. Raises own error 1.
void StartJournal(WriteBackJournal& journal, JournalLock& lock);

// The refusal of a run that meets the journal of a run still going on: "A write-back of project
// '%0%' is running in another window" with who runs it.
Error RunningInAnotherWindow(const WriteBackJournal& journal);

}  // namespace qm
