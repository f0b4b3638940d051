#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "platform/runtime/Text.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/pds/project/ClashRows.h"
#include "standins/pds/project/PdsTables.h"
#include "standins/ris/common/Tool.h"
#include "tools/site/lib/DemoProjectInternal.h"

namespace pp = qm::pdsproject;

namespace qm::sitetool::detail {
namespace {

std::string Two(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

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
  // Volumes in units of resolution, as the project holds every design coordinate.
  auto uors = [](int32_t uor) { return Cell{static_cast<double>(uor)}; };
  for (int i = 0; i < A; ++i) {
    std::string name = "IF-" + Two(i + 1), descr = "Interference area " + std::to_string(i + 1);
    t112.Insert({I(p.clashDiscipline), I(plan.InterferenceArea(i)), S(name), S(descr), I(1), nullptr, I(0), I(0),
                 uors(kOriginX + plan.volumeLo[i] * kCell), uors(kOriginY), uors(kOriginZ),
                 uors(kOriginX + plan.volumeHi[i] * kCell), uors(kOriginY + kCellsY * kCell),
                 uors(kOriginZ + kCellsZ * kCell)});
  }
  pp::RowInserter t113(db, pp::Table("pdtable_113"));
  pp::RowInserter t119(db, pp::Table("pdtable_119"));
  for (const Model& m : plan.models) {
    const int own = m.twinOf ? m.twinOf : m.index;
    std::string descr = own % 4 == 0 ? "Model \"" + m.number + "\", rev. B" : "Modell " + m.number + " (Größe 1)";
    t113.Insert({I(m.discipline), I(m.area), I(m.index), S(m.number), S(descr), I(m.partition), I(m.type), I(m.status),
                 S(m.file), S(o.server), S(m.pathName)});
    // Sites go by the model index of the clash rows, which never name a twin.
    if (!m.twinOf && m.index % 3 != 0) {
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
    // A retired clash is no clash any more: its second element lies apart from the first in the cell
    // (the first ends by 2.8 m, the second then starts at 2.9 m), while its records keep the boxes
    // the check saw.
    if (status == 99) {
      std::array<int32_t, 6>& moved = mb.elements.back().range;
      moved[0] = origin[0] + 29000;
      moved[3] = origin[0] + 38000;
    }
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

}  // namespace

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
  // A structural model number has a row of model type 1 (its model file) and one of another type (the
  // folder of its envelope file), both naming its design file. The second rows come after all others,
  // so the model indexes of the first stay as they are.
  for (size_t i = 0, n = plan.models.size(); i < n; ++i) {
    if (plan.models[i].discipline != 3) continue;
    Model twin = plan.models[i];
    twin.twinOf = twin.index;
    twin.index = static_cast<int>(plan.models.size()) + 1;
    twin.type = twin.type == 1 ? 0 : 1;
    twin.empty = true;
    plan.models.push_back(std::move(twin));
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

}  // namespace qm::sitetool::detail
