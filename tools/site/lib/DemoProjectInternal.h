#pragma once
// What the demo generator's source files (site and files, the schema's rows) share.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "standins/microstation/dgnfile/DesignFile.h"
#include "tools/site/lib/DemoProject.h"

namespace qm::sitetool::detail {

// Marks a schema database made by this generator (SQLite application id "QMDP").
constexpr int kSchemaMark = 0x514D4450;
constexpr int64_t kBaseTime = 1767225600;                   // 2026-01-01 00:00 UTC
constexpr int32_t kUor = kDemoSubPerMast * kDemoUorPerSub;  // units of resolution per master unit
constexpr int32_t kCell = 4 * kUor;                         // one clash pair per 4 m cell
constexpr int kCellsY = 16, kCellsZ = 4, kCellsPerColumn = kCellsY * kCellsZ;
constexpr int32_t kOriginX = 100 * kUor, kOriginY = 200 * kUor, kOriginZ = 10 * kUor;

[[noreturn]] void Fail(const std::string& message);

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

// ---- the model of the project ----

struct Model {
  int index = 0, discipline = 0, area = 0, partition = 0, type = 0, status = 0;
  int twinOf = 0;  // a second row of the model twinOf (the other model type), with no design file of its own
  std::string number, file, pathName;
  bool empty = false;
  std::vector<dgn::Element> elements;
};

struct Clash {
  int areaA = 0, areaB = 0;  // interference area positions 0 .. A-1
  int cell = 0;              // cell within its region
};

constexpr int kClashTypes = 5;     // codes 1 .. 5
constexpr int kModelStatuses = 5;  // codes 0 .. 4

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

Plan MakePlan(const DemoOptions& o, const DemoProject& p, Rng& rng);
void WriteSchema(const DemoOptions& o, DemoProject& p, Plan& plan, Rng& rng);

}  // namespace qm::sitetool::detail
