// A combined PDF report of 1,000 clashes (one file) against rendering the same pages, with the same
// texts, lines, fills and images, into one QPdfWriter document directly, in the same run. The viewer
// copies four prepared JPEG files per clash. The ratio of the two is printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "core/AppState.h"
#include "core/Globals.h"
#include "core/LOGModule.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "reports/PDFReport.h"
#include "reports/ReportViewer.h"
#include "tests/support/ClashTable.h"

namespace {

namespace sfs = std::filesystem;

// Prepares one temporary site and clash table, then puts the same clashes on paper twice: through
// CreatePDFReport with replaced viewer callbacks, and by hand with a QPainter. Both benchmarks
// take their data and connection from the fixture that Setup builds at its first call, and each
// leaves its seconds in a global that main divides at the end. Setup points the home,
// configuration and temporary folders below its root before the application starts, and main
// removes that root.
struct Fixture {
  sfs::path root;
  std::string db;
  int clashes = 1000;
  std::shared_ptr<qm::ado::Connection> conn;
};

Fixture& Setup() {
  static Fixture f = [] {
    Fixture f;
    if (const char* n = std::getenv("QM_BENCH_PDF_CLASHES"); n && std::atoi(n) > 0) f.clashes = std::atoi(n);
    std::string tmpl = (sfs::temp_directory_path() / "qm_bench_pdf_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create the temporary folder");
    f.root = tmpl;
    for (const char* d : {"home", "tmp", "site", "out", "images"}) sfs::create_directories(f.root / d);
    auto set = [](const char* name, const sfs::path& value) { ::setenv(name, value.c_str(), 1); };
    set("HOME", f.root / "home");
    set("XDG_CONFIG_HOME", f.root / "home/.config");
    set("XDG_DATA_HOME", f.root / "home/.local/share");
    set("QUELLMARK_SITE", f.root / "site");
    set("TEMP", f.root / "tmp");
    set("TMPDIR", f.root / "tmp");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qm::ui::EnsureApplication();
    qm::BatchMode = true;
    qm::gSysTempDir = qm::fs::ToWindowsPath(f.root / "tmp") + "\\";
    // Both folders end in a backslash because file names are appended to them directly, as
    // CreateSnapShot does below.
    qm::gTempDir = qm::CreateTempDir(qm::gSysTempDir) + "\\";
    qm::InitLOGFile("", "", qm::fs::ToWindowsPath(f.root / "run.log"));
    qm::SetUserIniFile(qm::fs::ToWindowsPath(f.root / "user.ini"));
    qm::SetProjectInfo({"P1", "", ""});
    f.db = (f.root / "work.mdb").string();
    qm::test::WriteGeneratedClashTable(f.db, f.clashes);
    for (int k = 1; k <= 4; ++k) {
      QImage img(320, 240, QImage::Format_RGB32);
      img.fill(QColor(50 * k, 120, 200));
      img.save(QString::fromStdString((f.root / "images" / ("Image" + std::to_string(k) + ".jpg")).string()), "JPG");
    }
    qm::ReportViewer viewer;
    viewer.ShowClashInViewer = [](int32_t, const std::string&, const std::string&, double, double, double) {};
    // Puts the same four names into gTempDir at each call, so it has to overwrite the files of the
    // previous clash. It captures a copy of the root because the callback is used after this
    // lambda has returned.
    viewer.CreateSnapShot = [root = f.root] {
      for (int k = 1; k <= 4; ++k) {
        const std::string name = "Image" + std::to_string(k) + ".jpg";
        sfs::copy_file(root / "images" / name, qm::fs::ToHostPath(qm::gTempDir + name),
                       sfs::copy_options::overwrite_existing);
      }
    };
    qm::SetReportViewer(viewer);
    f.conn = std::make_shared<qm::ado::Connection>();
    f.conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + f.db + ";");
    return f;
  }();
  return f;
}

double gReportSeconds = 0, gDirectSeconds = 0;

void BM_CombinedReport(benchmark::State& state) {
  Fixture& f = Setup();
  for (auto _ : state) {
    auto rs = std::make_shared<qm::ado::Recordset>();
    rs->Open("SELECT * FROM clashes ORDER BY clash_id", f.conn);
    // The clock starts after the query is opened, so gReportSeconds leaves that out, whereas the
    // library's own figure covers the whole iteration.
    const auto start = std::chrono::steady_clock::now();
    const int files =
        qm::CreatePDFReport(qm::fs::ToWindowsPath(f.root / "out" / "report.pdf"), "Report clashes", rs, 1000);
    gReportSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Rounds up to whole files of 1,000 clashes: 1,000 gives 1999 / 1000 = 1 and 1,001 gives 2000
    // / 1000 = 2.
    if (files != (f.clashes + 999) / 1000) state.SkipWithError("wrong file count");
  }
  state.counters["pages"] = f.clashes;
}

// The same page content, drawn straight into one document.
void BM_DirectQPdfWriter(benchmark::State& state) {
  Fixture& f = Setup();
  for (auto _ : state) {
    auto rs = std::make_shared<qm::ado::Recordset>();
    rs->Open("SELECT * FROM clashes ORDER BY clash_id", f.conn);
    const auto start = std::chrono::steady_clock::now();
    QPdfWriter writer(QString::fromStdString((f.root / "out" / "direct.pdf").string()));
    // At 72 dots per inch one painter unit is one point, so the coordinates below fit the 612 by
    // 792 page directly. Resolution, size and margins are set before the painter starts, so the
    // first page has them too.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(612, 792), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    QFont font("Roboto");
    bool first = true;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
      // A new document already has its first page, so 1,000 clashes need 999 calls.
      if (!first) writer.newPage();
      first = false;
      font.setPointSizeF(25);
      p.setFont(font);
      p.drawText(QPointF(400, 45), "PDS-Project P1");
      font.setPointSizeF(10);
      p.setFont(font);
      for (int t = 0; t < 6; ++t) {
        const double top = 47 + t * 15;
        if (t % 2 == 0) p.fillRect(QRectF(30, top, 570, 10), QColor(220, 220, 220));
        // Each field is drawn once, in the band of its index modulo 6: names in even bands, values
        // in odd ones. Field 7 lands in band 1 at x 30 + 95 = 125 and baseline 62 + 8 = 70, as a
        // value.
        for (size_t i = 0; i < rs->FieldCount(); ++i)
          if (i % 6 == static_cast<size_t>(t))
            p.drawText(QPointF(30 + static_cast<double>(i % 6) * 95, top + 8),
                       QString::fromStdString(t % 2 ? rs->Value(i).ToText() : rs->Fields(i).Name()));
        p.drawRect(QRectF(30, top, 570, 10));
      }
      const QRectF boxes[] = {{30, 162, 280, 280}, {317, 162, 280, 280}, {30, 467, 280, 280}, {317, 467, 280, 280}};
      for (int k = 0; k < 4; ++k) {
        QImage img(QString::fromStdString((f.root / "images" / ("Image" + std::to_string(k + 1) + ".jpg")).string()));
        // Taking 35 points off the top and bottom leaves 280 by 210, the 4:3 shape of the 320 by
        // 240 images, so they are not distorted.
        p.drawImage(boxes[k].adjusted(0, 35, 0, -35), img);
        p.drawRect(boxes[k]);
        p.drawText(boxes[k].topLeft() + QPointF(100, -10), "Top View");
      }
      p.drawText(QPointF(30, 765), "Brelwick Quellmark report created by user at now");
    }
    // Ending the painter finishes the PDF, so it belongs before the clock is read.
    p.end();
    gDirectSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["pages"] = f.clashes;
}

BENCHMARK(BM_CombinedReport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectQPdfWriter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Zero means that a benchmark did not run; the test also avoids dividing by zero.
  if (gReportSeconds > 0 && gDirectSeconds > 0)
    std::printf("report / direct QPdfWriter: %.2f (%.2f s against %.2f s)\n", gReportSeconds / gDirectSeconds,
                gReportSeconds, gDirectSeconds);
  std::error_code ec;
  sfs::remove_all(Setup().root, ec);
  return 0;
}
