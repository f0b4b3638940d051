/*
 * Generates a demo PDS project in the current site: server and share, shell folder, control file,
 * project file, registry values, palettes, database schema and design files. GenerateDemoProject
 * fills a DemoProject with names and host paths, which the later steps read and extend, and the
 * Plan links the schema to the design files. Refusals come before replacement: an existing project
 * is removed only with the replace option and when its schema and folder carry the generator's
 * marks. Failures are thrown through Fail, while the two Check functions return a message, empty
 * when all is well.
 */
#include "tools/site/lib/DemoProject.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FolderGuard.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/profile/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/pds/project/ClashRows.h"
#include "standins/ris/common/Tool.h"
#include "tools/site/lib/DemoProjectInternal.h"
#include "tools/site/lib/Install.h"

namespace sfs = std::filesystem;
namespace pp = qm::pdsproject;

namespace qm::sitetool {
namespace {

constexpr const char* kSource = "GenerateDemoProject";
constexpr const char* kShellVersion = "08.00";
constexpr const char* kShellFolder = "C:\\Varizevero\\PDSHELL";
constexpr const char* kPaletteFiles[] = {"clash.pal", "other.pal"};
constexpr const char* kProgramFolder = "C:\\Program Files\\Brelwick\\Quellmark\\";
constexpr const char* kShareName = "pds";
// ServerFolder cuts this prefix off by its length, so the Windows paths given to it must start
// with this folder.
constexpr const char* kShareFolder = "D:\\pds";
constexpr const char* kSharesKey = "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares";
// Its presence in a project folder is what lets CheckDemoTarget agree to a replacement; without it
// the folder is left alone.
constexpr const char* kMarkFile = ".qmdemo";

}  // namespace

namespace detail {

[[noreturn]] void Fail(const std::string& message) { throw Error(kErrOwn, kSource, message); }

}  // namespace detail

using namespace detail;

namespace {

// Takes 1 to 15 letters, digits and '-', starting with a letter or digit. The casts are needed
// because isalnum is undefined for negative char values.
bool IsComputerName(const std::string& s) {
  if (s.empty() || s.size() > 15 || !std::isalnum(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// Windows-1252 bytes with CR LF line ends from UTF-8 text with LF.
std::string AnsiCrLf(std::string_view utf8) {
  // Expects bare LF line ends; text that already has CR LF would come out with two CRs.
  std::string out;
  for (char c : Utf8ToCp1252(utf8)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void WriteBytes(const sfs::path& file, std::string_view bytes) {
  // The file is replaced as a whole, so a caller that wants to add something has to pass the old
  // bytes along, as SetUpSite does with the project file.
  sfs::create_directories(file.parent_path());
  if (!fs::ReplaceFileAtomically(file, bytes, 0644)) Fail("'" + file.string() + "' cannot be written");
}

// A file that cannot be opened reads as empty, without an error. SetUpSite relies on this to
// notice that there is no project file yet.
std::string ReadBytes(const sfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- the project file ----

constexpr std::string_view kSeparator{"\0\0\0\0h\0\0\0", 8};

// Number padded to position 21, Text2 from 22, Text1 from 73, each ended by two NUL bytes; the
// gaps hold blanks so that no NUL run can look like a separator.
std::string ProjFileRecord(const std::string& number, const std::string& text2, const std::string& text1) {
  // The cuts keep the columns fixed. Text2 starts at byte 21 and ends by byte 69, its two NULs by
  // 71, and blanks fill up to 72; Text1 then takes at most 60 bytes, ends with its NULs by 134,
  // and blanks fill up to 140. Cutting after the conversion to one-byte characters cannot split an
  // umlaut.
  std::string r = number;
  r.resize(21, ' ');
  r += Utf8ToCp1252(text2).substr(0, 48);
  r += std::string("\0\0", 2);
  r.resize(72, ' ');
  r += Utf8ToCp1252(text1).substr(0, 60);
  r += std::string("\0\0", 2);
  r.resize(140, ' ');
  return r;
}

// Bytes before the first separator are the header and are not searched. A record's number ends at
// its first blank and is compared whole and without regard to case, so "PLANT" does not match a
// record "PLANT2". A freed slot that starts with a NUL byte keeps that byte in the comparison and
// so does not match its old number.
bool ProjFileHolds(const std::string& bytes, const std::string& number) {
  size_t pos = bytes.find(kSeparator);
  while (pos != std::string::npos) {
    size_t start = pos + kSeparator.size();
    size_t next = bytes.find(kSeparator, start);
    std::string rec = bytes.substr(start, next == std::string::npos ? std::string::npos : next - start);
    size_t blank = rec.find(' ');
    if (blank != std::string::npos && EqualsNoCase(rec.substr(0, blank), number)) return true;
    pos = next;
  }
  return false;
}

// ---- schema ----

bool SchemaIsMarked(const std::string& schema) {
  // SQLite reports application_id 0 for a database that never set one, and a failed read leaves id
  // at 0 too. Finalising a null statement does nothing, so both ways can share the call below.
  ristool::Db db(schema);
  sqlite3_stmt* st = nullptr;
  int id = 0;
  if (sqlite3_prepare_v2(db.get(), "PRAGMA application_id", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    id = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  return id == kSchemaMark;
}

// The host folder of a path below the share folder "D:\pds" of the server, through its share.
sfs::path ServerFolder(const std::string& server, const std::string& windowsPath) {
  // For server "SRV1" and "D:\pds\plant1\" the first 6 characters are dropped, and
  // "\\SRV1\pds\plant1\" is turned into a host path.
  return fs::ToHostPath("\\\\" + server + "\\" + kShareName + windowsPath.substr(std::string(kShareFolder).size()));
}

// Makes the server known in three places that have to agree on its name: the Servers section of
// site.ini, the registry's list of shares and the folder under "unc". Repeating it for a server
// that has its share folder already does no harm to the projects in there, as create_directories
// keeps what exists.
void RegisterServer(const std::string& server) {
  if (!profile::WriteProfileString(site::Root() / "site.ini", "Servers", server, "reachable"))
    Fail("site.ini cannot be written");
  if (registry::CreateKey(registry::kLocalMachine, kSharesKey, server) != registry::Status::kOk ||
      registry::SetValue(registry::kLocalMachine, kSharesKey, server,
                         registry::MultiSzValue(
                             kShareName, {"CSCFlags=0", "MaxUses=4294967295", std::string("Path=") + kShareFolder,
                                          "Permissions=0", "Remark=PDS projects", "Type=0"})) != registry::Status::kOk)
    Fail("The shares of server '" + server + "' cannot be registered");
  sfs::create_directories(site::Root() / "unc" / server / kShareName);
}

std::string ControlFileText(const std::string& server, const std::string& projFileFolder) {
  // Doubles the backslashes for Perl's single-quoted strings. Without this the final backslash of
  // a folder would escape the closing quote and the string would run on. ControlFileTargets undoes
  // the doubling.
  auto perl = [](std::string s) {
    std::string o;
    for (char c : s) o += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return o;
  };
  std::string t;
  t += "# PDS control file\n";
  t += "# Sets the environment of the PDS tools; read by every PDS program at start.\n";
  t += "$ENV{'PROJ_ADDR'} = '" + server + "';\n";
  t += "$ENV{'PROJ_FILE'} = '" + perl(projFileFolder) + "';\n";
  t += "$ENV{'PD_SHELL'} = '" + perl(std::string(kShellFolder) + "\\") + "';\n";
  t += "$ENV{'PDS_LANG'} = 'english';\n";
  t += "$ENV{'PDS_QUEUE'} = 'PDlabel_builder';\n";
  t += "$ENV{'PDS_DEBUG'} = 'off';\n";
  // A file loaded by Perl's require has to end with a true value.
  t += "1;\n";
  // Perl stops parsing here, so the notes below need not be valid code.
  t += "__END__\n";
  t += "Notes of the administrator: the project file lies on " + server + ".\n";
  t += "Größere Änderungen nur nach Rücksprache.\n";
  return AnsiCrLf(t);
}

// The code tables of "Quellmgr.ini": every code the project uses but the last of each.
const std::vector<std::pair<std::string, std::vector<profile::KeyValue>>>& CodeTables() {
  static const std::vector<std::pair<std::string, std::vector<profile::KeyValue>>> tables{
      {"ClashTypesDefinition", {{"1", "Hard clash"}, {"2", "Soft clash"}, {"3", "Clearance"}, {"4", "Insulation"}}},
      {"ModelStatusDefinition", {{"0", "Preliminary"}, {"1", "Working"}, {"2", "Approved"}, {"3", "As-built"}}}};
  return tables;
}
void WriteCodeTables(const sfs::path& ini) {
  // A missing file is written in one go from the tables; an existing one is updated section by
  // section through the profile functions instead of being overwritten.
  if (!sfs::exists(ini)) {
    std::string text;
    for (const auto& [section, values] : CodeTables()) {
      text += "[" + section + "]\n";
      for (const auto& kv : values) text += kv.key + "=" + kv.value + "\n";
      text += "\n";
    }
    WriteBytes(ini, AnsiCrLf(text));
    return;
  }
  for (const auto& [section, values] : CodeTables())
    if (!profile::WriteProfileStrings(ini, section, values)) Fail("Quellmgr.ini cannot be written");
}

// PROJ_ADDR and PROJ_FILE as the control file sets them.
std::pair<std::string, std::string> ControlFileTargets(const DemoProject& p) {
  // Finds each value by the exact spelling that ControlFileText writes, so the quotes and blanks
  // around "=" must stay the same in both. A control file without one of the two settings is an
  // error.
  std::string control = ReadBytes(p.controlFileHost);
  std::string values[2];
  const char* vars[2] = {"PROJ_ADDR", "PROJ_FILE"};
  for (int k = 0; k < 2; ++k) {
    size_t at = control.find(std::string("$ENV{'") + vars[k] + "'} = '");
    if (at == std::string::npos) Fail("The control file '" + p.controlFile + "' sets no " + vars[k]);
    // Moves from the start of the setting to the first character of its value, 3 places after the
    // "=".
    at = control.find("= '", at) + 3;
    std::string v = control.substr(at, control.find('\'', at) - at);
    // Turns each doubled backslash into one: i is advanced once inside the expression and once by
    // the loop, so "D:\\pds" becomes "D:\pds". A single backslash is kept.
    for (size_t i = 0; i < v.size(); ++i)
      values[k] += (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\\') ? v[i++] : v[i];
  }
  return {values[0], values[1]};
}

// Server, shares, PD_SHELL with its perl and control file, the project file and the code tables.
void SetUpSite(const DemoOptions& o, DemoProject& p, const sfs::path& pdsperl) {
  RegisterServer(o.server);
  sfs::path shellHost = fs::ToHostPath(kShellFolder);
  sfs::create_directories(shellHost / "share");
  std::error_code ec;
  // create_symlink fails when the name is taken, so a link from an earlier run has to go first.
  // The error code keeps a failed removal from throwing at this point.
  sfs::remove(shellHost / "share" / "pdsperl", ec);
  sfs::create_symlink(pdsperl, shellHost / "share" / "pdsperl");
  // The first project writes the control file; later ones join its project file.
  if (!sfs::exists(p.controlFileHost))
    WriteBytes(p.controlFileHost, ControlFileText(o.server, std::string(kShareFolder) + "\\projfile\\"));
  std::string shellKey = std::string("Software\\Varizevero\\PD_SHELL\\") + kShellVersion;
  if (registry::CreateKey(registry::kLocalMachine, shellKey, "") != registry::Status::kOk ||
      registry::SetValue(registry::kLocalMachine, shellKey, "", registry::SzValue("PathName", kShellFolder)) !=
          registry::Status::kOk ||
      registry::SetValue(registry::kLocalMachine, shellKey, "", registry::SzValue("ControlFile", p.controlFile)) !=
          registry::Status::kOk)
    Fail("The PD_SHELL registry key cannot be written");

  // Read back from the file because an existing control file is kept and may name another server
  // than o.server. The project has to be entered in the project file that this control file points
  // to.
  auto [addr, folder] = ControlFileTargets(p);
  p.projFileFolder = folder;
  p.projFileHost = ServerFolder(addr, folder) / "proj_file";
  std::string projFile = ReadBytes(p.projFileHost);
  // Three cases: no separator means there is no usable project file and a new one is made; a file
  // without this project gets a record added; a file that lists it already, as after a
  // replacement, keeps its bytes.
  if (projFile.find(kSeparator) == std::string::npos) {
    // The 16 characters of text are filled up with NULs to 32 bytes. The separator starts with
    // NULs as well, but its "h" fixes where a search finds it.
    std::string header = "PDS project file";
    header.resize(32, '\0');
    projFile = header + std::string(kSeparator);
    // Freed slots: one starting with a NUL byte, one holding FF bytes.
    std::string freed = ProjFileRecord("OLD", "deleted project", "");
    // The record then starts with NUL, "L", "D" and no longer reads as "OLD".
    freed[0] = '\0';
    projFile += freed + std::string(kSeparator);
    projFile += ProjFileRecord(o.project, "Quellmark demo plant", "Anlage Süd, \"Block 2\"");
    // The FF bytes go in as the record's number, the one part ProjFileRecord does not convert, so
    // they reach the file unchanged.
    projFile += std::string(kSeparator) + ProjFileRecord("\xFF\xFF\xFF\xFF", "", "");
  } else if (!ProjFileHolds(projFile, o.project)) {
    // The file ends with a record, not with a separator, so the separator goes in front of the new
    // one.
    projFile +=
        std::string(kSeparator) + ProjFileRecord(o.project, "Quellmark demo plant " + o.project, "Zweites Projekt");
  }
  WriteBytes(p.projFileHost, projFile);
  WriteCodeTables(p.quellmgrIniHost);
}

// The review palettes (and the seed design and report template) beside the program, as the build puts them beside its programs.
void CopyPalettes(const sfs::path& from, const DemoProject& p) {
  const sfs::path to = p.quellmgrIniHost.parent_path() / "Palettes";
  sfs::create_directories(to);
  // Both palettes must exist here, or copy_file throws; GenerateDemoProject has checked for them
  // before removing anything.
  for (const char* name : kPaletteFiles) sfs::copy_file(from / name, to / name, sfs::copy_options::overwrite_existing);
  // The MicroStation display's seed design and the default report template beside them.
  for (const char* name : {"Seed.dgn", "Template.xls"}) {
    const sfs::path seed = from.parent_path() / "Seed" / name;
    // Unlike the palettes these two files are optional, and a missing one is skipped.
    if (!sfs::exists(seed)) continue;
    sfs::create_directories(to.parent_path() / "Seed");
    sfs::copy_file(seed, to.parent_path() / "Seed" / name, sfs::copy_options::overwrite_existing);
  }
}

// Where everything lies: models, clashes over the interference areas and the cells of the clash
// pairs in columns along x. Area i owns its columns, then the columns it shares with area i + 1
// (clashes across the two areas, held by both volumes); the last area has no clashes of its own.
// clash in each filled model) and a ".til" beside some.
void WriteProjectFiles(const DemoOptions& o, DemoProject& p, Plan& plan) {
  // The mark goes in ahead of the design files, so a run that breaks off further down leaves a
  // folder that can still be replaced.
  sfs::create_directories(p.projectDirHost);
  WriteBytes(p.projectDirHost / kMarkFile, "Made by qmsite demo for project " + o.project + "\r\n");
  dgn::DesignFile seed;
  seed.SetUnits("m", "mm", kDemoSubPerMast, kDemoUorPerSub);
  WriteBytes(p.projectDirHost / "projseed.dgn", dgn::Format(seed));
  WriteBytes(p.projectDirHost / "mdlsdz.dgn", dgn::Format(seed));
  // Counts on across the filled models, two cells for each, so no two of the added elements share
  // a cell: the third filled model gets cells 4 and 5. The quotient by kCellsPerColumn picks the
  // column, the remainder the place in it.
  int clearCell = 0;
  for (int mi : plan.filled) {
    Model& m = plan.models[mi];
    for (int j = 0; j < 2; ++j, ++clearCell) {
      auto origin = Plan::CellOrigin(plan.clearColumn + clearCell / kCellsPerColumn, clearCell % kCellsPerColumn);
      dgn::Element e;
      e.level = 40 + j;
      // Discipline 3 gives colour 48; the remainder keeps the value below 256.
      e.colour = m.discipline * 16 % 256;
      // Places 0 to 2 hold the low corner and 3 to 5 the high one. The element becomes a cube with
      // sides of 26000, set 4000 away from the cell's origin on each axis.
      for (int x = 0; x < 3; ++x) {
        e.range[x] = origin[x] + 4000;
        e.range[x + 3] = origin[x] + 30000;
      }
      // The LL suffix makes this a 64-bit calculation. Partition 2 and cell 5 give 1048576 +
      // 450000 + 5 = 1498581, which stays below the start of partition 3 at 1572864.
      e.linkage = pp::LinkageNumbers(3, 524288LL * m.partition + 450000 + clearCell, m.partition);
      m.elements.push_back(std::move(e));
    }
  }
  for (const Model& m : plan.models) {
    // Such a model gets no design file and adds nothing to the model and element counts.
    if (m.twinOf) continue;
    dgn::DesignFile f;
    f.Set("model_no", m.number);
    f.SetUnits("m", "mm", kDemoSubPerMast, kDemoUorPerSub);
    // f itself never receives the elements; they are appended to the formatted bytes as lines.
    // That is why formatting f again for the ".til" file gives a design without elements.
    std::string bytes = dgn::Format(f);
    for (const dgn::Element& e : m.elements) dgn::AppendElementLine(bytes, e);
    sfs::path folder = ServerFolder(o.server, m.pathName);
    WriteBytes(folder / m.file, bytes);
    // The model's interference file: a design of its own (no elements), attached beside the model.
    if (m.index % 4 == 1) WriteBytes(folder / (LCase(m.number) + ".til"), dgn::Format(f));
    p.elements += static_cast<int64_t>(m.elements.size());
    ++p.models;
  }
}

}  // namespace

// Returns an empty text when generation may go ahead. Schema and folder are looked at separately
// because either may exist without the other, and one of them is enough to require the replace
// option.
std::string CheckDemoTarget(const DemoOptions& o) {
  std::string schema = "pd_" + o.project;
  sfs::path folder = ServerFolder(o.server, std::string(kShareFolder) + "\\" + LCase(o.project) + "\\");
  bool schemaExists = ristool::SchemaExists(schema);
  bool folderExists = sfs::exists(folder);
  if ((schemaExists || folderExists) && !o.replace)
    return "Project '" + o.project + "' exists already (schema " + LCase(schema) + "); use --replace";
  // The replace option does not override a missing mark, since GenerateDemoProject deletes schema
  // and folder once this check has passed.
  if (schemaExists && !SchemaIsMarked(schema))
    return "Schema " + LCase(schema) + " was not made by the demo generator; it is left alone";
  if (folderExists && !sfs::exists(folder / kMarkFile))
    return "Folder '" + folder.string() + "' was not made by the demo generator; it is left alone";
  return {};
}

std::string CheckDemoOptions(const DemoOptions& o) {
  // The number goes into schema names and fills at most the 20 places before position 22 of its
  // project-file record (and pdtable_101's char(20)).
  if (o.project.empty() || o.project.size() > 20 || !ris::IsIdentifier("pd_" + o.project))
    return "Project number '" + o.project + "' is not valid (letters, digits and '_', at most 20 characters)";
  if (!IsComputerName(o.server))
    return "Server name '" + o.server + "' is not valid (letters, digits and '-', at most 15 characters)";
  // Both bounds are allowed values, and an empty result means that v lies within them.
  auto range = [](const char* what, int v, int lo, int hi) -> std::string {
    if (v >= lo && v <= hi) return {};
    return std::string(what) + " must lie between " + std::to_string(lo) + " and " + std::to_string(hi);
  };
  // All five texts are built first; the first that is not empty is returned, so one problem is
  // reported at a time.
  for (std::string m :
       {range("The number of clashes", o.clashes, 1, 1000000), range("The number of disciplines", o.disciplines, 3, 8),
        range("The number of areas", o.areas, 2, 20), range("The number of models", o.models, 1, 20),
        range("The history depth", o.history, 1, 10)})
    if (!m.empty()) return m;
  return {};
}

// The order matters: options, target and the needed program files are checked first, then the old
// project is removed, and only then is the new one written. Any new check of the input belongs
// above the DropSchema call, or a refusal would come after the old schema is gone.
DemoProject GenerateDemoProject(const DemoOptions& o) {
  if (std::string why = CheckDemoOptions(o); !why.empty()) Fail(why);
  DemoProject p;
  p.projectNo = o.project;
  p.schema = "pd_" + o.project;
  p.server = o.server;
  // One past the last ordinary discipline: 5 disciplines give 6 here.
  p.clashDiscipline = o.disciplines + 1;
  p.shellFolder = kShellFolder;
  p.controlFile = std::string(kShellFolder) + "\\pds.cmd";
  p.programFolder = kProgramFolder;
  p.projectDir = std::string(kShareFolder) + "\\" + LCase(o.project) + "\\";
  p.projectDirHost = ServerFolder(o.server, p.projectDir);
  p.controlFileHost = fs::ToHostPath(p.controlFile);
  p.quellmgrIniHost = fs::ToHostPath(std::string(kProgramFolder) + "Quellmgr.ini");

  // Nothing is written before the existing project has been looked at.
  if (std::string why = CheckDemoTarget(o); !why.empty()) Fail(why);
  // The palettes are looked for beside pdsperl, so a caller that sets binDir has to provide both
  // there.
  sfs::path pdsperl = (o.binDir.empty() ? OwnProgramFolder() : o.binDir) / "pdsperl";
  if (!sfs::exists(pdsperl)) Fail("'" + pdsperl.string() + "' not found; build it first");
  const sfs::path palettes = pdsperl.parent_path() / "Palettes";
  for (const char* name : kPaletteFiles)
    if (!sfs::exists(palettes / name)) Fail("'" + (palettes / name).string() + "' not found; build it first");
  if (ristool::SchemaExists(p.schema)) ristool::DropSchema(p.schema, true);
  if (sfs::exists(p.projectDirHost)) {
    // remove_all deletes the whole tree without asking, so protected folders are refused right
    // before it.
    if (fs::IsProtectedFolder(p.projectDirHost)) Fail("'" + p.projectDirHost.string() + "' cannot be removed");
    sfs::remove_all(p.projectDirHost);
  }

  SetUpSite(o, p, pdsperl);
  CopyPalettes(palettes, p);
  // The generator gets its start value from o.seed alone, with no clock or other outside source.
  Rng rng(o.seed);
  Plan plan = MakePlan(o, p, rng);
  WriteSchema(o, p, plan, rng);
  // Has to follow WriteSchema: it adds two elements to each filled model of the plan, which the
  // schema step therefore does not see. The model and element counts in p are raised here too, so
  // p is complete only after this call.
  WriteProjectFiles(o, p, plan);
  return p;
}

}  // namespace qm::sitetool
