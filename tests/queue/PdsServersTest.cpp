// The PDS batch servers run as the check run runs them: request files, pdsqsub.cmd through the queue,
// envelopes beside the models and clash rows in the schema of a demo project.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <thread>

#include "batchcheck/ControlFiles.h"
#include "batchcheck/queue/CVarizeveroQueue.h"
#include "core/FileOperationModule.h"
#include "core/UncPaths.h"
#include "platform/fs/Path.h"
#include "platform/fs/Site.h"
#include "platform/process/Process.h"
#include "platform/process/ProgramStart.h"
#include "platform/runtime/Error.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/pds/server/Server.h"
#include "standins/ris/common/Tool.h"
#include "tests/queue/QueueTestSupport.h"
#include "tests/support/DemoEdits.h"
#include "tests/support/DemoProject.h"
#include "tests/support/JobLog.h"
#include "tests/support/TestEnv.h"

namespace sfs = std::filesystem;

namespace {

// The tests lean on these values: the name QCHK stands in request records, areas enters the
// expected number of completion rows, and clashes must leave enough live ones for the fixed
// positions the tests pick. A fixed seed keeps the data the same from run to run.
qm::sitetool::DemoOptions Options() {
  qm::sitetool::DemoOptions o;
  o.project = "QCHK";
  o.clashes = 60;
  o.disciplines = 3;
  o.areas = 3;
  o.models = 2;
  o.history = 2;
  o.seed = 5;
  return o;
}

// Each row comes back as one text with its columns joined by '|' and a database null written as
// NULL, for example "3|17|4|NULL". The tests compare whole rows in this form.
std::vector<std::string> Rows(const std::string& schema, const std::string& sql) {
  return qm::test::SchemaQuery(schema, sql);
}
// Gives the first row, or an empty text where the query finds none.
std::string One(const std::string& schema, const std::string& sql) {
  auto rows = Rows(schema, sql);
  return rows.empty() ? "" : rows[0];
}
// std::stoll throws on an empty text, so a query without a row fails the test instead of passing
// as 0.
long long Number(const std::string& schema, const std::string& sql) { return std::stoll(One(schema, sql)); }

using ModelInfo = qm::test::DemoModel;

// Gives each test the demo project, an installed queue site and a scratch folder. The request
// makers turn rows of the schema into control records, ControlFile writes them to disk, and a
// server then runs on the file either through the queue (Submit and Wait, or RunQueued) or
// directly (RunDirect). The checks afterwards read the log and the schema.
class PdsServers : public ::testing::Test {
 protected:
  // The project has to be there first, because the models are read from its schema at the end.
  void SetUp() override {
    p_ = &qm::test::DemoProjectFixture(Options());
    queuetest::InstallQueueSite();
    dir_ = qm::test::MakeScratchDir("pdsjobs");
    const char* computer = std::getenv("COMPUTERNAME");
    computer_ = computer ? computer : "WS01";
    models_ = qm::test::DemoModels(p_->schema);
  }
  // Requests left in the queue would otherwise be met by the next test.
  void TearDown() override { queuetest::DeleteAllRequests(); }

  // The counter gives each request a file of its own (ctl1, ctl2 and so on), so jobs that run side
  // by side do not overwrite one another's input. The name is returned as a Windows path, the form
  // in which it goes on the server's command line.
  std::string ControlFile(const std::string& bytes) {
    const std::string file = qm::fs::ToWindowsPath(dir_ / ("ctl" + std::to_string(++files_)));
    qm::WriteControlFile(file, bytes);
    return file;
  }
  // A request for a single model: the number names the model, and its discipline and area must
  // match. The area's name is looked up, since the model entry holds only the area's index.
  std::string ModelRequest(const ModelInfo& m) {
    qm::EnvelopeRequest r;
    r.disciplineIndexNo = m.discipline;
    r.areaIndexNo = m.area;
    r.areaName = One(p_->schema, "SELECT area_name FROM pdtable_112 WHERE area_index_no = " + std::to_string(m.area));
    r.projectNo = p_->projectNo;
    r.modelNo = m.number;
    r.computerName = computer_;
    return qm::BuildEnvelopeControlRecord(r);
  }
  // A request for a whole area carries no model number. The discipline is taken from the area's
  // own row, not from a model.
  std::string AreaEnvelopeRequest(int area) {
    qm::EnvelopeRequest r;
    r.isArea = true;
    r.disciplineIndexNo = std::stoi(
        One(p_->schema, "SELECT discipline_indx_no FROM pdtable_112 WHERE area_index_no = " + std::to_string(area)));
    r.areaIndexNo = area;
    r.areaName = One(p_->schema, "SELECT area_name FROM pdtable_112 WHERE area_index_no = " + std::to_string(area));
    r.projectNo = p_->projectNo;
    r.computerName = computer_;
    return qm::BuildEnvelopeControlRecord(r);
  }
  // Asks for a check limited to the area's volume. The discipline is the project's clash
  // discipline, unlike in the envelope request, which takes it from the area's row. Tests that
  // need another kind of request change single bytes of the returned record.
  std::string AreaCheckRequest(int area) {
    qm::InterferenceAreaRequest r;
    r.hasVolume = true;
    r.disciplineIndexNo = p_->clashDiscipline;
    r.areaIndexNo = area;
    r.areaName = One(p_->schema, "SELECT area_name FROM pdtable_112 WHERE area_index_no = " + std::to_string(area));
    r.projectNo = p_->projectNo;
    return qm::BuildInterferenceAreaRecord(r);
  }

  // One job through pdsqsub.cmd on the queue, as the check run submits it; the job's log.
  std::unique_ptr<qm::CVarizeveroQueue> Submit(const std::string& server, const std::string& logName,
                                               const std::string& controlFile) {
    // The SET lines tell the job which project it works for, and the command after them names the
    // server, log, control file and computer, as in "pdsqsub.cmd 1 pdbldsrv.exe ALL.blg". The
    // returned object is needed for the wait, so a test can submit two jobs first and wait for
    // both afterwards.
    auto job = std::make_unique<qm::CVarizeveroQueue>();
    job->SetTempDirectory(queuetest::JobFolder());
    const std::string request =
        "SET IFC_PROD=PDS\r\nSET PROJ_ADDR=" + p_->server + "\r\nSET PROJ_FILE=" + p_->projFileFolder +
        "\r\nSET PROJ_NO=" + p_->projectNo + "\r\n" +
        queuetest::Request(
            "pdsperl -S pdsqsub.cmd 1 " + server + ".exe " + logName + " '" + controlFile + "' '" + computer_ + "'",
            "-eo -o %COMPUTERNAME%:" + qm::fs::ToWindowsPath(dir_) + "\\AtJob.Log -r " + qm::AddQuotes(logName) +
                " -x -q PDclash_server");
    int32_t pid = 0;
    EXPECT_TRUE(job->StartJob(request, logName, false, pid, true));
    return job;
  }
  std::string Wait(qm::CVarizeveroQueue& job) {
    // The time-out counts minute boundaries: at 1 a job whose log last changed at :59 is killed at :00.
    int32_t minutes = 3;
    job.WaitForJob(minutes);
    // The log's name is a Windows path and has to be converted before it can be read here. Without
    // a log the expectation fails, and the empty text lets the caller's own checks still run and
    // report.
    EXPECT_FALSE(job.GetLOGFile().empty());
    return job.GetLOGFile().empty() ? "" : qm::test::ReadFile(qm::fs::ToHostPath(job.GetLOGFile()));
  }
  // Submits and waits in one go. Tests that need two jobs at the same time call Submit and Wait
  // themselves.
  std::string RunQueued(const std::string& server, const std::string& logName, const std::string& controlFile) {
    auto job = Submit(server, logName, controlFile);
    return Wait(*job);
  }

  // Runs the server without the queue and returns its exit code and log, which the queued way does
  // not give as a pair. An empty projectNo means the demo project; another number serves to
  // provoke a mismatch with the request.
  std::pair<int, std::string> RunDirect(const std::string& server, const std::string& logName,
                                        const std::string& controlFile, const std::string& projectNo = {}) {
    return qm::test::RunPdsServer(server, logName, controlFile, projectNo.empty() ? p_->projectNo : projectNo,
                                  computer_);
  }

  // Every envelope, built by one area job for an area without volume.
  void BuildAllEnvelopes() {
    // The checker leaves out a model without an envelope, so this comes before a check. Tests that
    // move elements do so earlier still, so that the envelopes hold the moved ranges.
    const int modelArea = std::stoi(One(p_->schema, "SELECT MIN(area_index_no) FROM pdtable_112"));
    const std::string log = RunQueued("pdbldsrv", "ALL.blg", ControlFile(AreaEnvelopeRequest(modelArea)));
    EXPECT_EQ(qm::LCase(log).find("error"), std::string::npos) << log;
  }

  std::string Schema() const { return p_->schema; }

  const qm::sitetool::DemoProject* p_ = nullptr;
  sfs::path dir_;
  std::string computer_;
  std::vector<ModelInfo> models_;
  int files_ = 0;
};

// Equal times count as newer, because a file written right after another can carry the same time
// stamp. A missing file sets an error code and gives false.
bool Newer(const sfs::path& a, const sfs::path& b) {
  std::error_code ec1, ec2;
  auto ta = sfs::last_write_time(a, ec1), tb = sfs::last_write_time(b, ec2);
  return !ec1 && !ec2 && ta >= tb;
}

// The units of resolution per master unit of the demo project: its model seed file's, as the program
// takes them.
double UorPerMaster(const qm::sitetool::DemoProject& p) {
  const qm::dgn::DesignFile seed = qm::dgn::Read(p.projectDirHost / "mdlsdz.dgn");
  // The first factor is made a double so that the product is not formed in integers. With 1000
  // subunits per master unit and 10 units per subunit the result is 10000.
  return double(seed.SubPerMast()) * seed.UorPerSub();
}

// The volume of an area in master units (the table holds units of resolution).
std::vector<double> AreaVolume(const qm::sitetool::DemoProject& p, int area) {
  // The columns are read as low x, y, z and then high x, y, z, so volume[x] and volume[x + 3] are
  // the two ends of one axis. With 10000 units per master unit a stored 50000 becomes 5.
  std::vector<double> volume;
  for (const char* c :
       {"volume_low_x", "volume_low_y", "volume_low_z", "volume_high_x", "volume_high_y", "volume_high_z"})
    volume.push_back(std::stod(One(p.schema, std::string("SELECT ") + c +
                                                 " FROM pdtable_112 WHERE area_index_no = " + std::to_string(area))) /
                     UorPerMaster(p));
  return volume;
}

// The models with an element in the volume of an area (master units).
std::vector<long long> ModelsInVolume(const std::vector<ModelInfo>& models, const std::vector<double>& v) {
  // Works out from the design files, not from the envelopes, which models an area job has to
  // build. The servers' output is therefore compared with something they did not write.
  std::vector<long long> in;
  for (const ModelInfo& m : models) {
    qm::dgn::DesignFile f = qm::dgn::Read(m.file);
    // Each design file is scaled by its own units, while the volume was scaled by those of the
    // seed file.
    const double uor = double(f.SubPerMast()) * f.UorPerSub();
    for (const auto& e : f.elements) {
      bool meets = true;
      // Two ranges meet when each starts no later than the other ends, and touching counts. An
      // element from 2 to 4 meets a volume from 4 to 9, but not one from 5 to 9; all three axes
      // must agree.
      for (int x = 0; x < 3; ++x) meets = meets && e.range[x] / uor <= v[x + 3] && v[x] <= e.range[x + 3] / uor;
      if (meets) {
        // One element is enough. The break keeps a model from being listed twice.
        in.push_back(m.index);
        break;
      }
    }
  }
  return in;
}

// A snapshot for comparing before and after a check. The order by id makes equal contents equal
// vectors, and the column positions matter to tests that split a row: 0 is the id, 1 the status, 3
// and 4 the components, 7 the action discipline.
std::vector<std::string> Clashes(const std::string& schema) {
  return Rows(schema,
              "SELECT unique_clash_id, if_approval_status, recent_clash_type, comp_a_unique_id, comp_b_unique_id, "
              "area_index_no, area_index_no_b, action_discipline FROM pdtable_132 ORDER BY unique_clash_id");
}

}  // namespace

TEST_F(PdsServers, ModelAndAreaJobsLeaveEnvelopesNewerThanTheirModels) {
  // The model must have elements, so that its envelope has lines beyond the header to count.
  const ModelInfo& model = *std::find_if(models_.begin(), models_.end(),
                                         [](const ModelInfo& m) { return !qm::dgn::Read(m.file).elements.empty(); });
  // The area job for the first interference area, beside the model job.
  const int area = std::stoi(One(Schema(), "SELECT MIN(area_index_no) FROM pdtable_112 WHERE interference_mode = 1"));
  const std::vector<double> volume = AreaVolume(*p_, area);
  // Both jobs are submitted before either is waited for, so the queue has the two at once.
  auto modelJob = Submit("pdbldsrv", model.number.substr(0, 8) + ".blg", ControlFile(ModelRequest(model)));
  auto areaJob = Submit("pdbldsrv", "IF-01.blg", ControlFile(AreaEnvelopeRequest(area)));
  const std::string modelLog = Wait(*modelJob);
  EXPECT_EQ(qm::LCase(modelLog).find("error"), std::string::npos) << modelLog;
  EXPECT_TRUE(Newer(model.envelope, model.file));
  const std::string envelope = qm::test::ReadFile(model.envelope);
  EXPECT_EQ(envelope.rfind("QMENV 1\n", 0), 0u) << envelope;
  // An envelope has three header lines (format, model number, unit) and then one line per element,
  // so 7 line ends mean 4 elements.
  EXPECT_EQ(std::count(envelope.begin(), envelope.end(), '\n') - 3,
            static_cast<long>(qm::dgn::Read(model.file).elements.size()));

  const std::string areaLog = Wait(*areaJob);
  EXPECT_EQ(qm::LCase(areaLog).find("error"), std::string::npos) << areaLog;
  const std::vector<long long> inside = ModelsInVolume(models_, volume);
  // There must be models on both sides, some inside the volume and some outside. Otherwise the
  // loop below would prove only one half of the rule.
  ASSERT_FALSE(inside.empty());
  ASSERT_LT(inside.size(), models_.size());
  for (const ModelInfo& m : models_) {
    const bool wanted = std::count(inside.begin(), inside.end(), m.index) > 0;
    // This model got its envelope from its own job, so it says nothing about what the area job
    // chose.
    if (m.index == model.index) continue;
    // An envelope outside the volume is as wrong as a missing one inside. This holds only if no
    // envelope was there before the two jobs.
    EXPECT_EQ(sfs::exists(m.envelope), wanted) << m.number;
    if (wanted) {
      EXPECT_TRUE(Newer(m.envelope, m.file)) << m.number;
    }
  }
}

TEST_F(PdsServers, AnAreaJobStopsAtABadDesignFileWithTheModelsBeforeItBuiltAndNoneAfter) {
  std::vector<ModelInfo> models = models_;
  // The job is expected to work in the order of the model index, so "before" and "after" the bad
  // file are positions in this sorted list.
  std::sort(models.begin(), models.end(), [](const ModelInfo& a, const ModelInfo& b) { return a.index < b.index; });
  ASSERT_GE(models.size(), 4u);
  // With the old envelopes gone, one that exists afterwards was written by this run.
  for (const ModelInfo& m : models) sfs::remove(m.envelope);
  // Position 2 leaves two models to be built before the failure, and the four demanded above leave
  // at least one after it.
  const size_t bad = 2;
  const std::string design = qm::test::ReadFile(models[bad].file);
  // The added line has "x" where the sixth range number belongs. The lines before it stay valid,
  // so the job meets the fault only at the end of the file.
  qm::test::WriteFile(models[bad].file, design + "E 1 2 3 4 5 6 7 x\r\n");
  const int modelArea = std::stoi(One(Schema(), "SELECT MIN(area_index_no) FROM pdtable_112"));
  auto [rc, log] = RunDirect("pdbldsrv", "BADDGN.blg", ControlFile(AreaEnvelopeRequest(modelArea)));
  EXPECT_NE(rc, 0);
  EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("bad element"), std::string::npos) << log;
  for (size_t i = 0; i < models.size(); ++i) {
    EXPECT_EQ(sfs::exists(models[i].envelope), i < bad) << models[i].number;
    // The log must agree with the disk: a model is reported as written only if its envelope is
    // there.
    EXPECT_EQ(log.find("Envelope of model " + models[i].number + " written") != std::string::npos, i < bad) << log;
  }
  EXPECT_EQ(log.find("envelopes built"), std::string::npos) << log;
  // Puts back the text read before, so that the model can be read again.
  qm::test::WriteFile(models[bad].file, design);
}

TEST_F(PdsServers, AFirstCheckOfTheUnchangedProjectKeepsEveryLiveClash) {
  BuildAllEnvelopes();
  // Rows and counts are taken after the envelopes are built and before the check, so that a
  // difference further down can only come from the checker.
  const auto before = Clashes(Schema());
  const auto reviews = Rows(Schema(), "SELECT * FROM pdtable_135 ORDER BY system_unique_no");
  const long long records = Number(Schema(), "SELECT COUNT(*) FROM pdtable_133");
  const long long checks = Number(Schema(), "SELECT COUNT(*) FROM pdtable_131");
  const long long live = Number(Schema(), "SELECT COUNT(*) FROM pdtable_132 WHERE if_approval_status <> 99");
  ASSERT_LT(live, Options().clashes);  // some are retired

  const std::string log = RunQueued("pdchksrv", "QCHK.ilg", ControlFile(qm::BuildInterferenceProjectRecord("QCHK")));
  EXPECT_EQ(qm::LCase(log).find("error"), std::string::npos) << log;
  const std::string tail = "Total interferences = " + std::to_string(live) + "\n";
  // Without this guard a log shorter than the expected ending would make the subtraction wrap
  // around and substr throw.
  ASSERT_GE(log.size(), tail.size());
  // The total has to be the very last line of the log, not merely appear somewhere in it.
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;

  EXPECT_EQ(Clashes(Schema()), before);  // ids, approvals, types, areas: nothing new, nothing retired
  EXPECT_EQ(Rows(Schema(), "SELECT * FROM pdtable_135 ORDER BY system_unique_no"), reviews);
  // The check adds one record for each live clash it finds again; retired clashes, those with
  // status 99, get none.
  EXPECT_EQ(Number(Schema(), "SELECT COUNT(*) FROM pdtable_133"), records + live);
  // One completion per interference area and one for the project; the lock given back.
  EXPECT_EQ(Number(Schema(), "SELECT COUNT(*) FROM pdtable_131"), checks + Options().areas + 1);
  EXPECT_EQ(One(Schema(), "SELECT lock_status FROM pdtable_102 WHERE type_of_rdb_data = 99"), "0");
  // The new records of a clash follow its latest one.
  EXPECT_EQ(Number(Schema(),
                   "SELECT COUNT(*) FROM (SELECT unique_clash_id, COUNT(*) n, COUNT(DISTINCT "
                   "unique_sequence_no) d FROM pdtable_133 GROUP BY unique_clash_id) WHERE n > d + 1"),
            0);
}

TEST_F(PdsServers, AnAreaCheckFindsTheLiveClashesInsideTheAreasVolumeAndChangesNoClash) {
  BuildAllEnvelopes();
  const int area = std::stoi(One(Schema(), "SELECT MIN(area_index_no) FROM pdtable_112 WHERE interference_mode = 1"));
  // The live clashes whose overlap lies inside the area's volume, read as the program reads it, are
  // the clashes stored for the area.
  const std::vector<double> v = AreaVolume(*p_, area);
  const double uor = UorPerMaster(*p_);
  std::vector<std::string> inside;
  // The expected clashes are computed from the two element boxes. On each axis the overlap runs
  // from the larger low end to the smaller high end: 10 to 20 and 15 to 30 overlap from 15 to 20,
  // which lies inside a volume only if that starts at 15 or below and ends at 20 or above.
  for (const qm::test::DemoClash& c : qm::test::LiveClashes(Schema())) {
    bool in = true;
    for (int x = 0; x < 3; ++x)
      in = in && v[x] <= std::max(c.a[x], c.b[x]) / uor && std::min(c.a[x + 3], c.b[x + 3]) / uor <= v[x + 3];
    if (in) inside.push_back(std::to_string(c.id));
  }
  ASSERT_FALSE(inside.empty());
  const std::string a = std::to_string(area);
  // Tests the demo data before the server runs: the geometry and the stored area numbers must name
  // the same clashes. Both lists have to be in id order for the comparison to hold.
  EXPECT_EQ(inside, Rows(Schema(),
                         "SELECT unique_clash_id FROM pdtable_132 WHERE if_approval_status <> 99 AND "
                         "(area_index_no = " +
                             a + " OR area_index_no_b = " + a + ") ORDER BY 1"));
  const auto before = Clashes(Schema());

  const std::string log = RunQueued("pdchksrv", "IF-01.ilg", ControlFile(AreaCheckRequest(area)));
  EXPECT_EQ(qm::LCase(log).find("error"), std::string::npos) << log;
  // The total of an area check counts the clashes inside the volume, not all live ones of the
  // project.
  const std::string tail = "Total interferences = " + std::to_string(inside.size()) + "\n";
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
  EXPECT_EQ(Clashes(Schema()), before);  // nothing new, nothing retired, areas as they were
}

TEST_F(PdsServers, ClashesOfAModelWithoutEnvelopeAreKeptNotRetired) {
  BuildAllEnvelopes();
  const qm::test::DemoClash clash = qm::test::LiveClashes(Schema()).front();
  const auto model =
      std::find_if(models_.begin(), models_.end(), [&](const ModelInfo& m) { return m.index == clash.modelA; });
  ASSERT_NE(model, models_.end());
  // One model of a live clash loses its envelope, so the checker has no way to find that pair
  // again.
  sfs::remove(model->envelope);
  const auto before = Clashes(Schema());

  const std::string log = RunQueued("pdchksrv", "QCHK.ilg", ControlFile(qm::BuildInterferenceProjectRecord("QCHK")));
  EXPECT_EQ(qm::LCase(log).find("error"), std::string::npos) << log;
  // The job reports the model as a warning. The word "error" must not occur anywhere in the log,
  // which the line above has checked without regard to case.
  EXPECT_NE(log.find("Warning: model " + model->number + " has no envelope; model left out"), std::string::npos) << log;
  EXPECT_NE(log.find(" clashes of models left out kept as they are"), std::string::npos) << log;
  // The clash that was not found must not be counted as gone, because one of its models was not
  // looked at.
  EXPECT_NE(log.find(" 0 no longer found"), std::string::npos) << log;
  EXPECT_EQ(Clashes(Schema()), before);  // the unchecked model's clashes keep their status
}

TEST_F(PdsServers, AMovedElementMakesOneNewClashAndAnElementMovedApartRetiresItsClash) {
  // Two live clashes: one gets a new neighbour, the other loses its second element.
  const auto live = qm::test::LiveClashes(Schema());
  // Positions 10 and 11 are used below, so two different clashes take the two changes.
  ASSERT_GT(live.size(), 12u);
  const qm::test::DemoClash& target = live[10];
  const qm::test::DemoClash& apart = live[11];
  // The result names the moved element by model and row, which the new component row must show
  // further down. Model 0 means that no free element was found.
  const auto [newModel, newRow] = qm::test::MoveFreeElementOnto(models_, target.a);
  ASSERT_NE(newModel, 0);
  ASSERT_TRUE(qm::test::MoveElementApart(models_, apart.modelB, apart.b));
  // Comes after both moves, so that the envelopes already hold the new ranges.
  BuildAllEnvelopes();
  const auto before = Clashes(Schema());
  const long long maxId = Number(Schema(), "SELECT MAX(unique_clash_id) FROM pdtable_132");
  const long long maxComp = Number(Schema(), "SELECT MAX(unique_comp_id) FROM pdtable_134");
  const long long live0 = Number(Schema(), "SELECT COUNT(*) FROM pdtable_132 WHERE if_approval_status <> 99");
  const auto reviews = Rows(Schema(), "SELECT * FROM pdtable_135 ORDER BY system_unique_no");

  const std::string log = RunQueued("pdchksrv", "QCHK.ilg", ControlFile(qm::BuildInterferenceProjectRecord("QCHK")));
  // One clash is gained and one lost, so the total equals the number of live clashes before.
  EXPECT_NE(log.find("Total interferences = " + std::to_string(live0) + "\n"), std::string::npos) << log;
  const auto after = Clashes(Schema());
  // Retiring keeps the row and only sets its status to 99, so the table grows by exactly the new
  // clash.
  ASSERT_EQ(after.size(), before.size() + 1);
  for (size_t i = 0; i < before.size(); ++i) {
    if (qm::test::RowNumbers(before[i])[0] == apart.id) {
      EXPECT_EQ(qm::test::RowNumbers(after[i])[1], 99) << after[i];
      continue;
    }
    // Apart from the retired clash, each old row must be the same in all its columns. The
    // comparison by position works because the new clash has the highest id and comes last.
    EXPECT_EQ(after[i], before[i]);
  }
  // The new clash: status 1, type 1, no action discipline; component a of the first clash, and a
  // new component row read back from the moved element's linkage.
  const auto added = qm::test::RowNumbers(after.back());
  EXPECT_EQ(added[0], maxId + 1);
  EXPECT_EQ(added[1], 1);
  EXPECT_EQ(added[2], 1);
  EXPECT_EQ(added[7], 0);
  const std::string compA =
      One(Schema(), "SELECT comp_a_unique_id FROM pdtable_132 WHERE unique_clash_id = " + std::to_string(target.id));
  // The element that was already in a clash keeps its component row and is not entered twice.
  // Whether it becomes side a or side b of the new clash is left open.
  EXPECT_TRUE(std::to_string(added[3]) == compA || std::to_string(added[4]) == compA) << after.back();
  EXPECT_EQ(Rows(Schema(),
                 "SELECT comp_table_number, comp_row_number, model_index_no, primary_descript FROM "
                 "pdtable_134 WHERE unique_comp_id > " +
                     std::to_string(maxComp)),
            (std::vector<std::string>{"3|" + std::to_string(newRow) + "|" + std::to_string(newModel) + "|NULL"}));
  // Review rows belong to clashes that existed before, and neither the new nor the retired clash
  // may touch them.
  EXPECT_EQ(Rows(Schema(), "SELECT * FROM pdtable_135 ORDER BY system_unique_no"), reviews);
}

TEST_F(PdsServers, WrongRequestsFailWithAnErrorLineAndLeaveTheSchemaAlone) {
  // The whole database file is read as bytes, so a write to any table would be noticed, not only
  // one to the tables queried here.
  const sfs::path schemaFile = qm::ristool::SchemasDir() / (qm::LCase(Schema()) + ".db");
  const std::string bytes = qm::test::ReadFile(schemaFile);
  std::string wrongKind = ModelRequest(models_[0]);
  // Byte 32 holds the kind of request; the server has to name the unknown 5 in its message.
  wrongKind[32] = 5;
  std::string noForm = AreaCheckRequest(
      std::stoi(One(Schema(), "SELECT MIN(area_index_no) FROM pdtable_112 WHERE interference_mode = 1")));
  // The same idea for the check server: with 9 in byte 8 the record is of no form it knows.
  noForm[8] = 9;
  qm::InterferenceAreaRequest otherProject{true, 1, 12, "IF-01", "OTHER"};
  struct Case {
    const char* server;
    std::string request;
    const char* says;
  };
  // The cases cover records that are cut short, bytes with no valid meaning, and records made for
  // another project. Each message must contain the detail given, so a failure for some other
  // reason does not pass.
  const Case cases[] = {
      {"pdbldsrv", ModelRequest(models_[0]).substr(0, 1527), "1527 bytes"},
      {"pdbldsrv", wrongKind, "kind 5"},
      {"pdbldsrv", ModelRequest(models_[0]), "not for 'QCHKX'"},
      {"pdchksrv", qm::BuildInterferenceProjectRecord("QCHK").substr(0, 149), "149 bytes"},
      {"pdchksrv", noForm, "no interference request"},
      {"pdchksrv", qm::BuildInterferenceAreaRecord(otherProject), "'OTHER'"},
  };
  for (const Case& c : cases) {
    // For this case the record is correct and the server is started for the project QCHKX. In the
    // others the empty number stands for the demo project.
    const bool otherNo = std::string(c.says).find("QCHKX") != std::string::npos;
    auto [rc, log] = RunDirect(c.server, "BAD.log", ControlFile(c.request), otherNo ? "QCHKX" : "");
    EXPECT_NE(rc, 0) << c.says;
    EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_EQ(log.find("Total interferences"), std::string::npos) << log;
  }
  // Compared inside EXPECT_TRUE, so that a difference does not print the database file into the
  // test output.
  EXPECT_TRUE(qm::test::ReadFile(schemaFile) == bytes);
}

TEST_F(PdsServers, AnAreaVolumeWithoutTheModelSeedFileForItsUnitsFailsNamingTheFileAndChangesNothing) {
  const int area = std::stoi(One(Schema(), "SELECT MIN(area_index_no) FROM pdtable_112 WHERE interference_mode = 1"));
  const sfs::path seed = p_->projectDirHost / "mdlsdz.dgn";
  // The bytes are kept because the seed file is removed for the test and written back at its end.
  const std::string seedBytes = qm::test::ReadFile(seed);
  const sfs::path schemaFile = qm::ristool::SchemasDir() / (qm::LCase(Schema()) + ".db");
  const std::string bytes = qm::test::ReadFile(schemaFile);
  sfs::remove(seed);
  // Both servers need the seed file's units to read an area's volume, so both must fail and name
  // the file.
  for (const auto& [server, request] : {std::pair<std::string, std::string>{"pdbldsrv", AreaEnvelopeRequest(area)},
                                        {"pdchksrv", AreaCheckRequest(area)}}) {
    auto [rc, log] = RunDirect(server, "NOSEED.log", ControlFile(request));
    EXPECT_NE(rc, 0) << server;
    EXPECT_NE(log.find("ERROR: The model seed file '"), std::string::npos) << log;
    EXPECT_NE(log.find("\\mdlsdz.dgn', whose units the area volumes are read in, does not exist"), std::string::npos)
        << log;
  }
  EXPECT_TRUE(qm::test::ReadFile(schemaFile) == bytes);
  // The envelope server has to stop before its first model; not one envelope may be left behind.
  for (const ModelInfo& m : models_) EXPECT_FALSE(sfs::exists(m.envelope)) << m.number;
  // An area without a volume needs no units.
  const int modelArea = std::stoi(One(Schema(), "SELECT MIN(area_index_no) FROM pdtable_112"));
  auto [rc, log] = RunDirect("pdbldsrv", "ALL.blg", ControlFile(AreaEnvelopeRequest(modelArea)));
  EXPECT_EQ(rc, 0) << log;
  // Only now is the seed file written back, so the successful run just above worked without it.
  qm::test::WriteFile(seed, seedBytes);
}

// The seed file's units are needed only for an area with a volume: the project and an area without
// a volume are checked as they are with the seed file, whether it is missing or damaged.
TEST_F(PdsServers, WithoutAReadableModelSeedFileOnlyTheCheckOfAnAreaWithAVolumeFails) {
  BuildAllEnvelopes();
  const std::vector<std::string> areas =
      Rows(Schema(), "SELECT area_index_no FROM pdtable_112 WHERE interference_mode = 1 ORDER BY 1");
  ASSERT_GE(areas.size(), 2u);
  // The first area keeps its volume, and the second has its volume set to zeros below.
  const int withVolume = std::stoi(areas[0]), noVolume = std::stoi(areas[1]);
  {
    // The inner block ends the life of this connection before a server opens the same schema.
    qm::ristool::Db db(qm::LCase(Schema()));
    db.Exec("UPDATE pdtable_112 SET volume_low_x = 0, volume_low_y = 0, volume_low_z = 0, volume_high_x = 0, "
            "volume_high_y = 0, volume_high_z = 0 WHERE area_index_no = " +
            std::to_string(noVolume));
  }
  std::string noVolumeRequest = AreaCheckRequest(noVolume);
  noVolumeRequest[32] = 2;  // as the program asks for an area without a volume
  const sfs::path seed = p_->projectDirHost / "mdlsdz.dgn";
  const std::string seedBytes = qm::test::ReadFile(seed);
  struct Case {
    const char* what;
    std::string request;
    bool runs;
  };
  const Case cases[] = {{"project", qm::BuildInterferenceProjectRecord("QCHK"), true},
                        {"area without a volume", noVolumeRequest, true},
                        {"area with a volume", AreaCheckRequest(withVolume), false}};
  // The total of each check with the seed file, and the clashes it leaves.
  std::map<std::string, std::string> totals;
  // A first round with the seed file in place gives the totals that the runs without it must
  // reach. The request with a volume succeeds here, so its later failure is due to the seed file
  // alone.
  for (const Case& c : cases) {
    auto [rc, log] = RunDirect("pdchksrv", "SEED.log", ControlFile(c.request));
    ASSERT_EQ(rc, 0) << log;
    totals[c.what] = log.substr(log.rfind("Total interferences = "));
  }
  const auto clashes = Clashes(Schema());
  for (const char* seedState : {"missing", "damaged"}) {
    // In the second round the file is already gone, which sfs::remove accepts without an error.
    sfs::remove(seed);
    if (std::string(seedState) == "damaged") qm::test::WriteFile(seed, "no design file\r\n");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", seed file " + seedState);
      auto [rc, log] = RunDirect("pdchksrv", "NOSEED.log", ControlFile(c.request));
      if (c.runs) {
        EXPECT_EQ(rc, 0) << log;
        // If the line is missing, rfind gives npos and the minimum turns that into the end of the
        // log. The text is then empty and the comparison fails with the log shown, where substr
        // alone would throw.
        EXPECT_EQ(log.substr(std::min(log.size(), log.rfind("Total interferences = "))), totals[c.what]) << log;
      } else {
        EXPECT_NE(rc, 0) << log;
        EXPECT_NE(log.find("ERROR: The model seed file '"), std::string::npos) << log;
        EXPECT_NE(log.find("\\mdlsdz.dgn'"), std::string::npos) << log;
      }
      // Checked after each run, whether it succeeded or failed.
      EXPECT_EQ(Clashes(Schema()), clashes);
    }
  }
  qm::test::WriteFile(seed, seedBytes);
}

TEST_F(PdsServers, AnotherOwnersLockStopsTheCheckAndStays) {
  BuildAllEnvelopes();
  const int area = std::stoi(One(Schema(), "SELECT MIN(area_index_no) FROM pdtable_112 WHERE interference_mode = 1"));
  {
    qm::ristool::Db db(qm::LCase(Schema()));
    // The lock is written straight into the area's row, as if another owner had taken it and not
    // given it back.
    db.Exec(
        "UPDATE pdtable_112 SET area_lock_owner = 'JDOE', area_lock_status = 1, area_lock_date = 1767225600 "
        "WHERE area_index_no = " +
        std::to_string(area));
  }
  const auto clashes = Clashes(Schema());
  const long long records = Number(Schema(), "SELECT COUNT(*) FROM pdtable_133");
  auto [rc, log] = RunDirect("pdchksrv", "IF-01.ilg", ControlFile(AreaCheckRequest(area)));
  EXPECT_NE(rc, 0);
  EXPECT_NE(log.find("ERROR: The area is locked by 'JDOE'"), std::string::npos) << log;
  EXPECT_EQ(log.find("Total interferences"), std::string::npos) << log;
  // The refused job must leave the other owner's lock as it was, not clear it on its way out.
  EXPECT_EQ(One(Schema(), "SELECT area_lock_owner || '|' || area_lock_status FROM pdtable_112 WHERE area_index_no = " +
                              std::to_string(area)),
            "JDOE|1");
  EXPECT_EQ(Clashes(Schema()), clashes);
  EXPECT_EQ(Number(Schema(), "SELECT COUNT(*) FROM pdtable_133"), records);

  // Without the lock the same request checks the area, counts what it found and gives the lock back.
  {
    qm::ristool::Db db(qm::LCase(Schema()));
    db.Exec("UPDATE pdtable_112 SET area_lock_owner = NULL, area_lock_status = 0 WHERE area_index_no = " +
            std::to_string(area));
  }
  // Assigns to the names of the first run again, so the expectations below speak of the second
  // run.
  std::tie(rc, log) = RunDirect("pdchksrv", "IF-01.ilg", ControlFile(AreaCheckRequest(area)));
  EXPECT_EQ(rc, 0) << log;
  EXPECT_NE(log.find("Total interferences = "), std::string::npos) << log;
  EXPECT_EQ(Clashes(Schema()), clashes);
  EXPECT_EQ(One(Schema(), "SELECT area_lock_status FROM pdtable_112 WHERE area_index_no = " + std::to_string(area)),
            "0");
  // Counts only completions later than the bound. One row after the successful run also means that
  // the refused run added none.
  EXPECT_EQ(Number(Schema(), "SELECT COUNT(*) FROM pdtable_131 WHERE area_index_no = " + std::to_string(area) +
                                 " AND completion_date > 1767225600 + 86400"),
            1);
}

TEST_F(PdsServers, KnobsAddAnErrorLineOrHangWithAnAgedLog) {
  const sfs::path knobs = qm::site::Root() / "pds" / "pdsservers.ini";
  sfs::create_directories(knobs.parent_path());
  // The knobs are found by server section and log name, so each affects only the job started with
  // that log: E1.blg gets the error line and H1.blg hangs.
  qm::test::WriteFile(knobs, "[pdbldsrv]\nE1.blg.Error=forced by the test\nH1.blg.HangAge=30\n");
  const ModelInfo& model = models_[0];
  auto [rc, log] = RunDirect("pdbldsrv", "E1.blg", ControlFile(ModelRequest(model)));
  // The forced error shows in the exit code and the log only.
  EXPECT_EQ(rc, 1);
  EXPECT_NE(log.find("ERROR: forced by the test"), std::string::npos) << log;
  EXPECT_TRUE(sfs::exists(model.envelope));  // the work was done all the same

  // A hanging job whose log looks 30 minutes old is killed by the job class's time-out.
  auto job = Submit("pdbldsrv", "H1.blg", ControlFile(ModelRequest(model)));
  // The time-out arrives as an exception with number 2. Reaching the line after the wait means the
  // job was not stopped, which ADD_FAILURE reports.
  try {
    int32_t minutes = 1;
    job->WaitForJob(minutes);
    ADD_FAILURE() << "no time-out";
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 2) << e.Description();
  }
}

TEST_F(PdsServers, AKilledCheckWritesNothingAndLeavesItsLockWhichItsNextRunTakesOver) {
  BuildAllEnvelopes();
  const sfs::path knobs = qm::site::Root() / "pds" / "pdsservers.ini";
  sfs::create_directories(knobs.parent_path());
  // Its final write waits for a file that never comes.
  const sfs::path never = qm::test::MakeScratchDir("gate") / "never";
  // The knob is tied to SLOW.ilg. The run at the end of the test uses QCHK.ilg and is therefore
  // not held up by it.
  qm::test::WriteFile(knobs, "[pdchksrv]\nSLOW.ilg.WriteAfter=" + never.string() + "\n");
  const auto clashes = Clashes(Schema());
  const long long records = Number(Schema(), "SELECT COUNT(*) FROM pdtable_133");
  const long long checks = Number(Schema(), "SELECT COUNT(*) FROM pdtable_131");

  const sfs::path temp = qm::test::MakeScratchDir("killed");
  qm::process::Pid pid = 0;
  {
    // The variables matter only while the process is started, since the child then has its own
    // copy. The block puts the old values back for the rest of the test.
    qm::test::ScopedEnv no("PROJ_NO", p_->projectNo);
    qm::test::ScopedEnv t("TEMP", qm::fs::ToWindowsPath(temp));
    qm::process::StartInfo info;
    info.program = qm::test::BinDir() / "pdchksrv";
    info.args = {"SLOW.ilg", ControlFile(qm::BuildInterferenceProjectRecord("QCHK")), computer_};
    info.stdio = {qm::process::kNullDevice, qm::process::kNullDevice, qm::process::kNullDevice};
    // Start returns at once, unlike RunDirect, so the test can act while the checker is still at
    // work.
    pid = qm::process::Start(info);
  }
  // Killed while it works, once it holds the lock.
  ASSERT_TRUE(queuetest::WaitUntil(
      [&] { return One(Schema(), "SELECT lock_status FROM pdtable_102 WHERE type_of_rdb_data = 99") == "1"; }));
  // Signal 9 cannot be caught, so the checker gets no chance to clean up or give back its lock.
  ASSERT_TRUE(qm::process::Kill(pid, 9));
  // Waits until the process has really ended before the schema is read; nothing can be written
  // after this point.
  qm::process::Wait(pid);
  // The lock was committed before the final write and therefore outlives the process, while the
  // clashes, records and completions below are as they were.
  EXPECT_EQ(One(Schema(), "SELECT lock_owner || '|' || lock_status FROM pdtable_102 WHERE type_of_rdb_data = 99"),
            "PDCHKSRV|1");
  EXPECT_EQ(Clashes(Schema()), clashes);
  EXPECT_EQ(Number(Schema(), "SELECT COUNT(*) FROM pdtable_133"), records);
  EXPECT_EQ(Number(Schema(), "SELECT COUNT(*) FROM pdtable_131"), checks);

  // The left lock carries the checker's own owner name, and the next run must take it over instead
  // of stopping at it as it would at another owner's.
  auto [rc, log] = RunDirect("pdchksrv", "QCHK.ilg", ControlFile(qm::BuildInterferenceProjectRecord("QCHK")));
  EXPECT_EQ(rc, 0) << log;
  EXPECT_NE(log.find("Total interferences = "), std::string::npos) << log;
  EXPECT_EQ(One(Schema(), "SELECT lock_status FROM pdtable_102 WHERE type_of_rdb_data = 99"), "0");
}

TEST_F(PdsServers, AJobWaitsForTheSchemasWriteLockNoLongerThanTheJobTimeOut) {
  BuildAllEnvelopes();
  // The job time-out as the check run hands it to its jobs: 2 minutes, their length a knob.
  const sfs::path knobs = qm::site::Root() / "pds" / "pdsservers.ini";
  sfs::create_directories(knobs.parent_path());
  qm::test::ScopedEnv timeOut(qm::process::kJobTimeOutVariable, "2");
  // Start-up and the reads before the wait, on a busy machine.
  constexpr int kStartMs = 3000;
  const int area = std::stoi(One(Schema(), "SELECT MIN(area_index_no) FROM pdtable_112 WHERE interference_mode = 1"));
  const std::string schema = qm::LCase(Schema());
  // The lock is held by this test process itself, so its own id is the one the log has to name.
  const std::string heldBy = ", held by process " + std::to_string(qm::process::OwnPid());
  struct Case {
    const char* what;
    std::string control;
    int minuteMs;
    int holdMs;  // how long the other writer holds the lock
  };
  // The limit is two of the shortened minutes. With 750 ms it is 1500 ms, far below the 15000 ms
  // the lock is held, so the job gives up; with 3000 ms it is 6000 ms, and the lock is free after
  // 2000.
  const Case cases[] = {
      {"an area job, the lock held past the time-out", ControlFile(AreaCheckRequest(area)), 750, 15000},
      {"the project job, the lock held past the time-out", ControlFile(qm::BuildInterferenceProjectRecord("QCHK")), 750,
       15000},
      {"an area job, the lock let go within the time-out", ControlFile(AreaCheckRequest(area)), 3000, 2000},
  };
  // Puts the owner and status of all areas and of the project into one text, so a single
  // comparison shows whether a job left any lock behind.
  const std::string locks =
      "SELECT (SELECT GROUP_CONCAT(COALESCE(area_lock_owner, '') || ':' || area_lock_status) FROM pdtable_112) || '/' "
      "|| (SELECT COALESCE(lock_owner, '') || ':' || lock_status FROM pdtable_102 WHERE type_of_rdb_data = 99)";
  const std::string unlocked = One(Schema(), locks);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto clashes = Clashes(Schema());
    const auto counts = Rows(Schema(),
                             "SELECT (SELECT COUNT(*) FROM pdtable_131), (SELECT COUNT(*) FROM pdtable_133), "
                             "(SELECT COUNT(*) FROM pdtable_134)");
    qm::test::WriteFile(knobs, "[pdchksrv]\nMinuteMs=" + std::to_string(c.minuteMs) + "\n");
    const int limitMs = 2 * c.minuteMs;
    std::pair<int, std::string> result;
    long long elapsedMs = 0;
    {
      // The writer lives only inside this block. It has to be gone before the checks below, which
      // expect the write lock to be free.
      qm::test::SchemaWriter writer(Schema(), std::chrono::milliseconds(c.holdMs));
      ASSERT_TRUE(writer.Held());
      const auto start = std::chrono::steady_clock::now();
      result = RunDirect("pdchksrv", "LOCKED.ilg", c.control);
      // Taken before the block ends, so the time for letting the writer go is not counted as the
      // job's.
      elapsedMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }
    const auto& [rc, log] = result;
    EXPECT_EQ(One(Schema(), locks), unlocked);
    EXPECT_TRUE(qm::test::SchemaWriteLockIsFree(Schema()));
    // Splits the cases: where the lock is let go within the limit the job must succeed, and the
    // checks for giving up are skipped.
    if (c.holdMs < limitMs) {
      EXPECT_EQ(rc, 0) << log;
      EXPECT_NE(log.find("Total interferences = "), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(rc, 1) << log;
    const size_t waiting = log.find("Waiting for the lock of the schema " + schema + heldBy + " (");
    EXPECT_NE(waiting, std::string::npos) << log;
    // The search starts at the waiting line, so the time-out text must follow it and not merely
    // occur somewhere in the log.
    EXPECT_NE(log.find(" (job time-out 2 minutes) ...\n", waiting), std::string::npos) << log;
    EXPECT_NE(
        log.find("ERROR: The schema " + schema + " stayed locked longer than the job time-out of 2 minutes" + heldBy),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("Total interferences"), std::string::npos) << log;
    EXPECT_GE(elapsedMs, limitMs);
    // The job may overrun its limit by one poll interval and the allowance for starting up: 1500
    // ms plus kLockPollMs plus 3000 ms.
    EXPECT_LT(elapsedMs, limitMs + qm::pdsserver::kLockPollMs + kStartMs);
    EXPECT_EQ(Clashes(Schema()), clashes);
    EXPECT_EQ(Rows(Schema(),
                   "SELECT (SELECT COUNT(*) FROM pdtable_131), (SELECT COUNT(*) FROM pdtable_133), "
                   "(SELECT COUNT(*) FROM pdtable_134)"),
              counts);
  }
}

namespace {

// The clash tables without the numbers a check hands out: each clash by its status, models, areas
// and components (its id where it is older than newFrom), each record by its clash and sequence,
// each component row and the checks per area. Sorted, so that jobs that ran in another order compare.
std::vector<std::string> RowsWithoutNewNumbers(const std::string& schema, long long newFrom) {
  // Ids from newFrom on are shown as 0, so two runs that gave the same new clashes different ids
  // compare equal. With newFrom 61, clash 60 keeps its number, while 61 and 62 both become 0.
  const std::string clash =
      "CASE WHEN c.unique_clash_id < " + std::to_string(newFrom) +
      " THEN c.unique_clash_id ELSE 0 END, c.if_approval_status, c.recent_clash_type, c.model_index_no_a, "
      "c.model_index_no_b, c.area_index_no, c.area_index_no_b, a.comp_table_number, a.comp_row_number, "
      "a.model_index_no, b.comp_table_number, b.comp_row_number, b.model_index_no";
  // Components are replaced by their table, row and model, since their ids depend on the order of
  // the jobs too. The left joins keep a clash in the list even if a component row is missing.
  const std::string joins =
      " LEFT JOIN pdtable_134 a ON a.unique_comp_id = c.comp_a_unique_id LEFT JOIN pdtable_134 b ON "
      "b.unique_comp_id = c.comp_b_unique_id";
  std::vector<std::string> out;
  // Each query begins with a word of its own, so rows of different tables stay apart after they
  // are sorted into one list.
  for (const std::string& sql :
       {"SELECT 'clash', " + clash + " FROM pdtable_132 c" + joins,
        "SELECT 'record', " + clash +
            ", r.unique_sequence_no, r.comp_a_range_x_lo, r.comp_a_range_z_hi, r.comp_b_range_x_lo, "
            "r.comp_b_range_z_hi FROM pdtable_133 r JOIN pdtable_132 c ON c.unique_clash_id = r.unique_clash_id" +
            joins,
        std::string("SELECT 'component', comp_table_number, comp_row_number, model_index_no, primary_descript FROM "
                    "pdtable_134"),
        std::string("SELECT 'checks', area_index_no, COUNT(*) FROM pdtable_131 GROUP BY area_index_no")})
    for (std::string& row : Rows(schema, sql)) out.push_back(std::move(row));
  std::sort(out.begin(), out.end());
  return out;
}

// The numbers each clash table hands out, sorted.
std::vector<std::string> HandedOutNumbers(const std::string& schema) {
  // Goes with RowsWithoutNewNumbers, which hides which job got which number. This list shows that
  // the same set of numbers was given out, without gaps or repeats compared with the other run.
  std::vector<std::string> out;
  for (const char* sql : {"SELECT 'clash', unique_clash_id FROM pdtable_132",
                          "SELECT 'record', system_unique_no "
                          "FROM pdtable_133",
                          "SELECT 'component', unique_comp_id FROM pdtable_134"})
    for (std::string& row : Rows(schema, sql)) out.push_back(std::move(row));
  std::sort(out.begin(), out.end());
  return out;
}

// A checker started directly (TEMP a folder of its own), not waited for.
struct StartedJob {
  qm::process::Pid pid = 0;
  sfs::path log;
};
StartedJob StartChecker(const std::string& projectNo, const std::string& logName, const std::string& controlFile) {
  const sfs::path temp = qm::test::MakeScratchDir("chkjob");
  // These settings end with the function, after the child has taken its copy. Other variables the
  // caller has set around the call, such as the job time-out, reach the checker in the same way.
  qm::test::ScopedEnv no("PROJ_NO", projectNo);
  qm::test::ScopedEnv t("TEMP", qm::fs::ToWindowsPath(temp));
  qm::process::StartInfo info;
  info.program = qm::test::BinDir() / "pdchksrv";
  info.args = {logName, controlFile, "WS01"};
  info.stdio = {qm::process::kNullDevice, qm::process::kNullDevice, qm::process::kNullDevice};
  // Each job gets a working folder of its own, so two checkers running together do not share files
  // there.
  info.workDir = temp;
  return {qm::process::Start(info), temp / logName};
}
// A log that is not there yet counts as not having the text, so this can be polled from the moment
// a job is started.
bool LogHas(const sfs::path& log, const std::string& text) {
  std::error_code ec;
  return sfs::exists(log, ec) && qm::test::ReadFile(log).find(text) != std::string::npos;
}

}  // namespace

TEST_F(PdsServers, AWriterThatNeverLetsGoEndsTheJobWithinTwiceTheTimeOutNamingTheMarkerItLeftHeld) {
  BuildAllEnvelopes();
  // A job time-out of 2 minutes of 750 ms; the job holds off its final write until the writer has
  // come in after it took the project marker.
  const sfs::path knobs = qm::site::Root() / "pds" / "pdsservers.ini";
  sfs::create_directories(knobs.parent_path());
  const sfs::path go = qm::test::MakeScratchDir("gate") / "go";
  qm::test::WriteFile(knobs, "[pdchksrv]\nMinuteMs=750\nHELD.ilg.WriteAfter=" + go.string() + "\n");
  qm::test::ScopedEnv timeOut(qm::process::kJobTimeOutVariable, "2");
  constexpr int kLimitMs = 2 * 750;
  const std::string marker = "SELECT lock_owner || '|' || lock_status FROM pdtable_102 WHERE type_of_rdb_data = 99";
  const auto clashes = Clashes(Schema());
  const std::string counts =
      "SELECT (SELECT COUNT(*) FROM pdtable_131), (SELECT COUNT(*) FROM pdtable_133), (SELECT COUNT(*) FROM "
      "pdtable_134)";
  const auto before = Rows(Schema(), counts);
  const StartedJob job =
      StartChecker(p_->projectNo, "HELD.ilg", ControlFile(qm::BuildInterferenceProjectRecord(p_->projectNo)));
  // The marker must be taken and committed before the writer comes in; otherwise the job would
  // already wait at its start and never reach its final write.
  ASSERT_TRUE(queuetest::WaitUntil([&] { return One(Schema(), marker) == "PDCHKSRV|1"; }));
  std::string log;
  int rc = 0;
  {
    // Five minutes is far longer than the job may take, so the lock is not let go while the job
    // runs.
    qm::test::SchemaWriter writer(Schema(), std::chrono::minutes(5));
    ASSERT_TRUE(writer.Held());
    // Written only once the writer holds the lock, so the job's final write is sure to meet it.
    qm::test::WriteFile(go, "");
    const auto start = std::chrono::steady_clock::now();
    rc = qm::process::Wait(job.pid);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    log = qm::test::ReadFile(job.log);
    // The two waits and a slow machine's room.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2 * kLimitMs));
    // The job waits its full limit twice, once for the final write and once to give back the
    // marker: 2 * 1500 = 3000 ms at least. The upper bound adds 8000 ms, far below the writer's
    // five minutes.
    EXPECT_LT(elapsed, std::chrono::milliseconds(2 * kLimitMs + 8000)) << log;
  }
  EXPECT_EQ(rc, 1) << log;
  const std::string schema = qm::LCase(Schema());
  const std::string gaveUp = "The schema " + schema + " stayed locked longer than the job time-out of 2 minutes";
  const size_t giveBack = log.find(" to give back the project marker (job time-out 2 minutes) ...\n");
  ASSERT_NE(giveBack, std::string::npos) << log;
  // Finds the start of the line that contains the hit. If no line end stands before it, rfind
  // gives npos and adding 1 wraps to 0, the start of the log.
  const size_t line = log.rfind('\n', giveBack) + 1;
  EXPECT_EQ(log.substr(line, giveBack - line)
                .rfind("Waiting for the lock of the schema " + schema + ", held by process " +
                           std::to_string(qm::process::OwnPid()),
                       0),
            0u)
      << log;
  // The next searches begin here, so the outcome, the reason the marker stayed and the advice must
  // all come after the start of the error.
  const size_t error = log.find("ERROR: " + gaveUp);
  ASSERT_NE(error, std::string::npos) << log;
  EXPECT_NE(log.find("; nothing was written. The project marker stays locked by 'PDCHKSRV', since giving it back "
                     "failed: " +
                         gaveUp,
                     error),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Checks of the project stop at that lock until it is cleared: start the check from its window "
                     "and answer Yes when it asks whether to overwrite the lock\n",
                     error),
            std::string::npos)
      << log;
  // The failure to give back the marker is told within the first error, not as a second one.
  EXPECT_EQ(log.find("ERROR: ", error + 1), std::string::npos) << "one ERROR line: " << log;
  // Nobody could clear the marker, so it is still there, as the log says; the data below is
  // untouched.
  EXPECT_EQ(One(Schema(), marker), "PDCHKSRV|1");
  EXPECT_EQ(Clashes(Schema()), clashes);
  EXPECT_EQ(Rows(Schema(), counts), before);
}

TEST_F(PdsServers, AJobThatFailedGivesBackOnlyItsOwnMarkerNotTheOneASecondJobTookOverMeanwhile) {
  BuildAllEnvelopes();
  // Job A (a job time-out of 1 minute of 600 ms) gives up on a writer and waits to give its marker
  // back; job B waits for the same writer to take the marker over. The writer lets go while A pauses
  // after its waiting line (600 ms after each line), so B takes the marker first; B then holds off
  // its final write until the test lets it go.
  const sfs::path knobs = qm::site::Root() / "pds" / "pdsservers.ini";
  sfs::create_directories(knobs.parent_path());
  const sfs::path writeB = qm::test::MakeScratchDir("gate") / "write";
  qm::test::WriteFile(knobs,
                      "[pdchksrv]\nMinuteMs=600\nJOBA.ilg.DelayMs=600\nJOBB.ilg.WriteAfter=" + writeB.string() + "\n");
  // The lock date is part of the text because both jobs use the same owner name, and only the date
  // tells A's marker from B's.
  const std::string marker =
      "SELECT COALESCE(lock_owner, '') || '|' || lock_status || '|' || lock_date FROM pdtable_102 WHERE "
      "type_of_rdb_data = 99";
  const std::string control = ControlFile(qm::BuildInterferenceProjectRecord(p_->projectNo));
  // The time-out applies only while the job is being started, so A and B can have different ones.
  const auto start = [&](const std::string& logName, const char* timeOut) {
    qm::test::ScopedEnv t(qm::process::kJobTimeOutVariable, timeOut);
    return StartChecker(p_->projectNo, logName, control);
  };
  const StartedJob a = start("JOBA.ilg", "1");
  // Keeps the marker as A wrote it, for comparison with the one found after A has ended.
  std::string markerOfA;
  ASSERT_TRUE(queuetest::WaitUntil([&] {
    markerOfA = One(Schema(), marker);
    return markerOfA.rfind("PDCHKSRV|1|", 0) == 0;
  }));
  // Held in an optional so that reset() can let the lock go at a chosen moment in the middle of
  // the test.
  std::optional<qm::test::SchemaWriter> writer(std::in_place, Schema(), std::chrono::minutes(1));
  ASSERT_TRUE(writer->Held());
  const long long bStarted = std::time(nullptr);
  const StartedJob b = start("JOBB.ilg", "0");
  // Both jobs must be waiting at the same writer before it lets go: B to take the marker and A to
  // give its own back.
  ASSERT_TRUE(queuetest::WaitUntil([&] {
    return LogHas(b.log, "Waiting for the lock") && LogHas(a.log, "to give back the project marker");
  })) << qm::test::ReadFile(a.log)
      << qm::test::ReadFile(b.log);
  writer.reset();
  EXPECT_EQ(qm::process::Wait(a.pid), 1) << qm::test::ReadFile(a.log);
  const std::string markerOfB = One(Schema(), marker);
  // A has ended by now. Had it given back the marker without looking whose it was, the status
  // would be 0 here.
  ASSERT_EQ(markerOfB.rfind("PDCHKSRV|1|", 0), 0u) << markerOfB << "\n"
                                                   << qm::test::ReadFile(a.log) << qm::test::ReadFile(b.log);
  EXPECT_NE(markerOfB, markerOfA);
  // "PDCHKSRV|1|" is 11 characters long, so the rest is the lock date. It is no earlier than B's
  // start, which makes the marker B's.
  EXPECT_GE(std::stoll(markerOfB.substr(11)), bStarted);
  qm::test::WriteFile(writeB, "");
  EXPECT_EQ(qm::process::Wait(b.pid), 0) << qm::test::ReadFile(b.log);
  // B gives its marker back in the normal way: no owner, status 0, date 0.
  EXPECT_EQ(One(Schema(), marker), "|0|0");
}

TEST_F(PdsServers, TwoAreaJobsThatReadBeforeEitherWritesGiveTheRowsOfTheSameJobsOneAfterTheOther) {
  // A new pair in each of two areas: a free element moved onto a clash of the area alone.
  const auto areas = Rows(Schema(), "SELECT area_index_no FROM pdtable_112 WHERE interference_mode = 1 ORDER BY 1");
  ASSERT_GE(areas.size(), 2u);
  const auto live = qm::test::LiveClashes(Schema());
  for (int i = 0; i < 2; ++i) {
    // Both area columns name the same area, so the clash belongs to this area alone and the job
    // for the other area is not expected to find the new pair.
    const std::string id = One(Schema(),
                               "SELECT MIN(unique_clash_id) FROM pdtable_132 WHERE if_approval_status <> 99 "
                               "AND area_index_no = " +
                                   areas[i] + " AND area_index_no_b = " + areas[i]);
    ASSERT_FALSE(id.empty()) << areas[i];
    const auto clash = std::find_if(live.begin(), live.end(), [&](const auto& c) { return c.id == std::stoll(id); });
    ASSERT_NE(clash, live.end());
    ASSERT_NE(qm::test::MoveFreeElementOnto(models_, clash->a, i).first, 0);
  }
  BuildAllEnvelopes();
  // Ids from here on are new. It is fixed before the first job, so it serves for both ways of
  // running them.
  const long long newFrom = Number(Schema(), "SELECT MAX(unique_clash_id) FROM pdtable_132") + 1;
  const std::string controlA = ControlFile(AreaCheckRequest(std::stoi(areas[0])));
  const std::string controlB = ControlFile(AreaCheckRequest(std::stoi(areas[1])));
  const sfs::path schemaFile = qm::ristool::SchemasDir() / (qm::LCase(Schema()) + ".db");
  // The state both ways must start from. It is taken after the envelopes are built and written
  // back once the serial run has been recorded.
  const std::string unchecked = qm::test::ReadFile(schemaFile);

  // One after the other.
  for (const std::string& control : {controlA, controlB}) {
    auto [rc, log] = RunDirect("pdchksrv", "SERIAL.ilg", control);
    ASSERT_EQ(rc, 0) << log;
    // The leading line end keeps "11 new clashes" from passing as "1 new clashes".
    EXPECT_NE(log.find("\n1 new clashes"), std::string::npos) << log;
  }
  const auto serialRows = RowsWithoutNewNumbers(Schema(), newFrom);
  const auto serialNumbers = HandedOutNumbers(Schema());
  // Undoes the serial run by putting the whole database file back.
  qm::test::WriteFile(schemaFile, unchecked);

  // At once: each job waits before its final write until a go file exists, so the first keeps its
  // area lock however late the second starts. Once both hold their area locks, another connection
  // takes the write lock, lets them go and keeps it until both wait for it: neither writes before
  // the other has found its pairs.
  const sfs::path knobs = qm::site::Root() / "pds" / "pdsservers.ini";
  sfs::create_directories(knobs.parent_path());
  const sfs::path go = qm::test::MakeScratchDir("gate") / "go";
  qm::test::WriteFile(knobs,
                      "[pdchksrv]\nJOBA.ilg.WriteAfter=" + go.string() + "\nJOBB.ilg.WriteAfter=" + go.string() + "\n");
  // Neither job is waited for here; both have to be running before the lock is played out.
  StartedJob a = StartChecker(p_->projectNo, "JOBA.ilg", controlA);
  StartedJob b = StartChecker(p_->projectNo, "JOBB.ilg", controlB);
  const std::string locked =
      "SELECT COUNT(*) FROM pdtable_112 WHERE area_lock_owner = 'PDCHKSRV' AND "
      "area_lock_status = 1";
  ASSERT_TRUE(queuetest::WaitUntil([&] { return One(Schema(), locked) == "2"; }, std::chrono::minutes(5)));
  {
    qm::ristool::Db writer(qm::LCase(Schema()));
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything. The rollback
    // later lets it go and leaves no trace in the tables.
    writer.Exec("BEGIN IMMEDIATE");
    qm::test::WriteFile(go, "");
    const std::string found = "overlapping pairs found", waits = "Waiting for the lock of the schema";
    // For each log the waiting line must come after the line about the pairs found. Both jobs have
    // then done their reading and stand before the final write.
    ASSERT_TRUE(queuetest::WaitUntil(
        [&] { return qm::test::LogSaysAfter(a.log, found, waits) && qm::test::LogSaysAfter(b.log, found, waits); },
        std::chrono::minutes(5)));
    writer.Exec("ROLLBACK");
  }
  EXPECT_EQ(qm::process::Wait(a.pid), 0) << qm::test::ReadFile(a.log);
  EXPECT_EQ(qm::process::Wait(b.pid), 0) << qm::test::ReadFile(b.log);
  for (const sfs::path& log : {a.log, b.log}) {
    EXPECT_TRUE(LogHas(log, "\n1 new clashes")) << qm::test::ReadFile(log);
    EXPECT_TRUE(LogHas(log, "Total interferences = ")) << qm::test::ReadFile(log);
  }
  // The difference between all rows and distinct ids is 0 only if no number was given out twice.
  for (const char* unique : {"SELECT COUNT(*) - COUNT(DISTINCT unique_clash_id) FROM pdtable_132",
                             "SELECT COUNT(*) - COUNT(DISTINCT system_unique_no) FROM pdtable_133",
                             "SELECT COUNT(*) - COUNT(DISTINCT unique_comp_id) FROM pdtable_134"})
    EXPECT_EQ(One(Schema(), unique), "0") << unique;
  // The jobs may get their numbers in either order, but together they use the same ones as the
  // serial run.
  EXPECT_EQ(HandedOutNumbers(Schema()), serialNumbers);
  // Everything apart from the new numbers has to match the serial run row for row.
  EXPECT_EQ(RowsWithoutNewNumbers(Schema(), newFrom), serialRows);
  EXPECT_EQ(One(Schema(), "SELECT COUNT(*) FROM pdtable_112 WHERE area_lock_status = 1"), "0");
}

TEST_F(PdsServers, ANewClashKeepsItsIdAndApprovalWhateverLinkageItsComponentCarries) {
  // Free elements moved onto live clashes, each with a linkage of its case (l3 -1: 0; else the
  // partition of the element's model plus l3, times 8).
  struct Case {
    const char* what;
    int64_t l0, table, row;
    int l3;
  };
  const Case cases[] = {
      {"a table outside the mapped set", 0, 50, 1234, -1},
      {"table 21 with another first number", 7, 21, 99, -1},
      {"a piping row of another partition than its model's", 0, 3, 123, 1},
      {"a piping row of its model's partition", 0, 3, 449999, 0},
  };
  const auto live = qm::test::LiveClashes(Schema());
  // The fixed positions used below are 5, 13, 21 and 29.
  ASSERT_GT(live.size(), 30u);
  int moved = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Case i passes over i suitable elements before it takes one, counted across the models.
    // Elements moved for earlier cases no longer qualify, since their new table or row falls
    // outside the condition.
    int skip = static_cast<int>(i);
    bool done = false;
    for (const ModelInfo& m : models_) {
      qm::dgn::DesignFile f = qm::dgn::Read(m.file);
      for (auto& e : f.elements)
        if (!done && e.linkage.size() == 4 && e.linkage[1] == 3 && e.linkage[2] >= 450000 && skip-- <= 0) {
          const int partition = std::stoi(
              One(Schema(), "SELECT partition_no FROM pdtable_113 WHERE model_index_no = " + std::to_string(m.index)));
          // Steps of 8 give each case a live clash of its own to be moved onto.
          const auto& box = live[5 + 8 * i].a;
          // The box starts at the low corner of the clash's element and is 1000 units wide in x,
          // with the full extent in y and z, so the two overlap.
          e.range = {box[0], box[1], box[2], box[0] + 1000, box[4], box[5]};
          // The last number wraps at 4 before it is multiplied by 8: partition 2 gives 16 with l3
          // 0 and 24 with l3 1, while partition 3 with l3 1 gives 0.
          e.linkage = {c.l0, c.table, c.row, c.l3 < 0 ? 0 : (partition + c.l3) % 4 * 8};
          qm::dgn::Write(m.file, f);
          done = true;
          ++moved;
        }
      if (done) break;
    }
  }
  // Every case must have found its element, or the counts at the end would not mean what they
  // should.
  ASSERT_EQ(moved, static_cast<int>(std::size(cases)));
  BuildAllEnvelopes();
  const long long newFrom = Number(Schema(), "SELECT MAX(unique_clash_id) FROM pdtable_132") + 1;
  const std::string control = ControlFile(qm::BuildInterferenceProjectRecord("QCHK"));
  auto [rc, log] = RunDirect("pdchksrv", "QCHK.ilg", control);
  ASSERT_EQ(rc, 0) << log;
  // Each case's clash is approved; checks after it find it again, its approval kept.
  ASSERT_GE(Number(Schema(), "SELECT COUNT(*) FROM pdtable_132 WHERE unique_clash_id >= " + std::to_string(newFrom)),
            static_cast<long long>(std::size(cases)));
  // The connection is a temporary object and is gone at the end of the statement, before the next
  // check opens the schema.
  qm::ristool::Db(qm::LCase(Schema()))
      .Exec("UPDATE pdtable_132 SET if_approval_status = 2 WHERE unique_clash_id >= " + std::to_string(newFrom));
  const auto approved = Clashes(Schema());
  // Run twice, so that a component which is entered anew on each check, and with it a new clash,
  // would show.
  for (int run = 0; run < 2; ++run) {
    std::tie(rc, log) = RunDirect("pdchksrv", "QCHK.ilg", control);
    ASSERT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("\n0 new clashes, "), std::string::npos) << log;
    EXPECT_NE(log.find(" 0 no longer found"), std::string::npos) << log;
  }
  const auto after = Clashes(Schema());
  // Same ids, same status 2: the checker recognised each clash by the component rows it had stored
  // itself.
  EXPECT_EQ(after, approved);
  // The component rows: a mapped linkage keeps its table and row, any other is table 0, row 0.
  const auto rows = Rows(Schema(),
                         "SELECT comp_table_number, comp_row_number FROM pdtable_134 WHERE unique_comp_id > "
                         "(SELECT MAX(unique_comp_id) - " +
                             std::to_string(std::size(cases)) + " FROM pdtable_134) ORDER BY unique_comp_id");
  // The query takes the last four component ids, which are those of the moved elements. Only the
  // row in its model's own partition keeps its table 3; the other cases become "0|0".
  ASSERT_EQ(rows.size(), std::size(cases));
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "0|0"), 3) << ::testing::PrintToString(rows);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& r) { return r.rfind("3|", 0) == 0; }), 1)
      << ::testing::PrintToString(rows);
}

TEST_F(PdsServers, ADamagedEnvelopeIsLeftOutWithAWarningAndItsModelsClashesKept) {
  BuildAllEnvelopes();
  const qm::test::DemoClash clash = qm::test::LiveClashes(Schema()).front();
  const auto model =
      std::find_if(models_.begin(), models_.end(), [&](const ModelInfo& m) { return m.index == clash.modelA; });
  ASSERT_NE(model, models_.end());
  // The text before any damage; each case starts again from this copy.
  const std::string envelope = qm::test::ReadFile(model->envelope);
  // unitAt points at the "u" of "uor=", just past the line end that was searched for. The value
  // itself starts four characters later.
  const size_t unitAt = envelope.find("\nuor=") + 1, unitEnd = envelope.find('\n', unitAt);
  // The elements begin on the line after the unit, and the first range number ends at the first
  // blank.
  const size_t firstElement = unitEnd + 1, firstNumberEnd = envelope.find(' ', firstElement);
  ASSERT_NE(firstNumberEnd, std::string::npos) << envelope;
  const auto before = Clashes(Schema());
  struct Case {
    std::string unit, firstNumber, says;
  };
  // The units are texts that either parse to something unusable or are not positive. The range
  // numbers lie outside 32 bits, one of them just below the smallest value, -2147483648.
  const Case cases[] = {
      {"nan", "", "line 3: the unit 'nan' is no positive number"},
      {"inf", "", "line 3: the unit 'inf' is no positive number"},
      {"0", "", "line 3: the unit '0' is no positive number"},
      {"-1000", "", "line 3: the unit '-1000' is no positive number"},
      {"", "99999999999", "line 4: the range number 99999999999 is out of range"},
      {"", "-2147483649", "line 4: the range number -2147483649 is out of range"},
  };
  for (const Case& c : cases) {
    std::string damaged = envelope;
    // The range number stands further back in the text than the unit, so it is replaced first and
    // the offsets of the unit stay valid.
    if (!c.firstNumber.empty()) damaged.replace(firstElement, firstNumberEnd - firstElement, c.firstNumber);
    if (!c.unit.empty()) damaged.replace(unitAt + 4, unitEnd - unitAt - 4, c.unit);
    qm::test::WriteFile(model->envelope, damaged);
    auto [rc, log] = RunDirect("pdchksrv", "QCHK.ilg", ControlFile(qm::BuildInterferenceProjectRecord("QCHK")));
    // A damaged envelope does not fail the job; the model is left out and the other models are
    // checked.
    EXPECT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("Warning: the envelope "), std::string::npos) << c.says << "\n" << log;
    EXPECT_NE(log.find(model->envelope.filename().string() + " of model " + model->number + " cannot be read (" +
                       c.says + "); model left out"),
              std::string::npos)
        << c.says << "\n"
        << log;
    EXPECT_NE(log.find("Models left out = 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 0 no longer found"), std::string::npos) << c.says << "\n" << log;
    // As with a missing envelope, the clashes of the model that was left out keep their status.
    EXPECT_EQ(Clashes(Schema()), before) << c.says;
  }
}
