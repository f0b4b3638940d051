/*
 * Prepares RIS dump files, runs the rislod loader on them and copies tables between schemas.
 * RISTableCopy unloads into a temporary dump, has RenameDumpTables write a second one with the new
 * names and gives that to RISLoad. RenameDumpTables and RISLoad both edit through
 * CopyDumpEditingHeadings, which tells heading lines from rows and shows only the headings to a
 * callback. RISLoad hands the loader a temporary copy, then judges the run by its exit code, its
 * output file and its bad file. Temporary files are deleted on success and on failure.
 */
#include <cerrno>
#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "core/ExecA.h"
#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "core/LOGModule.h"
#include "database/RISWrite.h"
#include "platform/cmd/Launch.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/ris/Dump.h"
#include "platform/ris/DumpBlocks.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm::riswrite {

int64_t gBadFileWaitMs = kBadFileWaitMs;

namespace {

// Pump after about this many bytes of a copied dump.
constexpr size_t kPumpBytes = 1 << 20;
// With kPollMs between tries this makes five waits, about a quarter of a second plus pumping,
// before AppendBadFile gives up.
constexpr int kAppendAttempts = 6;
constexpr int kPollMs = 50;

// Only `text` is lowered, so `what` must be passed in lower case.
bool ContainsNoCase(std::string_view text, std::string_view what) {
  return LCase(text).find(what) != std::string::npos;
}

// The words may stand anywhere in the line, so callers must ask this only for lines that are not
// rows.
bool IsSchemaLine(std::string_view line) {
  return ContainsNoCase(line, "default schema ") || ContainsNoCase(line, "create schema ");
}

// Binary mode keeps CR LF visible to the callers. A stream need not set errno when opening fails,
// hence the fallback code instead of an error number of 0.
std::ifstream OpenRead(std::string_view windowsPath) {
  std::ifstream in(fs::ToHostPath(windowsPath), std::ios::binary);
  if (!in) throw fs::FsError(errno ? errno : ENOENT);
  return in;
}

std::ofstream OpenWrite(std::string_view windowsPath, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream out(fs::ToHostPath(windowsPath), std::ios::binary | mode);
  if (!out) throw fs::FsError(errno ? errno : EACCES);
  return out;
}

void Write(std::ofstream& out, std::string_view bytes) {
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw fs::FsError(EIO);
}

// Pads to 120 characters: "End of RIS bad file" has 19, so 50 stars stand before it and 51 behind
// it. The text may have at most 70 characters, as the unsigned subtraction would wrap.
std::string Banner(std::string_view text) {
  std::string line(50, '*');
  line += text;
  line.append(120 - line.size(), '*');
  return line;
}

// Append (2) has no word of its own in the loader command; the two blanks left around it there do
// no more than separate.
std::string ModeWord(int32_t type) {
  switch (type) {
    case 0: return "clear";
    case 2: return "";
    default: return "new";
  }
}

// Waits, pumping, until the bad file the loader left is free. A loader that wrote none leaves
// nothing to wait for.
void WaitForBadFile(std::string_view bad) {
  if (!IsFileExists(bad, kExistsFile)) return;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(gBadFileWaitMs);
  // The file is tested before the deadline, so even a limit of 0 gives it one chance.
  while (IsFileAlreadyInUse(bad)) {
    if (std::chrono::steady_clock::now() >= until)
      throw Error(kErrOwn, "", FileExistsTimeoutDescription(gBadFileWaitMs));
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

// Appends the rejected rows between the two banner lines.
void AppendBadFile(std::string_view output, std::string_view bad) {
  std::ofstream out;
  for (int attempt = 1;; ++attempt) {
    // The output may still be held for a moment after the loader has ended. The last attempt
    // raises at once instead of waiting again.
    if (!IsFileAlreadyInUse(output)) {
      out.open(fs::ToHostPath(output), std::ios::binary | std::ios::app);
      if (out) break;
    }
    if (attempt == kAppendAttempts) throw fs::FsError(errno ? errno : EACCES);
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  Write(out, Banner("Begin of RIS bad file") + "\r\n");
  ris::DumpBlockReader reader(fs::ToHostPath(bad));
  std::string_view block;
  while (reader.Next(block)) {
    Write(out, block);
    Write(out, "\r\n");
    Pump();
  }
  Write(out, Banner("End of RIS bad file") + "\r\n");
  // Closed by hand because the destructor would swallow an error that shows only when the last
  // bytes are flushed.
  out.close();
  if (out.fail()) throw fs::FsError(EIO);
}

}  // namespace

void CopyDumpEditingHeadings(std::string_view source, std::string_view destination, const HeadingEdit& edit) {
  std::ifstream in = OpenRead(source);
  std::ofstream out = OpenWrite(destination);
  // A table runs Outside, AfterCreate, AfterInsert, Rows and back to Outside at its end marker.
  // Without an insert line the step AfterInsert is left out.
  enum { Outside, AfterCreate, AfterInsert, Rows } state = Outside;
  std::optional<ris::RecordBoundaries> rows;
  std::string line, buffer, record;
  while (std::getline(in, line)) {
    // getline reaches the end of file only on a last line without LF. Remembering this, and the CR
    // below, lets the copy end each line exactly as the source does.
    bool lf = !in.eof();
    bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    std::string_view trimmed = TrimSpaces(line);
    std::optional<DumpLine> kind;
    switch (state) {
      case Outside:
        if (StartsWithNoCase(trimmed, "create table ")) {
          kind = DumpLine::CreateTable;
          state = AfterCreate;
        } else {
          // Whatever else stands between tables arrives here as a Statement, blank lines included,
          // so callbacks must cope with an empty line.
          kind = IsSchemaLine(line) ? DumpLine::Schema : DumpLine::Statement;
        }
        break;
      case AfterCreate:
        if (StartsWithNoCase(trimmed, "insert into ")) {
          kind = DumpLine::Insert;
          state = AfterInsert;
          break;
        }
        // No insert line followed the heading, so this line is already the column line.
        [[fallthrough]];
      case AfterInsert:
        kind = DumpLine::Columns;
        state = Rows;
        // Made anew for each table: the layout is read from its own column line, and nothing of
        // the previous table's rows is carried over.
        rows.emplace(ris::IsVariableColumnLine(line) ? ris::Layout::Variable : ris::Layout::Fixed);
        break;
      case Rows:
        // A line of a quoted text belongs to its row, whatever it reads like.
        record.assign(line);
        if (cr) record += '\r';
        if (lf) record += '\n';
        // Every row line is fed in file order with its own line break, because a quoted text can
        // run over several lines. A result of 0 means the marker starts this very line.
        if (rows->FindEndOfTable(record) == 0) {
          kind = DumpLine::EndTable;
          state = Outside;
        }
        break;
    }
    // Row lines have no kind and so bypass the callback. `trimmed` points into `line` and must not
    // be read after this call, which may change the line.
    if (kind) edit(*kind, line);
    buffer += line;
    if (cr) buffer += '\r';
    if (lf) buffer += '\n';
    if (buffer.size() >= kPumpBytes) {
      Write(out, buffer);
      buffer.clear();
      Pump();
    }
  }
  // The loop also ends on a read error; without this test a cut-off copy would pass as complete.
  if (in.bad()) throw fs::FsError(EIO);
  Write(out, buffer);
  out.close();
  if (out.fail()) throw fs::FsError(EIO);
}

void CheckToolExit(const RISTools& tools, std::string_view tool, int32_t code, const std::string& output) {
  if (code == 0) return;
  // The interpreter's "not recognized" line in the output is no answer of the tool.
  const std::string folder = tools.GetRISPath();
  if (code == cmd::kErrorLevelNotRecognized || !IsFileExists(folder + std::string(tool) + ".exe", kExistsFile))
    throw OwnError("", std::string(tool) + " in '%0%' not found", {folder});
  // Returning here leaves the error box to the caller, who must still ask RISGetError, as RISLoad
  // does in its step 13.
  if (IsFileExistsA(output) && !tools.RISGetError(output).empty()) return;
  throw OwnError("", "%0% failed with exit code %1%", {std::string(tool), std::to_string(code)});
}

void RISLoad(const RISTools& tools, std::string_view DumpFileName,
             const std::optional<std::vector<std::string>>& TABLES, int32_t RisLoadType,
             std::string_view NewDefaultSchemaName, std::string_view LOGFileName, int16_t CommitInterval) {
  // The last step reached; it goes into the error when one is rethrown.
  int step = 0;
  // Declared outside the try so that the handler can delete whatever had been named by then.
  std::string copy, bad, loaderLog, output;
  bool namedOutput = !TrimSpaces(LOGFileName).empty();
  try {
    step = 1;
    if (!IsFileExists(DumpFileName, kExistsFile)) throw OwnError("", "RIS dump file: '%0%' not exists", {DumpFileName});
    step = 2;
    std::string tableList = "all";
    if (TABLES) {
      tableList.clear();
      for (size_t i = 0; i < TABLES->size(); ++i) {
        const std::string& t = (*TABLES)[i];
        // The names go unquoted into the loader's command line, so each must be a plain
        // identifier.
        if (!t.empty()) ris::CheckIdentifier(t, "Table", "");
        tableList += (i ? " " : "") + t;
      }
    }
    std::string newSchema(TrimSpaces(NewDefaultSchemaName));
    if (!newSchema.empty()) ris::CheckIdentifier(newSchema, "Schema", "");
    step = 3;
    std::string work = tools.GetTempDir();
    copy = work + GetTempNameA();
    step = 4;
    // The first line alone decides whether a plain file copy will do.
    std::string first;
    {
      std::ifstream in = OpenRead(DumpFileName);
      std::getline(in, first);
      if (!first.empty() && first.back() == '\r') first.pop_back();
    }
    step = 5;
    std::string schema;
    // A plain copy is enough when no new schema is wanted and the dump does not open with "create
    // schema". If its first line is no "default schema" line either, `schema` stays empty and step
    // 6 raises.
    if (newSchema.empty() && !ContainsNoCase(first, "create schema ")) {
      if (!CopyFileA(DumpFileName, copy, false, false)) RaiseFileOpError();
      if (ContainsNoCase(first, "default schema ")) schema = ris::SchemaLineName(Cp1252ToUtf8(first));
    } else {
      // Only the first schema line changes; rows and every other line stay as they are.
      CopyDumpEditingHeadings(DumpFileName, copy, [&](DumpLine kind, std::string& line) {
        // Once `schema` is set, later schema lines pass unchanged. "create schema PDS" becomes
        // "default schema PDS", or "default schema NEW" when NEW was asked for. A dump without any
        // schema line fails in step 6 even when a new name was given.
        if (kind != DumpLine::Schema || !schema.empty()) return;
        schema = newSchema.empty() ? ris::SchemaLineName(Cp1252ToUtf8(line)) : newSchema;
        if (!schema.empty()) line = "default schema " + Utf8ToCp1252(schema);
      });
    }
    step = 6;
    if (schema.empty()) throw OwnError("", "Schema name not found");
    ris::CheckIdentifier(schema, "Schema", "");
    step = 7;
    bad = work + GetTempNameA();
    loaderLog = work + GetTempNameA();
    output = namedOutput ? std::string(LOGFileName) : work + GetTempNameA();
    // Output left from an earlier run would otherwise be taken for this run's result by the checks
    // below.
    DeleteFileA(output, false);
    step = 9;
    // For schema S, type 0, tables A and B and interval 25 the command ends in "-c 25 -s S clear
    // table with data A B view all index A B grant A B".
    std::string command = AddQuotes(tools.GetRISPath() + "rislod.exe") + " -m w -i " + AddQuotes(copy) + " -l " +
                          AddQuotes(loaderLog) + " -b " + AddQuotes(bad) + " -c " + std::to_string(CommitInterval) +
                          " -s " + schema + " " + ModeWord(RisLoadType) + " table with data " + tableList +
                          " view all index " + tableList + " grant " + tableList;
    int32_t pid = 0;
    const int32_t code = ExecA(command, output, 0, work, pid, true);
    step = 10;
    CheckToolExit(tools, "rislod", code, output);
    if (!IsFileExistsA(output) && !IsFileExistsA(output))
      throw OwnError("", "rislod in '%0%' not found", {tools.GetRISPath()});
    step = 11;
    if (GetFileSize(output) == 0) throw OwnError("", "rislod in '%0%' not found", {tools.GetRISPath()});
    step = 12;
    // Must precede the size test, as the loader may not have let go of the file yet. Rejected rows
    // are saved before step 13, so they are kept even when that step reports an error.
    WaitForBadFile(bad);
    if (IsFileExists(bad, kExistsFile) && GetFileSize(bad) > 0) {
      AppendBadFile(output, bad);
      if (!namedOutput) {
        // Nobody named a file for them: the rejected rows go to the run's log.
        WriteLOG("RIS load of '" + std::string(DumpFileName) + "': rows rejected by the loader");
        WriteLOGFileContent(bad);
      }
    }
    step = 13;
    // An exit code of 0 does not settle it: the output can still hold a RIS error.
    std::string risError = tools.RISGetError(output);
    if (!risError.empty()) throw Error(kErrOwn, "", risError);
  } catch (...) {
    Error e = CurrentError().Rethrown("CRIS::RISLoad", step);
    DeleteFileA(copy, false);
    // A file the caller named stays, so the loader's messages can be read after a failure.
    if (!namedOutput) DeleteFileA(output, false);
    DeleteFileA(loaderLog, false);
    DeleteFileA(bad, false);
    throw e;
  }
  DeleteFileA(copy, false);
  if (!namedOutput) DeleteFileA(output, false);
  DeleteFileA(loaderLog, false);
  DeleteFileA(bad, false);
}

namespace {

// The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
// have.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Renames the name tokens of a line (runs of letters, digits and "_" outside single quotes) for
// which `pick` says so: pick(position of the token among the line's tokens, token, replacement)
// returns true with the replacement set.
template <class Pick>
std::string RenameTokens(const std::string& line, Pick pick) {
  // Tokens are picked once each, from left to right, and a replacement is not scanned again. In
  // "create table ab (" the token ab has position 2; quoted text is copied without being counted.
  std::string out;
  size_t k = 0, i = 0;
  bool quoted = false;
  while (i < line.size()) {
    char c = line[i];
    if (c == '\'') quoted = !quoted;
    if (quoted || !IsNameChar(c)) {
      out += c;
      ++i;
      continue;
    }
    size_t b = i;
    while (i < line.size() && IsNameChar(line[i])) ++i;
    std::string token = line.substr(b, i - b), replacement;
    out += pick(k++, token, replacement) ? replacement : token;
  }
  return out;
}

}  // namespace

void RenameDumpTables(std::string_view source, std::string_view destination, const std::vector<std::string>& from,
                      const std::vector<std::string>& to) {
  size_t pairs = std::min(from.size(), to.size());
  // The first pair whose source name is the token (whole, or at its end when `suffix`).
  auto rename = [&](const std::string& token, std::string& replacement, bool suffix) {
    // The first fitting pair wins and each token is replaced once, so swapping two names (A to B,
    // B to A) works in one pass.
    for (size_t i = 0; i < pairs; ++i) {
      const std::string& f = from[i];
      if (TrimSpaces(f).empty()) continue;
      if (EqualsNoCase(token, f)) {
        replacement = to[i];
        return true;
      }
      // With ab renamed to cd, the index name "uab" becomes "ucd".
      if (suffix && token.size() > f.size() &&
          EqualsNoCase(std::string_view(token).substr(token.size() - f.size()), f)) {
        replacement = token.substr(0, token.size() - f.size()) + to[i];
        return true;
      }
    }
    return false;
  };
  CopyDumpEditingHeadings(source, destination, [&](DumpLine kind, std::string& line) {
    std::string low = LCase(TrimSpaces(line));
    if (kind == DumpLine::CreateTable || kind == DumpLine::Insert) {
      // "create table NAME (" / "insert into NAME (": the third token only.
      line = RenameTokens(
          line, [&](size_t k, const std::string& t, std::string& r) { return k == 2 && rename(t, r, false); });
    } else if (kind == DumpLine::Statement) {
      // rfind with position 0 tests only the start of the line.
      bool index = low.rfind("create index ", 0) == 0 || low.rfind("create unique index ", 0) == 0;
      bool grant = low.rfind("grant ", 0) == 0;
      std::string previous;
      // `previous` carries the last token from call to call, which relies on RenameTokens going
      // from left to right.
      line = RenameTokens(line, [&](size_t, const std::string& t, std::string& r) {
        std::string before = LCase(previous);
        previous = t;
        if (index) {
          if (before == "index") return rename(t, r, true);  // the index name, "u" + table
          // A table name counts only right behind "on". With ab renamed to cd, "create index uab
          // on ab (ab)" becomes "create index ucd on cd (ab)": the column keeps its name.
          return before == "on" && rename(t, r, false);
        }
        if (grant) return before == "on" && rename(t, r, false);
        return rename(t, r, false);  // views and other statements: every name
      });
    }
  });
}

void RISTableCopy(const RISTools& tools, const RISUnloadTables& unload, std::string_view SourceSchema,
                  const std::vector<std::string>& SourceTableName, std::string_view DestSchema,
                  const std::vector<std::string>& DestTableName, int32_t RisLoadType, std::string_view LOGFileName) {
  int step = 0;
  std::string unloaded, renamed;
  try {
    step = 1;
    // Checked before anything is unloaded, so a bad target name costs no work. Names without a
    // partner or with a blank source are not used and not checked.
    for (size_t i = 0; i < std::min(SourceTableName.size(), DestTableName.size()); ++i)
      if (!TrimSpaces(SourceTableName[i]).empty()) ris::CheckIdentifier(DestTableName[i], "Table", "");
    step = 2;
    std::string work = tools.GetTempDir();
    unloaded = work + GetTempNameA();
    step = 3;
    unload(unloaded, SourceSchema, SourceTableName);
    step = 4;
    renamed = work + GetTempNameA();
    RenameDumpTables(unloaded, renamed, SourceTableName, DestTableName);
    step = 5;
    // No table list is needed, as the dump holds just the unloaded tables. A blank DestSchema
    // leaves the dump's own schema line in force.
    RISLoad(tools, renamed, std::nullopt, RisLoadType, DestSchema, LOGFileName, 25);
  } catch (...) {
    Error e = CurrentError().Rethrown("CRIS::RISTableCopy", step);
    DeleteFileA(unloaded, false);
    DeleteFileA(renamed, false);
    throw e;
  }
  DeleteFileA(unloaded, false);
  DeleteFileA(renamed, false);
}

}  // namespace qm::riswrite
