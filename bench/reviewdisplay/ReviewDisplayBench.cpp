// A clash shown in SmartPlant Review on a session of 50,000 elements: SPRShowClash (view mode 3),
// then SPRZoom(3), through the viewer program `spr` over the automation channel, beside the viewer's
// engine answering the very same calls in this process. Both sides journal every call. The medians
// and their ratio are printed at the end; the program fails when a display does not succeed.
//   QM_BENCH_REVIEWDISPLAY_RUNS   displays per side (default 5)
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/DemoSite.h"
#include "clashstore/OpenProject.h"
#include "core/AppState.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "platform/automation/Review.h"
#include "platform/process/Process.h"
#include "standins/review/engine/Engine.h"
#include "viewer/SPRDisplay.h"
#include "viewer/SPRSession.h"
#include "viewer/modShowClash.h"

namespace {

namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qm::bench::Fail;
using qm::bench::Win;

constexpr int kModels = 10;
constexpr int kElementsPerModel = 5000;
constexpr int kCompAElements = 4, kCompBElements = 3;
constexpr double kMaxRatio = 3.0;

std::vector<double> gViewerMs, gInProcessMs;

// Ten models of 5,000 elements each; component A has four elements in model 1, B three in model 2.
std::string WriteSession(const sfs::path& dir) {
  sfs::create_directories(dir);
  std::string control = "DesignReview_Control {\r\n";
  for (int m = 1; m <= kModels; ++m) {
    std::string text = "QMDGN 1\r\nmodel_no=M" + std::to_string(m) +
                       "\r\nmaster=m\r\nsub=mm\r\nsubpermast=1000\r\n"
                       "uorpersub=10\r\n";
    for (int i = 0; i < kElementsPerModel; ++i) {
      const int x = (i % 100) * 40000, y = (i / 100) * 40000, z = m * 40000;
      std::string linkage = "3 " + std::to_string(m) + " " + std::to_string(i) + " 0";
      if (m == 1 && i < kCompAElements) linkage = "7 7 7 1";
      if (m == 2 && i < kCompBElements) linkage = "7 7 7 2";
      text += "E 1 3 " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " +
              std::to_string(x + 30000) + " " + std::to_string(y + 30000) + " " + std::to_string(z + 30000) + " " +
              linkage + "\r\n";
    }
    const std::string name = "model" + std::to_string(m) + ".dgn";
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (!f) Fail("cannot write " + name);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    control += "\tdgn{ name {" + name + "} }\r\n";
  }
  std::FILE* f = std::fopen((dir / "bench.dri").c_str(), "wb");
  if (!f) Fail("cannot write the control file");
  control += "}\r\n";
  std::fwrite(control.data(), 1, control.size(), f);
  std::fclose(f);
  return Win(dir / "bench.dri");
}

void WorkingDatabase(const sfs::path& root) {
  const std::string path = Win(root / "work.mdb");
  if (!qm::CreateMDB(path, 5, "", false)) Fail("cannot create the working database");
  qm::WorkingMDBConn() = qm::Connect2MDB(path, "");
  for (const char* sql :
       {"CREATE TABLE linkages (unique_clash_id INT, linkage_a VARCHAR(80), linkage_b VARCHAR(80))",
        "INSERT INTO linkages VALUES (1, '7 7 7 1', '7 7 7 2')",
        "CREATE TABLE pdtable_113 (discipline_indx_no SMALLINT, model_no VARCHAR(20), model_type SMALLINT, "
        "model_file_spec VARCHAR(14), network_address VARCHAR(26), path_name VARCHAR(80))",
        "INSERT INTO pdtable_113 VALUES (1, 'M1', 0, 'model1.dgn', 'PDSSRV', 'D:\\m\\')",
        "INSERT INTO pdtable_113 VALUES (2, 'M2', 0, 'model2.dgn', 'PDSSRV', 'D:\\m\\')"})
    qm::WorkingMDBConn()->Execute(sql);
}

void Display(const std::string& session, const std::string& clashPalette, const std::string& otherPalette) {
  qm::SPRShowClash(1, "M1", "M2", 2, session, clashPalette, otherPalette);
  qm::SPRZoom(3);
  if (!qm::gCompAFound || !qm::gCompBFound) Fail("the components were not found");
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int status = 0;
  qm::bench::DemoSite site("bench_reviewdisplay");
  try {
    const int runs = qm::bench::SizeFromEnv("QM_BENCH_REVIEWDISPLAY_RUNS", 5);
    const std::string session = WriteSession(site.root / "session");
    WorkingDatabase(site.root);
    sfs::create_directories(site.root / "prog" / "Palettes");
    for (const char* p : {"clash.pal", "other.pal"})
      sfs::copy_file(site.bin / "Palettes" / p, site.root / "prog" / "Palettes" / p);
    const std::string clashPalette = Win(site.root / "prog" / "Palettes" / "clash.pal");
    const std::string otherPalette = Win(site.root / "prog" / "Palettes" / "other.pal");
    qm::WriteIniValue(Win(site.root / "user.ini"), "Options" + qm::GetCurrentProjectNo(), "ViewMode", "3");
    qm::WriteIniValue(Win(site.root / "user.ini"), "Options" + qm::GetCurrentProjectNo(), "View", "7");

    // The viewer program with the session open.
    qm::automation::RegisterReviewClasses();
    qm::sitetool::InstallReview(site.root / "site", site.bin);
    qm::gReviewApi = qm::automation::CreateObject(qm::automation::kDrApiProgId);
    if (int32_t code = qm::automation::ApiOf(qm::gReviewApi).SessionAttach(session); code != 0)
      Fail("the viewer did not open the session: " + std::to_string(code));
    int32_t pidStatus = 0;
    qm::automation::ApiOf(qm::gReviewApi).ProcessId(qm::gReviewPID, pidStatus);
    const int32_t viewer = qm::gReviewPID;
    if (qm::GetViewMode() != 3 || qm::GetView() != 7) Fail("the stored view and view mode are not set");

    benchmark::RegisterBenchmark(
        "SPRShowClash+SPRZoom/viewer",
        [&](benchmark::State& state) {
          for (auto _ : state) {
            const auto t0 = Clock::now();
            Display(session, clashPalette, otherPalette);
            gViewerMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          }
        })
        ->Iterations(runs)
        ->Unit(benchmark::kMillisecond);

    // The same calls answered by an engine of this process.
    qm::review::Engine engine{qm::review::Knobs{}};
    engine.SetReady();
    benchmark::RegisterBenchmark(
        "SPRShowClash+SPRZoom/in-process",
        [&](benchmark::State& state) {
          qm::automation::SetReviewTransport(
              [&engine](const std::string& m, qm::automation::Args& a) { return engine.Call(m, a); });
          qm::automation::Args attach{qm::automation::Value(session), qm::automation::Value(int32_t{0})};
          engine.Call("SessionAttach", attach);
          qm::gReviewPID = static_cast<int32_t>(::getpid());
          for (auto _ : state) {
            const auto t0 = Clock::now();
            Display(session, clashPalette, otherPalette);
            gInProcessMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          }
          qm::automation::SetReviewTransport({});
          qm::gReviewPID = viewer;
        })
        ->Iterations(runs)
        ->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double through = Median(gViewerMs), local = Median(gInProcessMs);
    if (engine.SessionModel().Elements().size() != static_cast<size_t>(kModels * kElementsPerModel))
      Fail("the session does not hold 50,000 elements");
    std::printf("\nSPRShowClash + SPRZoom(3), %d elements, median of %d:\n", kModels * kElementsPerModel, runs);
    std::printf("  through the viewer program   %9.2f ms\n", through);
    std::printf("  viewer engine in process     %9.2f ms\n", local);
    std::printf("  ratio                        %9.2f (at most %.0f)\n", local > 0 ? through / local : 0.0, kMaxRatio);

    qm::SPRClose(false);
    if (viewer > 0) {
      for (int i = 0; i < 100 && qm::process::Poll(viewer) == qm::process::State::Running; ++i) ::usleep(20000);
      if (qm::process::Poll(viewer) == qm::process::State::Running) qm::process::Kill(viewer, 0);
      qm::process::Wait(viewer);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_reviewdisplay: %s\n", e.what());
    status = 1;
  }
  qm::CloseMDBConnection(qm::WorkingMDBConn(), false);
  site.Remove();
  return status;
}
