/*
 * Keeps the text journal that records how far a write-back came, the lock file beside it, and the
 * names and ages of the files around both. StartJournal settles the path, takes the lock and only
 * then writes; FindJournals later picks the journals of one schema and reads them back. File names
 * carry data here: stamp, project and suffix are parsed out of them to sort journals, match
 * projects and decide what DeleteOldBackups may remove. WriteJournal and ReadJournal share one
 * line format, key=value, so a change to either must fit the other.
 */
#include "clashstore/WriteBackFiles.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

#include "core/FileOperations.h"
#include "core/Folders.h"
#include "database/RISRead.h"
#include "localisation/MessageModule.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileInfo.h"
#include "platform/fs/Path.h"
#include "pds/PDSProjectModule.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace sfs = std::filesystem;

namespace qm {
namespace {

// Both the stamps in new file names and the age test in DeleteOldBackups take their time from
// this, through BackupNow.
std::function<double()> g_clock;

// Names of the program's own backup files: stamp, project number, one of the suffixes.
const std::regex kOwnName(
    R"(^\d{4}-\d{2}-\d{2}_\d{6}_(.+)_clashes_(backup\.dmp|backup\.mdb|load\.dmp|load\.log|writeback\.jnl|writeback\.lck)$)",
    std::regex::icase);

// The project number of an own file name; "" for any other name.
std::string ProjectOfName(const std::string& name) {
  // The project group is greedy, so the last "_clashes_" ends it:
  // "2024-03-05_141530_P12_clashes_load.dmp" gives "P12".
  std::smatch m;
  return std::regex_match(name, m, kOwnName) ? m[1].str() : std::string();
}

bool IsJournalName(const std::string& name) {
  // The length test comes first so that the subtraction cannot wrap below zero. No stamp is
  // required, so a renamed journal still protects the files it names.
  return name.size() > std::string(kJournalSuffix).size() &&
         LCase(name.substr(name.size() - std::string(kJournalSuffix).size())) == kJournalSuffix;
}

sfs::path StateHome() {
  // Only an absolute path counts; a relative one would move the folder with the current directory.
  // An empty or relative value falls through to HOME.
  const char* x = std::getenv("XDG_STATE_HOME");
  if (x && *x == '/') return x;
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') throw OwnError("GetBackupFolder", "Backup folder cannot be made: HOME not set");
  return sfs::path(home) / ".local" / "state";
}

std::string FileNameOf(const std::string& path) {
  size_t p = path.find_last_of("\\/");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Drives both reading and writing, so a new text field of the journal needs one entry here. The
// phase, process and table keys are handled apart.
const std::map<std::string, std::string WriteBackJournal::*> kTexts = {
    {"operation", &WriteBackJournal::operation},
    {"project", &WriteBackJournal::project},
    {"schema", &WriteBackJournal::schema},
    {"user", &WriteBackJournal::user},
    {"owner", &WriteBackJournal::owner},
    {"computer", &WriteBackJournal::computer},
    {"started", &WriteBackJournal::started},
    {"backup_dump", &WriteBackJournal::backupDump},
    {"backup_database", &WriteBackJournal::backupDatabase},
    {"load_dump", &WriteBackJournal::loadDump}};
// ReadJournal recognises only the phases listed here; one left out would make its journals
// unreadable.
const WriteBackPhase kPhases[] = {WriteBackPhase::Locked, WriteBackPhase::Loading, WriteBackPhase::Verified,
                                  WriteBackPhase::RestoreFailed};

Error Unreadable(const std::string& path) { return OwnError("", "Write-back journal '%0%' cannot be read", {path}); }

}  // namespace

WriteBackJournal ReadJournal(const std::string& path) {
  WriteBackJournal j;
  j.path = path;
  bool havePhase = false;
  // Row counts wait here until the table list is complete, so their lines may stand before
  // "tables". Unknown keys land here too and are ignored.
  std::map<std::string, std::string> counts;
  for (const std::string& line : ReadFile2Array(path)) {
    if (line.empty()) continue;
    // The first "=" splits the line, so a value may contain further ones.
    size_t eq = line.find('=');
    if (eq == std::string::npos) throw Unreadable(path);
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "phase") {
      for (WriteBackPhase p : kPhases)
        if (PhaseName(p) == value) j.phase = p, havePhase = true;
    } else if (key == "tables") {
      // Drops the default tables of a new WriteBackJournal, which would otherwise be listed beside
      // those from the file.
      j.tables.clear();
      for (const std::string& name : risread::SplitTexts(value, ",")) {
        if (!ris::IsIdentifier(name)) throw Unreadable(path);
        j.tables.push_back({name});
      }
    } else if (key == "process") {
      try {
        j.process = std::stoll(value);
      } catch (const std::exception&) {
        throw Unreadable(path);
      }
    } else if (auto t = kTexts.find(key); t != kTexts.end()) {
      j.*(t->second) = value;
    } else {
      counts[LCase(key)] = value;
    }
  }
  // An unknown phase text also ends here, because it never sets havePhase.
  if (!havePhase || j.schema.empty() || j.project.empty() || j.tables.empty()) throw Unreadable(path);
  for (JournalTable& t : j.tables)
    for (auto [suffix, member] :
         {std::pair{"_before", &JournalTable::before}, std::pair{"_after", &JournalTable::after}})
      if (auto c = counts.find(LCase(t.name) + suffix); c != counts.end()) {
        // For table pdtable_132, the line "pdtable_132_before=5120" sets before to 5120. A table
        // without such a line keeps -1.
        try {
          t.*member = std::stoi(c->second);
        } catch (const std::exception&) {
          throw Unreadable(path);
        }
      }
  return j;
}

std::string GetBackupFolder() {
  sfs::path state = StateHome();
  std::error_code ec;
  sfs::create_directories(state, ec);
  sfs::path own = state / "quellmark";
  sfs::path backup = own / "QuellmarkBackup";
  if (!fs::MakeOwnPrivateFolder(own) || !fs::MakeOwnPrivateFolder(backup))
    throw OwnError("GetBackupFolder", "Backup folder '%0%' cannot be made or is not the user's own",
                   {fs::ToWindowsPath(backup)});
  // The trailing separator lets MakeBackupFileName append the file name directly.
  return fs::ToWindowsPath(backup) + "\\";
}

void SetBackupClock(std::function<double()> clock) { g_clock = std::move(clock); }

double BackupNow() { return g_clock ? g_clock() : Now(); }

std::string MakeBackupFileName(const std::string& project, const char* suffix) {
  // The stamp is exact to the second, so two calls within one second for the same project and
  // suffix give the same name. StartJournal relies on the lock to tell such runs apart.
  return GetBackupFolder() + FormatDate(BackupNow(), "yyyy-mm-dd_hhnnss_") + project + suffix;
}

void DeleteOldBackups(const std::string& folder) {
  std::vector<std::string> files = FindFile(folder, "*", false);
  // Filled from every journal before anything is deleted, since a file may be listed ahead of the
  // journal that names it. Names are held in lower case and without folder.
  std::set<std::string> keep, keepProjects;
  for (const std::string& f : files) {
    const std::string name = FileNameOf(f);
    if (!IsJournalName(name)) continue;
    // The journal and its lock file are entered before the read, so they stay even when the read
    // fails.
    keep.insert(LCase(name));
    keep.insert(LCase(name.substr(0, name.size() - std::string(kJournalSuffix).size()) + kJournalLockSuffix));
    try {
      WriteBackJournal j = ReadJournal(f);
      for (const std::string* named : {&j.backupDump, &j.backupDatabase, &j.loadDump})
        if (!named->empty()) keep.insert(LCase(FileNameOf(*named)));
      // The journal does not store the name of the loader output, so it is derived again here.
      keep.insert(LCase(FileNameOf(KeptLoaderOutputName(j))));
    } catch (const Error&) {
      // It may name any file of its project: those stay, the other projects' clean-up goes on.
      const std::string project = ProjectOfName(name);
      WriteStatus("Write-back journal '" + f + "' cannot be read; the files of project '" + project + "' are kept");
      keepProjects.insert(LCase(project));
    }
  }
  // Whole days are compared, not elapsed hours: a file created at 45000.9 is 8 days old at 45008.1
  // and goes, while at 45007.9 it counts 7 and stays.
  const double today = std::floor(BackupNow());
  for (const std::string& f : files) {
    std::string name = FileNameOf(f);
    if (!std::regex_match(name, kOwnName) || keep.count(LCase(name)) || keepProjects.count(LCase(ProjectOfName(name))))
      continue;
    double created = GetFileDateCreated(f);
    if (created != 0 && today - std::floor(created) <= kBackupKeepDays) continue;
    WriteStatus("Deleting old backup file '" + f + "' ...");
    DeleteFileA(f, false);
  }
}

// These texts are part of the file format: after a change, journals already on disk no longer
// yield a phase and are refused.
std::string PhaseName(WriteBackPhase phase) {
  switch (phase) {
    case WriteBackPhase::Locked: return "locked";
    case WriteBackPhase::Loading: return "loading";
    case WriteBackPhase::Verified: return "verified";
    case WriteBackPhase::RestoreFailed: return "restore failed";
  }
  return "";
}

void WriteJournal(WriteBackJournal& journal) {
  if (journal.path.empty()) journal.path = MakeBackupFileName(journal.project, kJournalSuffix);
  std::string text = "phase=" + PhaseName(journal.phase) + "\r\n";
  for (const auto& [key, member] : kTexts) {
    const std::string& v = journal.*member;
    // A line break would split the value, and its tail would be read as a key of its own or make
    // the journal unreadable.
    if (v.find_first_of("\r\n") != std::string::npos)
      throw OwnError("WriteJournal", "Write-back journal value '%0%' holds a line break", {key});
    text += key + "=" + v + "\r\n";
  }
  std::string names;
  for (const JournalTable& t : journal.tables) {
    // ReadJournal splits the list at commas and refuses names that are not identifiers, so a bad
    // name has to stop the write.
    ris::CheckIdentifier(t.name, "Table name", "WriteJournal");
    names += (names.empty() ? "" : ",") + t.name;
  }
  text += "process=" + std::to_string(journal.process) + "\r\n";
  text += "tables=" + names + "\r\n";
  for (const JournalTable& t : journal.tables)
    text +=
        t.name + "_before=" + std::to_string(t.before) + "\r\n" + t.name + "_after=" + std::to_string(t.after) + "\r\n";
  if (!fs::ReplaceFileAtomically(fs::ToHostPath(journal.path), Utf8ToCp1252(text), 0600))
    throw OwnError("WriteJournal", "Write-back journal '%0%' cannot be written", {journal.path});
}

std::vector<WriteBackJournal> FindJournals(const std::string& schema) {
  std::vector<std::string> names;
  for (const std::string& f : FindFile(GetBackupFolder(), std::string("*") + kJournalSuffix, false)) {
    // Names that do not fit the pattern give an empty project and are passed over.
    const std::string project = ProjectOfName(FileNameOf(f));
    if (!project.empty() && LCase(GetProjectSchemaName(project)) == LCase(schema)) names.push_back(f);
  }
  // The stamp leads the name: name order is time order.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return FileNameOf(a) < FileNameOf(b); });
  std::vector<WriteBackJournal> out;
  for (const std::string& f : names) {
    try {
      out.push_back(ReadJournal(f));
    } catch (const Error&) {
      // Dropped by its run since the listing: nothing to put right.
      if (IsFileExists(f, kExistsFile)) throw;
    }
  }
  return out;
}

JournalTable& WriteBackJournal::Table(const std::string& name) {
  // The reference points into the tables vector and is valid only until that vector is resized or
  // replaced.
  for (JournalTable& t : tables)
    if (LCase(t.name) == LCase(name)) return t;
  throw OwnError("WriteBackJournal", "Write-back journal holds no table '%0%'", {name});
}

void WriteBackJournal::SetRun(const RunOwner& run) {
  user = run.user;
  owner = run.lockOwner;
  computer = run.computer;
  process = run.process;
  started = run.started;
}

// The values are matched to RunOwner by position, with the lock owner last; reordering its text
// fields would swap values without a compile error.
RunOwner WriteBackJournal::Run() const { return {user, computer, process, started, owner}; }

bool DropJournal(const WriteBackJournal& journal) { return DeleteFileA(journal.path, false); }

std::string KeptLoaderOutputName(const WriteBackJournal& journal) {
  // The first name that fits the pattern wins, and its folder is kept: "..._P12_clashes_load.dmp"
  // becomes "..._P12_clashes_load.log". If none fits, the name gets a fresh stamp.
  for (const std::string* named : {&journal.loadDump, &journal.backupDump, &journal.path}) {
    const std::string name = FileNameOf(*named);
    if (!std::regex_match(name, kOwnName)) continue;
    const size_t suffix = LCase(*named).rfind("_clashes_");
    return named->substr(0, suffix) + kLoaderOutputSuffix;
  }
  return MakeBackupFileName(journal.project, kLoaderOutputSuffix);
}

namespace {

// DeleteOldBackups builds the same lock name by itself, so both must change together.
std::string LockPathOf(const std::string& journalPath) {
  const size_t n = std::string(kJournalSuffix).size();
  std::string base = journalPath;
  if (base.size() > n && LCase(base.substr(base.size() - n)) == kJournalSuffix) base.resize(base.size() - n);
  return base + kJournalLockSuffix;
}

}  // namespace

bool JournalLock::TryTake(const std::string& journalPath) {
  // One object holds one lock: an earlier one is given up first, and its file is left in place.
  Release(false);
  path_ = LockPathOf(journalPath);
  try {
    lock_ = fs::WriterLock::TryTake(fs::ToHostPath(path_));
  } catch (const Error& e) {
    throw OwnError("JournalLock", "Write-back lock file '%0%' cannot be made: %1%", {path_, e.Description()});
  }
  return lock_.Held();
}

void JournalLock::Release(bool removeFile) {
  // Must be read before the release clears it. An object that held nothing must not delete the
  // file, which may belong to another run.
  const bool held = lock_.Held();
  lock_.Release();
  // A locked file is in use, so it goes once given up; one that another run took meanwhile stays.
  if (held && removeFile) DeleteFileA(path_, false);
}

void StartJournal(WriteBackJournal& journal, JournalLock& lock) {
  if (journal.path.empty()) journal.path = MakeBackupFileName(journal.project, kJournalSuffix);
  // The lock comes before the write because a run with the same stamp shares this path, and
  // writing first would replace its journal. If WriteJournal then fails, the caller's lock object
  // still holds the lock.
  if (!lock.TryTake(journal.path)) {
    // Stands in when the other run's journal is not written yet or cannot be read; the refusal
    // then describes this run's own data.
    WriteBackJournal other = journal;
    try {
      other = ReadJournal(journal.path);
    } catch (const Error&) {}
    throw RunningInAnotherWindow(other);
  }
  WriteJournal(journal);
}

Error RunningInAnotherWindow(const WriteBackJournal& journal) {
  return OwnError("", "A write-back of project '%0%' is running in another window (%1%)",
                  {journal.project, journal.Run().Description()});
}

}  // namespace qm
