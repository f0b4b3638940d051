// Clash steps of the clash toolbar in SmartPlant Review on a demo site of 100,000 clashes: the
// toolbar's functions (next, previous, a typed clash id) with the viewer program `spr` drawing on
// a real display (a virtual one, Xvfb, when DISPLAY is not set). A step is timed from the call of the
// toolbar function until the viewer's "Main View" has drawn the state after the step's last call;
// the time until the function returned (the toolbar is disabled meanwhile) is given beside it.
// Median and worst are printed; the program fails when a step fails. It never runs under CTest.
//   QM_BENCH_SHOWCLASH_SITE      a folder for the demo site: made there by the first run, reused by
//                                later ones (without it a new site is generated in a temporary folder,
//                                which takes a while)
//   QM_BENCH_SHOWCLASH_CLASHES   clashes of the demo (default 100000)
//   QM_BENCH_SHOWCLASH_STEPS     steps (default 20)
//   QM_BENCH_SHOWCLASH_SHOT      a PNG file for a picture of the virtual display after the steps
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/DemoSite.h"
#include "clashstore/ClashQueries.h"
#include "clashstore/OpenProject.h"
#include "clashstore/ProjectLoad.h"
#include "core/AppState.h"
#include "core/INIFileModule.h"
#include "core/Options.h"
#include "database/DB_BASE.h"
#include "database/GlobalCRIS.h"
#include "platform/automation/Review.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "standins/review/engine/Engine.h"
#include "tests/support/VirtualDisplay.h"
#include "viewer/ClashToolBarActions.h"
#include "viewer/SPRSession.h"
#include "viewer/modShowClash.h"

namespace {

namespace sfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qm::bench::Fail;
using qm::bench::Win;

constexpr double kAimMs = 1000;
constexpr int kDrawnWaitMs = 120000;
constexpr const char* kProjectFile = "bench-showclash.project";

struct Step {
  std::string what;
  double returnedMs = 0, drawnMs = 0;
};
std::vector<Step> gSteps;

// The demo's paths as a later run needs them.
struct Project {
  std::string projectNo, controlFile, programFolder, session;
  int64_t clashes = 0, elements = 0;
};

void Save(const sfs::path& file, const Project& p) {
  std::ofstream out(file);
  out << p.projectNo << '\n' << p.controlFile << '\n' << p.programFolder << '\n' << p.session << '\n'
      << p.clashes << '\n' << p.elements << '\n';
}

bool Load(const sfs::path& file, Project& p) {
  std::ifstream in(file);
  return static_cast<bool>(std::getline(in, p.projectNo) && std::getline(in, p.controlFile) &&
                           std::getline(in, p.programFolder) && std::getline(in, p.session) >> p.clashes >>
                           p.elements);
}

// Every model of the project copied into one folder, with a session control file of them.
std::string MakeSession(const sfs::path& projectDir, const sfs::path& dir) {
  sfs::create_directories(dir);
  std::string text = "DesignReview_Control {\r\n";
  for (const auto& entry : sfs::recursive_directory_iterator(projectDir / "models")) {
    if (entry.path().extension() != ".dgn") continue;
    sfs::copy_file(entry.path(), dir / entry.path().filename(), sfs::copy_options::overwrite_existing);
    text += "\tdgn{ name {" + entry.path().filename().string() + "} }\r\n";
  }
  std::ofstream(dir / "demo.dri", std::ios::binary) << text << "}\r\n";
  return Win(dir / "demo.dri");
}

// The demo project in `site`: the one a former run made there, else a new one.
Project DemoProjectIn(const sfs::path& folder, const qm::bench::DemoSite& bench, int clashes) {
  sfs::create_directories(folder / "site");
  ::setenv("QUELLMARK_SITE", (folder / "site").c_str(), 1);
  qm::sitetool::InstallRisTools(folder / "site", bench.bin);
  Project p;
  if (Load(folder / kProjectFile, p) && p.clashes == clashes) {
    std::printf("Reusing the demo site in %s (%lld clashes)\n", folder.c_str(), static_cast<long long>(p.clashes));
    return p;
  }
  std::printf("Generating a demo site of %d clashes in %s ...\n", clashes, folder.c_str());
  std::fflush(stdout);
  qm::sitetool::DemoOptions o;
  o.clashes = clashes;
  o.replace = true;
  o.binDir = bench.bin;
  const qm::sitetool::DemoProject demo = qm::sitetool::GenerateDemoProject(o);
  p.projectNo = demo.projectNo, p.controlFile = demo.controlFile, p.programFolder = demo.programFolder;
  p.clashes = demo.clashes, p.elements = demo.elements;
  p.session = MakeSession(demo.projectDirHost, folder / "session");
  Save(folder / kProjectFile, p);
  return p;
}

// The journal lines of the viewer, each without its time.
std::vector<std::vector<std::string>> Journal(int32_t pid) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(qm::review::JournalOf(pid));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string f; std::getline(parts, f, '\t');) fields.push_back(f);
    if (fields.size() > 1) out.emplace_back(fields.begin() + 1, fields.end());
  }
  return out;
}

bool IsCall(const std::vector<std::string>& f) {
  for (const char* other : {"start", "ready", "redraw", "model", "paint", "end"})
    if (f[0] == other) return false;
  return true;
}

// Waits until the main view shows the state after every call answered so far.
bool WaitUntilDrawn(int32_t pid) {
  size_t calls = 0;
  for (const auto& f : Journal(pid)) calls += IsCall(f);
  const auto until = Clock::now() + std::chrono::milliseconds(kDrawnWaitMs);
  while (Clock::now() < until) {
    for (const auto& f : Journal(pid))
      if (f.size() == 3 && f[0] == "paint" && std::stoul(f[2]) >= calls) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::pair<double, double> MedianAndWorst(std::vector<double> v) {
  if (v.empty()) return {0, 0};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int status = 0;
  qm::bench::DemoSite site("bench_showclash");
  std::unique_ptr<qm::test::VirtualDisplay> display;
  try {
    // This program stays offscreen; the viewer it starts draws on the display.
    if (const char* d = std::getenv("DISPLAY"); !d || !*d) {
      display = std::make_unique<qm::test::VirtualDisplay>();
      if (!display->Available()) Fail("no display and no Xvfb to make one");
    }
    ::unsetenv("QT_QPA_PLATFORM");
    const int clashes = qm::bench::SizeFromEnv("QM_BENCH_SHOWCLASH_CLASHES", 100000);
    const int steps = qm::bench::SizeFromEnv("QM_BENCH_SHOWCLASH_STEPS", 20);
    const char* kept = std::getenv("QM_BENCH_SHOWCLASH_SITE");
    const sfs::path folder = kept && *kept ? sfs::absolute(kept) : site.root / "demo";
    const Project project = DemoProjectIn(folder, site, clashes);

    // The project open as the main window opens it, SmartPlant Review chosen as the viewer.
    qm::SetProgramFolder(project.programFolder);
    const sfs::path bin = qm::fs::ToHostPath(project.programFolder) / "Bin";
    sfs::create_directories(bin);
    if (!sfs::exists(bin / "Revlaunch")) sfs::create_symlink(site.bin / "Bin" / "Revlaunch", bin / "Revlaunch");
    qm::automation::RegisterReviewClasses();
    qm::sitetool::InstallReview(qm::site::Root(), site.bin);
    const std::string user = Win(site.root / "user.ini");
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"ShowClashesInSPR", "1"}, {"ShowViewControl", "0"}, {"ShowClashDialog", "0"}})
      qm::WriteIniValue(user, "Options" + project.projectNo, key, value);
    const auto load0 = Clock::now();
    qm::InitClashes(project.controlFile, project.projectNo);
    qm::ClashRecordset() = qm::GetClashes();
    qm::SetDRIFileOverride(project.session);
    qm::ado::Recordset& rs = *qm::ClashRecordset();
    if (rs.RecordCount() < 2) Fail("the grid holds " + std::to_string(rs.RecordCount()) + " clashes");
    std::printf("Project loaded in %.1f s: %lld clashes, %lld elements\n", Ms(Clock::now() - load0) / 1000,
                static_cast<long long>(rs.RecordCount()), static_cast<long long>(project.elements));

    // The first show starts the viewer with the session (not timed).
    const auto start0 = Clock::now();
    rs.MoveFirst();
    qm::ShowToolBarClash(rs);
    const int32_t viewer = qm::GetReviewPID();
    if (viewer <= 0 || !WaitUntilDrawn(viewer)) Fail("the viewer did not draw the first clash");
    std::printf("Viewer started and first clash drawn in %.1f s\n", Ms(Clock::now() - start0) / 1000);

    // Mostly next, some previous, some typed ids far away in the set.
    std::vector<std::string> typed;
    for (int64_t at : {rs.RecordCount() / 2, rs.RecordCount() / 3, rs.RecordCount() / 4}) {
      rs.MoveFirst();
      rs.Move(at);
      typed.push_back(rs.Value("clash_id").ToText());
    }
    rs.MoveFirst();
    benchmark::RegisterBenchmark("clash step/SmartPlant Review", [&](benchmark::State& state) {
      int i = 0;
      for (auto _ : state) {
        Step s;
        const auto t0 = Clock::now();
        if (i % 7 == 6) {
          s.what = "typed " + typed[static_cast<size_t>(i / 7) % typed.size()];
          qm::GoToTypedClash(rs, typed[static_cast<size_t>(i / 7) % typed.size()]);
        } else if (i % 7 == 4) {
          s.what = "previous";
          qm::StepToClash(rs, qm::kButtonPrevious);
        } else {
          s.what = "next";
          qm::StepToClash(rs, qm::kButtonNext);
        }
        s.returnedMs = Ms(Clock::now() - t0);
        if (!WaitUntilDrawn(viewer)) Fail("the viewer did not draw step " + std::to_string(i + 1));
        s.drawnMs = Ms(Clock::now() - t0);
        s.what += " (clash " + rs.Value("clash_id").ToText() + ")";
        state.SetIterationTime(s.drawnMs / 1000);
        gSteps.push_back(s);
        ++i;
      }
    })->Iterations(steps)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-28s %12s %12s\n", "step", "returned ms", "drawn ms");
    std::vector<double> returned, drawn;
    for (const Step& s : gSteps) {
      std::printf("%-28s %12.1f %12.1f\n", s.what.c_str(), s.returnedMs, s.drawnMs);
      returned.push_back(s.returnedMs), drawn.push_back(s.drawnMs);
    }
    const auto [rMedian, rWorst] = MedianAndWorst(returned);
    const auto [dMedian, dWorst] = MedianAndWorst(drawn);
    std::printf("\n%zu clash steps on %lld clashes (aim: at most %.0f ms each):\n", gSteps.size(),
                static_cast<long long>(rs.RecordCount()), kAimMs);
    std::printf("  toolbar function returned   median %9.1f ms   worst %9.1f ms\n", rMedian, rWorst);
    std::printf("  step drawn in the viewer    median %9.1f ms   worst %9.1f ms\n", dMedian, dWorst);
    if (static_cast<int>(gSteps.size()) != steps) Fail("not every step ran");
    if (const char* shot = std::getenv("QM_BENCH_SHOWCLASH_SHOT"); shot && *shot && display)
      display->Screenshot(shot);

    qm::SPRClose(false);
    for (int i = 0; i < 250 && qm::process::Poll(viewer) == qm::process::State::Running; ++i) ::usleep(20000);
    if (qm::process::Poll(viewer) == qm::process::State::Running) qm::process::Kill(viewer, 0);
  } catch (const qm::Error& e) {
    std::fprintf(stderr, "bench_showclash: %s: %s\n", e.Source().c_str(), e.Description().c_str());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_showclash: %s\n", e.what());
    status = 1;
  }
  try {
    qm::ResetRecordset(qm::ClashRecordset(), false);
    qm::FreeClashes();
    qm::ReleaseCRIS();
  } catch (...) {
  }
  display.reset();
  site.Remove();
  return status;
}
