#include "tools/site/lib/DemoProject.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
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
#include "standins/pds/project/PdsTables.h"
#include "standins/ris/common/Tool.h"
#include "tools/site/lib/Install.h"

namespace sfs = std::filesystem;
namespace pp = qm::pdsproject;

namespace qm::sitetool {
namespace {

constexpr const char* kSource = "GenerateDemoProject";
constexpr const char* kShellVersion = "08.00";
constexpr const char* kShellFolder = "C:\\Varizevero\\PDSHELL";
constexpr const char* kProgramFolder = "C:\\Program Files\\Brelwick\\Quellmark\\";
constexpr const char* kShareName = "pds";
constexpr const char* kShareFolder = "D:\\pds";
constexpr const char* kSharesKey = "SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\Shares";
constexpr const char* kMarkFile = ".qmdemo";
// Marks a schema database made by this generator (SQLite application id "QMDP").
constexpr int kSchemaMark = 0x514D4450;
constexpr int64_t kBaseTime = 1767225600;                   // 2026-01-01 00:00 UTC
constexpr int32_t kUor = kDemoSubPerMast * kDemoUorPerSub;  // units of resolution per master unit
constexpr int32_t kCell = 4 * kUor;                         // one clash pair per 4 m cell
constexpr int kCellsY = 16, kCellsZ = 4, kCellsPerColumn = kCellsY * kCellsZ;
constexpr int32_t kOriginX = 100 * kUor, kOriginY = 200 * kUor, kOriginZ = 10 * kUor;

[[noreturn]] void Fail(const std::string& message) { throw Error(kErrOwn, kSource, message); }

// splitmix64: the same sequence on every platform and library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed ^ 0x5171'e11a'3d3e'f00dULL) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t s_;
};

std::string Two(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

bool IsComputerName(const std::string& s) {
  if (s.empty() || s.size() > 15 || !std::isalnum(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// Windows-1252 bytes with CR LF line ends from UTF-8 text with LF.
std::string AnsiCrLf(std::string_view utf8) {
  std::string out;
  for (char c : Utf8ToCp1252(utf8)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void WriteBytes(const sfs::path& file, std::string_view bytes) {
  sfs::create_directories(file.parent_path());
  if (!fs::ReplaceFileAtomically(file, bytes, 0644)) Fail("'" + file.string() + "' cannot be written");
}

std::string ReadBytes(const sfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- the project file ----

constexpr std::string_view kSeparator{"\0\0\0\0h\0\0\0", 8};

// Number padded to position 21, Text2 from 22, Text1 from 73, each ended by two NUL bytes; the
// gaps hold blanks so that no NUL run can look like a separator.
std::string ProjFileRecord(const std::string& number, const std::string& text2, const std::string& text1) {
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

// ---- the model of the project ----

struct Model {
  int index = 0, discipline = 0, area = 0, partition = 0, type = 0, status = 0;
  std::string number, file, pathName;
  bool empty = false;
  std::vector<dgn::Element> elements;
};

struct Clash {
  int areaA = 0, areaB = 0;  // interference area positions 0 .. A-1
  int cell = 0;              // cell within its region
};

const char* const kDisciplineNames[] = {"Piping",     "Equipment",       "Structural", "HVAC",
                                        "Electrical", "Instrumentation", "Raceway",    "Architecture"};
const char* const kPrefixes[] = {"pip", "equ", "str", "hva", "ele", "ins", "rwy", "arc"};

const char* const kComments[] = {
    "Pipe runs through beam \"B-12\", reroute",
    "Überprüft: Rohr kreuzt Träger, Lösung folgt",
    "First line\r\nsecond line",
    "Checked with the piping lead, accepted for now",
    "Clearance, \"insulation\" only",
    "Déplacer la vanne, côté nord",
    "Support, to be moved 200 mm",
};

std::string HundredChars() {
  std::string s = "Exactly one hundred characters: ";
  while (s.size() < 100) s += s.size() % 10 == 9 ? ' ' : static_cast<char>('a' + s.size() % 26);
  s.resize(100);
  return s;
}

const int kTables[] = {3, 3, 3, 4, 5, 6, 7, 8, 3, 5, 21, 22, 36, 91, 92};

std::string PrimaryDescript(int table, int64_t id, int disc) {
  std::string n = std::to_string(id);
  switch ((id + disc) % 6) {
    case 0: return "PIPE 6\"/P-" + n + "/CS150";
    case 1: return "ELBOW 90°/E-" + n + ", LR";
    case 2: return "Pumpe P-" + n + "/Gehäuse";
    case 3: return "Beam HEB 300/Ø 20/" + n;
    case 4: return "Valve 'gate'/V-" + n;
    default: return "Table " + std::to_string(table) + "/" + n;
  }
}

// ---- schema ----

bool SchemaIsMarked(const std::string& schema) {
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
  return fs::ToHostPath("\\\\" + server + "\\" + kShareName + windowsPath.substr(std::string(kShareFolder).size()));
}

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
  t += "1;\n";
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
constexpr int kClashTypes = 5;     // codes 1 .. 5
constexpr int kModelStatuses = 5;  // codes 0 .. 4

void WriteCodeTables(const sfs::path& ini) {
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
  std::string control = ReadBytes(p.controlFileHost);
  std::string values[2];
  const char* vars[2] = {"PROJ_ADDR", "PROJ_FILE"};
  for (int k = 0; k < 2; ++k) {
    size_t at = control.find(std::string("$ENV{'") + vars[k] + "'} = '");
    if (at == std::string::npos) Fail("The control file '" + p.controlFile + "' sets no " + vars[k]);
    at = control.find("= '", at) + 3;
    std::string v = control.substr(at, control.find('\'', at) - at);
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

  auto [addr, folder] = ControlFileTargets(p);
  p.projFileFolder = folder;
  p.projFileHost = ServerFolder(addr, folder) / "proj_file";
  std::string projFile = ReadBytes(p.projFileHost);
  if (projFile.find(kSeparator) == std::string::npos) {
    std::string header = "PDS project file";
    header.resize(32, '\0');
    projFile = header + std::string(kSeparator);
    // Freed slots: one starting with a NUL byte, one holding FF bytes.
    std::string freed = ProjFileRecord("OLD", "deleted project", "");
    freed[0] = '\0';
    projFile += freed + std::string(kSeparator);
    projFile += ProjFileRecord(o.project, "Quellmark demo plant", "Anlage Süd, \"Block 2\"");
    projFile += std::string(kSeparator) + ProjFileRecord("\xFF\xFF\xFF\xFF", "", "");
  } else if (!ProjFileHolds(projFile, o.project)) {
    projFile +=
        std::string(kSeparator) + ProjFileRecord(o.project, "Quellmark demo plant " + o.project, "Zweites Projekt");
  }
  WriteBytes(p.projFileHost, projFile);
  WriteCodeTables(p.quellmgrIniHost);
}

// Where everything lies: models, clashes over the interference areas and the cells of the clash
// pairs in columns along x. Area i owns its columns, then the columns it shares with area i + 1
// (clashes across the two areas, held by both volumes); the last area has no clashes of its own.
struct Plan {
  int D = 0, A = 0;
  std::vector<Model> models;
  std::vector<int> filled;  // positions of the models that hold components
  std::vector<Clash> clashes;
  std::vector<int> ownStart, sharedStart, volumeLo, volumeHi;
  int clearColumn = 0;  // components in no clash lie beyond every interference volume

  int ModelArea(int d, int a) const { return (d - 1) * A + a; }  // 1-based d and a
  int InterferenceArea(int i) const { return D * A + 1 + i; }    // 0-based i
  static std::array<int32_t, 3> CellOrigin(int col, int cell) {
    return {kOriginX + col * kCell, kOriginY + (cell % kCellsY) * kCell, kOriginZ + (cell / kCellsY % kCellsZ) * kCell};
  }
  int ColumnOf(const Clash& k) const {
    return (k.areaA == k.areaB ? ownStart[k.areaA] : sharedStart[k.areaA]) + k.cell / kCellsPerColumn;
  }
};

Plan MakePlan(const DemoOptions& o, const DemoProject& p, Rng& rng) {
  Plan plan;
  plan.D = o.disciplines;
  plan.A = o.areas;
  const int A = o.areas;
  for (int d = 1; d <= o.disciplines; ++d)
    for (int a = 1; a <= A; ++a)
      for (int m = 1; m <= o.models; ++m) {
        Model md;
        md.index = static_cast<int>(plan.models.size()) + 1;
        md.discipline = d;
        md.area = plan.ModelArea(d, a);
        md.partition = md.index % 4;
        md.type = (d == 3 && m % 2 == 1) ? 1 : 0;
        md.status = md.index % kModelStatuses;
        md.number = UCase(std::string(kPrefixes[d - 1]) + Two(a) + Two(m));
        md.file = LCase(md.number) + ".dgn";
        md.pathName = p.projectDir + "models\\" + kPrefixes[d - 1] + "\\";
        md.empty = md.index % 7 == 0;
        if (!md.empty) plan.filled.push_back(md.index - 1);
        plan.models.push_back(std::move(md));
      }
  plan.clashes.resize(o.clashes);
  std::vector<int> own(A, 0), shared(A, 0);
  for (int c = 0; c < o.clashes; ++c) {
    Clash& k = plan.clashes[c];
    k.areaA = rng.Below(A - 1);
    bool across = c == 2 || rng.Below(100) < 5;
    k.areaB = across ? k.areaA + 1 : k.areaA;
    k.cell = across ? shared[k.areaA]++ : own[k.areaA]++;
  }
  plan.ownStart.resize(A);
  plan.sharedStart.resize(A);
  plan.volumeLo.resize(A);
  plan.volumeHi.resize(A);
  int column = 0;
  for (int i = 0; i < A; ++i) {
    plan.ownStart[i] = column;
    column += std::max(1, (own[i] + kCellsPerColumn - 1) / kCellsPerColumn);
    plan.sharedStart[i] = column;
    if (i < A - 1) column += std::max(1, (shared[i] + kCellsPerColumn - 1) / kCellsPerColumn);
  }
  for (int i = 0; i < A; ++i) {
    plan.volumeLo[i] = i == 0 ? plan.ownStart[i] : plan.sharedStart[i - 1];
    plan.volumeHi[i] = i < A - 1 ? plan.ownStart[i + 1] : plan.sharedStart[i];
  }
  plan.clearColumn = column + 2;
  return plan;
}

using pp::Cell;
Cell I(int64_t v) { return Cell{v}; }
Cell S(std::string_view s) { return Cell{s}; }

// pdtable_101 to pdtable_121: project, project data, disciplines, areas, models, sub-projects,
// sites and drawings.
void WriteProjectTables(sqlite3* db, const DemoOptions& o, const DemoProject& p, const Plan& plan) {
  const int D = plan.D, A = plan.A;
  const std::string disc = std::to_string(p.clashDiscipline), reports = p.projectDir + "reports\\",
                    dwgDir = p.projectDir + "dwg\\";
  pp::RowInserter(db, pp::Table("pdtable_101"))
      .Insert({S(o.project), S("Quellmark demo plant"), S("Anlage Süd, \"Block 2\""), I(1)});
  pp::RowInserter t102(db, pp::Table("pdtable_102"));
  t102.Insert({I(99), S(o.server), S(p.projectDir), S("projseed.dgn"), nullptr, I(0), I(0)});
  t102.Insert({I(100), S(o.server), S(reports), S("report.dat"), nullptr, I(0), I(0)});
  t102.Insert({I(201), S(o.server), S(dwgDir), S("dwgseed.dgn"), nullptr, I(0), I(0)});
  t102.Insert({I(451), nullptr, nullptr, S(disc), nullptr, I(0), I(0)});
  pp::RowInserter t111(db, pp::Table("pdtable_111"));
  for (int d = 1; d <= D; ++d) t111.Insert({I(d), S(kDisciplineNames[d - 1])});
  t111.Insert({I(p.clashDiscipline), S("Interference")});
  pp::RowInserter t112(db, pp::Table("pdtable_112"));
  for (int d = 1; d <= D; ++d)
    for (int a = 1; a <= A; ++a) {
      std::string name = UCase(std::string(kPrefixes[d - 1]) + "-" + Two(a));
      std::string descr = a % 3 == 1   ? "Unit " + std::to_string(a) + ", \"north\" rack"
                          : a % 3 == 2 ? "Süd-Bereich " + std::to_string(a)
                                       : "Area " + std::to_string(a);
      // Areas of models have no volume (all coordinates 0).
      t112.Insert({I(d), I(plan.ModelArea(d, a)), S(name), S(descr), I(0), nullptr, I(0), I(0), Cell{0.0}, Cell{0.0},
                   Cell{0.0}, Cell{0.0}, Cell{0.0}, Cell{0.0}});
    }
  auto master = [](int32_t uor) { return Cell{static_cast<double>(uor) / kUor}; };
  for (int i = 0; i < A; ++i) {
    std::string name = "IF-" + Two(i + 1), descr = "Interference area " + std::to_string(i + 1);
    t112.Insert({I(p.clashDiscipline), I(plan.InterferenceArea(i)), S(name), S(descr), I(1), nullptr, I(0), I(0),
                 master(kOriginX + plan.volumeLo[i] * kCell), master(kOriginY), master(kOriginZ),
                 master(kOriginX + plan.volumeHi[i] * kCell), master(kOriginY + kCellsY * kCell),
                 master(kOriginZ + kCellsZ * kCell)});
  }
  pp::RowInserter t113(db, pp::Table("pdtable_113"));
  pp::RowInserter t119(db, pp::Table("pdtable_119"));
  for (const Model& m : plan.models) {
    std::string descr = m.index % 4 == 0 ? "Model \"" + m.number + "\", rev. B" : "Modell " + m.number + " (Größe 1)";
    t113.Insert({I(m.discipline), I(m.area), I(m.index), S(m.number), S(descr), I(m.partition), I(m.type), I(m.status),
                 S(m.file), S(o.server), S(m.pathName)});
    if (m.index % 3 != 0) {
      std::string site = m.index % 2 ? "Werk Nord" : "SITE-" + Two(m.discipline);
      t119.Insert({I(m.index), S(site)});
    }
  }
  pp::RowInserter t116(db, pp::Table("pdtable_116"));
  t116.Insert({I(1), S("SP-01"), S("Main structure")});
  t116.Insert({I(2), S("SP-02"), S("Pipe racks, 'east'")});
  pp::RowInserter t117(db, pp::Table("pdtable_117"));
  for (int a = 1; a <= A; ++a) t117.Insert({I(a % 2 ? 1 : 2), I(plan.ModelArea(3, a))});
  pp::RowInserter t121(db, pp::Table("pdtable_121"));
  t121.Insert({S("DWG-001"), S("General arrangement, unit 1"), I(1)});
  t121.Insert({S("DWG-002"), S("Piping isometric \"A\""), I(2)});
  t121.Insert({S("DWG-003"), S("Stahlbau Übersicht"), I(1)});
}

// pdtable_131 to pdtable_135 through the clash-row writer; the design-file elements of the
// components go into their models.
void WriteClashTables(sqlite3* db, const DemoOptions& o, DemoProject& p, Plan& plan, Rng& rng) {
  const int A = plan.A, H = o.history;
  pp::ClashRowWriter w(db);
  // Checks: several per area, two tied at the latest date in the first area, none in the last.
  std::vector<int64_t> latest(A, 0);
  for (int i = 0; i < A - 1; ++i) {
    int n = 2 + rng.Below(3);
    latest[i] = kBaseTime + i * 3600;
    for (int k = 0; k < n; ++k)
      w.Write(pp::CheckRow{p.clashDiscipline, plan.InterferenceArea(i), latest[i] - (n - 1 - k) * 7 * 86400});
    if (i == 0) w.Write(pp::CheckRow{p.clashDiscipline, plan.InterferenceArea(i), latest[i]});
    p.checks += n + (i == 0);
  }

  const std::string hundred = HundredChars();
  int64_t recordNo = 0, reviewNo = 0;
  for (int c = 0; c < o.clashes; ++c) {
    const Clash& k = plan.clashes[c];
    const int64_t id = c + 1;
    Model& ma = plan.models[plan.filled[rng.Below(static_cast<int>(plan.filled.size()))]];
    Model& mb = plan.models[plan.filled[rng.Below(static_cast<int>(plan.filled.size()))]];
    // The pair's boxes overlap inside its own cell, 0.2 m to 3.8 m from its corner.
    auto origin = Plan::CellOrigin(plan.ColumnOf(k), k.cell % kCellsPerColumn);
    pp::Range ra{}, rb{};
    for (int x = 0; x < 3; ++x) {
      ra[x] = origin[x] + 2000 + rng.Below(3000);
      ra[x + 3] = origin[x] + 20000 + rng.Below(8000);
      rb[x] = origin[x] + 15000 + rng.Below(4000);
      rb[x + 3] = origin[x] + 30000 + rng.Below(8000);
    }
    // Components: mostly piping tables, a few rows with table or row 0.
    auto component = [&](int64_t compId, Model& m, const pp::Range& r) {
      int table = kTables[rng.Below(static_cast<int>(std::size(kTables)))];
      int64_t row;
      if (table >= 3 && table <= 8)
        row = rng.Below(100) < 15 ? -(1 + rng.Below(100000)) : 524288LL * m.partition + 1 + rng.Below(400000);
      else row = 1 + rng.Below(100000);
      if (c % 997 == 5 && compId % 2) table = 0;
      if (c % 997 == 6 && compId % 2) table = 3, row = 0;
      pp::ComponentRow cr;
      cr.uniqueCompId = compId;
      cr.compTableNumber = table;
      cr.compRowNumber = row;
      cr.modelIndexNo = m.index;
      cr.primaryDescript = PrimaryDescript(table, compId, m.discipline);
      if (compId % 5 == 1) cr.secondaryDescript = "";
      else if (compId % 7 != 3)
        cr.secondaryDescript =
            "Line " + std::to_string(1000 + compId % 9000) + ", Ø " + std::to_string(2 + compId % 10) + "\"";
      w.Write(cr);
      dgn::Element e;
      e.level = 1 + table % 60;
      e.colour = (m.discipline * 16 + table) % 256;
      std::copy(r.begin(), r.end(), e.range.begin());
      e.linkage = pp::LinkageNumbers(table, row, m.partition);
      m.elements.push_back(std::move(e));
      ++p.components;
    };
    component(2 * id - 1, ma, ra);
    component(2 * id, mb, rb);

    int status = rng.Below(100);
    status = c == 0 ? 1 : c == 1 ? 2 : c == 3 ? 99 : status < 2 ? 99 : status < 32 ? 2 : 1;
    int actionPick = rng.Below(100);
    int actionDisc = actionPick < 60 ? ma.discipline : actionPick < 95 ? mb.discipline : 0;
    const int64_t lastCheck = std::max(latest[k.areaA], latest[k.areaB]);

    // Records of the clash: the last (highest sequence, then highest number) holds the current
    // ranges; clash 5 has two records tied at the highest sequence.
    const int records = c == 4 ? H : 1 + rng.Below(H);
    const bool seqTie = c == 4 && records >= 2;
    for (int r = 0; r < records; ++r) {
      pp::ClashRecordRow rr;
      rr.systemUniqueNo = ++recordNo;
      rr.uniqueClashId = id;
      rr.uniqueSequenceNo = seqTie ? std::min(r + 1, records - 1) : r + 1;
      rr.compA = ra;
      rr.compB = rb;
      const int32_t shift = 200 * (records - 1 - r);  // earlier checks saw component a elsewhere
      rr.compA[0] -= shift;
      rr.compA[3] -= shift;
      w.Write(rr);
    }
    p.clashRecords += records;

    // Reviews: earlier ones before the last check of the clash's areas, the last one mostly after;
    // clash 7 has its last two reviews tied at one date.
    int reviews = c == 6 ? H : rng.Below(H + 1);
    if (status == 2 || c < 4) reviews = std::max(reviews, 1);
    const bool dateTie = c == 6 && reviews >= 2;
    int64_t lastDate = 0;
    for (int r = 0; r < reviews; ++r) {
      pp::ReviewRow rv;
      rv.systemUniqueNo = ++reviewNo;
      rv.uniqueClashId = id;
      const bool last = r == reviews - 1;
      if (last && dateTie) rv.reviewDate = lastDate;
      else if (last)
        rv.reviewDate = rng.Below(100) < 70 ? lastCheck + 3600 + rng.Below(86400) : lastCheck - 1 - rng.Below(86400);
      else rv.reviewDate = lastCheck - (reviews - r) * 86400 - rng.Below(3600);
      lastDate = rv.reviewDate;
      rv.reviewUserNo = 1 + rng.Below(12);
      rv.responsibUserNo = 1 + rng.Below(12);
      rv.action = last ? (status == 2 ? 2 + rng.Below(2) : 1) : 1 + rng.Below(3);
      rv.approvalMethod = status == 2 ? 2 : 1;
      if (c == 3 && last) rv.reviewComment = hundred;
      else if (c < 3 && last) rv.reviewComment = kComments[c];
      else if (int pick = rng.Below(10); pick < 7)
        rv.reviewComment = kComments[rng.Below(static_cast<int>(std::size(kComments)))];
      else if (pick < 8) rv.reviewComment = "";
      w.Write(rv);
    }
    p.reviews += reviews;

    pp::ClashRow cl;
    cl.uniqueClashId = id;
    cl.ifApprovalStatus = status;
    cl.recentClashType = 1 + rng.Below(kClashTypes);
    cl.compAUniqueId = 2 * id - 1;
    cl.compBUniqueId = 2 * id;
    cl.modelIndexNoA = ma.index;
    cl.modelIndexNoB = mb.index;
    cl.disciplineIndexA = ma.discipline;
    cl.disciplineIndexB = mb.discipline;
    cl.actionDiscipline = actionDisc;
    cl.areaIndexNo = plan.InterferenceArea(k.areaA);
    cl.areaIndexNoB = plan.InterferenceArea(k.areaB);
    cl.recentReviewDate = reviews > 0 ? lastCheck : 0;
    w.Write(cl);
    ++p.clashes;
  }
}

// The schema in one transaction, marked as the generator's.
void WriteSchema(const DemoOptions& o, DemoProject& p, Plan& plan, Rng& rng) {
  auto start = std::chrono::steady_clock::now();
  // The entry risbatch makes for "create schema NAME;".
  ristool::CreateSchema({LCase(p.schema), "sqlite", "", "", ""});
  ristool::Db db(p.schema);
  db.Exec("PRAGMA application_id = " + std::to_string(kSchemaMark));
  db.Exec("begin");
  try {
    for (const pp::TableDef& t : pp::ProjectTables()) db.Exec(pp::CreateStatement(t));
    WriteProjectTables(db.get(), o, p, plan);
    WriteClashTables(db.get(), o, p, plan, rng);
    db.Exec("commit");
  } catch (...) {
    sqlite3_exec(db.get(), "rollback", nullptr, nullptr, nullptr);
    throw;
  }
  p.rowsSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The project folder: its mark, the seed files, a design file per model (two components in no
// clash in each filled model) and a ".til" beside some.
void WriteProjectFiles(const DemoOptions& o, DemoProject& p, Plan& plan) {
  sfs::create_directories(p.projectDirHost);
  WriteBytes(p.projectDirHost / kMarkFile, "Made by qmsite demo for project " + o.project + "\r\n");
  dgn::DesignFile seed;
  seed.SetUnits("m", "mm", kDemoSubPerMast, kDemoUorPerSub);
  WriteBytes(p.projectDirHost / "projseed.dgn", dgn::Format(seed));
  WriteBytes(p.projectDirHost / "mdlsdz.dgn", dgn::Format(seed));
  int clearCell = 0;
  for (int mi : plan.filled) {
    Model& m = plan.models[mi];
    for (int j = 0; j < 2; ++j, ++clearCell) {
      auto origin = Plan::CellOrigin(plan.clearColumn + clearCell / kCellsPerColumn, clearCell % kCellsPerColumn);
      dgn::Element e;
      e.level = 40 + j;
      e.colour = m.discipline * 16 % 256;
      for (int x = 0; x < 3; ++x) {
        e.range[x] = origin[x] + 4000;
        e.range[x + 3] = origin[x] + 30000;
      }
      e.linkage = pp::LinkageNumbers(3, 524288LL * m.partition + 450000 + clearCell, m.partition);
      m.elements.push_back(std::move(e));
    }
  }
  for (const Model& m : plan.models) {
    dgn::DesignFile f;
    f.Set("model_no", m.number);
    f.SetUnits("m", "mm", kDemoSubPerMast, kDemoUorPerSub);
    std::string bytes = dgn::Format(f);
    for (const dgn::Element& e : m.elements) dgn::AppendElementLine(bytes, e);
    sfs::path folder = ServerFolder(o.server, m.pathName);
    WriteBytes(folder / m.file, bytes);
    if (m.index % 4 == 1)
      WriteBytes(folder / (LCase(m.number) + ".til"), "; tag index list of model " + m.number + "\r\n");
    p.elements += static_cast<int64_t>(m.elements.size());
    ++p.models;
  }
}

}  // namespace

std::string CheckDemoTarget(const DemoOptions& o) {
  std::string schema = "pd_" + o.project;
  sfs::path folder = ServerFolder(o.server, std::string(kShareFolder) + "\\" + LCase(o.project) + "\\");
  bool schemaExists = ristool::SchemaExists(schema);
  bool folderExists = sfs::exists(folder);
  if ((schemaExists || folderExists) && !o.replace)
    return "Project '" + o.project + "' exists already (schema " + LCase(schema) + "); use --replace";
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
  auto range = [](const char* what, int v, int lo, int hi) -> std::string {
    if (v >= lo && v <= hi) return {};
    return std::string(what) + " must lie between " + std::to_string(lo) + " and " + std::to_string(hi);
  };
  for (std::string m :
       {range("The number of clashes", o.clashes, 1, 1000000), range("The number of disciplines", o.disciplines, 3, 8),
        range("The number of areas", o.areas, 2, 20), range("The number of models", o.models, 1, 20),
        range("The history depth", o.history, 1, 10)})
    if (!m.empty()) return m;
  return {};
}

DemoProject GenerateDemoProject(const DemoOptions& o) {
  if (std::string why = CheckDemoOptions(o); !why.empty()) Fail(why);
  DemoProject p;
  p.projectNo = o.project;
  p.schema = "pd_" + o.project;
  p.server = o.server;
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
  sfs::path pdsperl = (o.binDir.empty() ? OwnProgramFolder() : o.binDir) / "pdsperl";
  if (!sfs::exists(pdsperl)) Fail("'" + pdsperl.string() + "' not found; build it first");
  if (ristool::SchemaExists(p.schema)) ristool::DropSchema(p.schema, true);
  if (sfs::exists(p.projectDirHost)) {
    if (fs::IsProtectedFolder(p.projectDirHost)) Fail("'" + p.projectDirHost.string() + "' cannot be removed");
    sfs::remove_all(p.projectDirHost);
  }

  SetUpSite(o, p, pdsperl);
  Rng rng(o.seed);
  Plan plan = MakePlan(o, p, rng);
  WriteSchema(o, p, plan, rng);
  WriteProjectFiles(o, p, plan);
  return p;
}

}  // namespace qm::sitetool
