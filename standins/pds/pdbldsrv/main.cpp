// The envelope builder of the PDS batch server: builds the envelope of one model, or of every model
// of an area, from the design files, as the job's control file asks.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/runtime/Text.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/pds/server/Server.h"

namespace ps = qm::pdsserver;

namespace {

constexpr size_t kRecordBytes = 1528;

struct Request {
  bool isArea = false;
  int discipline = 0, area = 0;
  std::string areaName, project, model, computer;
};

std::string Field(const std::string& bytes, size_t offset, size_t length) {
  std::string s = bytes.substr(offset, length);
  s.erase(s.find_last_not_of('\0') + 1);
  return qm::Cp1252ToUtf8(s);
}

// Read with code of its own, not the writer's, so that each checks the other.
Request ReadRequest(const std::string& bytes, const std::string& projectNo) {
  if (bytes.size() != kRecordBytes)
    throw ps::JobError("The control file holds " + std::to_string(bytes.size()) + " bytes, not " +
                       std::to_string(kRecordBytes));
  Request r;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (byte(32) != 4 && byte(32) != 7) throw ps::JobError("Unknown request kind " + std::to_string(byte(32)));
  r.isArea = byte(32) == 7;
  r.discipline = byte(38);
  r.area = byte(40) | byte(41) << 8;
  r.areaName = Field(bytes, 88, 21);
  r.project = Field(bytes, 109, 53);
  r.model = Field(bytes, 162, 10);
  r.computer = Field(bytes, 1448, 40);
  if (r.project != projectNo)
    throw ps::JobError("The request is for project '" + r.project + "', not for '" + projectNo + "'");
  if (!r.isArea && r.model.empty()) throw ps::JobError("The model request names no model");
  return r;
}

// A model's envelope, made from its design file.
struct Prepared {
  bool missing = false;  // no design file
  bool meets = false;    // an element meets the volume (always without one)
  size_t elements = 0;
  std::string envelope;
  std::exception_ptr error;
};

// `bytes` holds the design file meanwhile.
void Prepare(const ps::Model& m, const ps::Volume& volume, Prepared& out, std::string& bytes) {
  out.envelope.clear();
  std::error_code ec;
  out.envelope.reserve(static_cast<size_t>(std::filesystem::file_size(m.host, ec)));  // about its length
  out.elements = 0;
  out.meets = volume.IsEmpty();
  double uor = 1;
  qm::dgn::ReadEach(
      m.host,
      [&](const qm::dgn::DesignFile& header, const qm::dgn::ElementLine& line) {
        if (out.elements++ == 0) {
          uor = double(header.SubPerMast()) * header.UorPerSub();
          if (!(uor > 0)) uor = 1;
        }
        if (!out.meets) {
          const auto b = ps::InMasterUnits(line.element.range, uor);
          out.meets = true;
          for (int x = 0; x < 3; ++x) out.meets = out.meets && b[x] <= volume.v[x + 3] && volume.v[x] <= b[x + 3];
        }
        ps::AppendEnvelopeLine(out.envelope, header, line);
      },
      bytes);
}

void Write(ps::JobLog& log, const ps::Model& m, const Prepared& p) {
  ps::WriteEnvelopeFile(m.envelopeHost, p.envelope);
  log.Line("Envelope of model " + m.number + " written (" + std::to_string(p.elements) + " elements)");
}

// Builds the envelopes of `models` that meet `volume` (all without one) and returns how many. Up to
// two workers read and parse the design files ahead; the envelopes are written and logged in model
// order, so the first failing model ends the job as it would one model at a time, with none written
// after it.
int BuildAll(ps::JobLog& log, const std::vector<ps::Model>& models, const ps::Volume& volume) {
  std::vector<Prepared> prepared(models.size());
  std::vector<char> ready(models.size(), 0);
  std::vector<std::string> spare;  // envelope buffers written out, their room kept for the next
  std::mutex mutex;
  std::condition_variable done;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  auto work = [&] {
    std::string bytes;  // of the design files this worker reads
    for (size_t i; !stop && (i = next++) < models.size();) {
      Prepared p;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!spare.empty()) {
          p.envelope = std::move(spare.back());
          spare.pop_back();
        }
      }
      const ps::Model& m = models[i];
      try {
        p.missing = m.file.empty() || !std::filesystem::exists(m.host);
        if (!p.missing) Prepare(m, volume, p, bytes);
      } catch (...) {
        p.error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        prepared[i] = std::move(p);
        ready[i] = 1;
      }
      done.notify_all();
    }
  };
  // Two: the writes in model order take about as long as reading and parsing on two cores.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
  std::vector<std::thread> threads;
  struct Join {
    std::vector<std::thread>& threads;
    std::atomic<bool>& stop;
    ~Join() {
      stop = true;
      for (std::thread& t : threads) t.join();
    }
  } join{threads, stop};
  for (unsigned k = 0; k < workers; ++k) try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // as many as the system gives
    }
  if (threads.empty()) work();

  int built = 0;
  for (size_t i = 0; i < models.size(); ++i) {
    Prepared p;
    {
      std::unique_lock<std::mutex> lock(mutex);
      done.wait(lock, [&] { return ready[i] != 0; });
      p = std::move(prepared[i]);
    }
    const ps::Model& m = models[i];
    if (p.missing) {
      log.Line("Warning: the design file of model " + m.number + " is missing; model left out");
      continue;
    }
    if (p.error) std::rethrow_exception(p.error);
    if (p.meets) {
      Write(log, m, p);
      ++built;
    }
    std::lock_guard<std::mutex> lock(mutex);
    spare.push_back(std::move(p.envelope));
  }
  return built;
}

void Work(ps::Job& job) {
  ps::JobLog& log = *job.log;
  const Request r = ReadRequest(job.request, job.env.projectNo);
  ps::Schema schema(job);
  if (!r.isArea) {
    log.Line("Model request: model " + r.model + " of discipline " + std::to_string(r.discipline));
    std::vector<ps::Model> models =
        ps::ReadModels(schema, "model_no = ? and discipline_indx_no = " + std::to_string(r.discipline), {r.model});
    if (models.empty()) throw ps::JobError("Model '" + r.model + "' is not in the project");
    const ps::Model& m = models.back();
    if (m.file.empty()) throw ps::JobError("The design file of model '" + r.model + "' cannot be resolved");
    log.Line("Reading design file " + m.file);
    Prepared p;
    std::string bytes;
    Prepare(m, ps::Volume(), p, bytes);
    Write(log, m, p);
    return;
  }
  log.Line("Area request: area " + r.areaName + " (" + std::to_string(r.area) + ")");
  ps::Volume volume;
  bool found = false;
  schema.Query(
      "select volume_low_x, volume_low_y, volume_low_z, volume_high_x, volume_high_y, volume_high_z "
      "from pdtable_112 where area_index_no = " +
          std::to_string(r.area),
      [&](sqlite3_stmt* st) {
        found = true;
        for (int i = 0; i < 6; ++i) volume.v[i] = sqlite3_column_double(st, i);
      });
  if (!found) throw ps::JobError("Area " + std::to_string(r.area) + " is not in the project");
  ps::VolumesInMasterUnits(schema, {&volume});
  if (volume.IsEmpty()) log.Line("The area has no volume: every model is built");
  const int built = BuildAll(log, ps::ReadModelFiles(schema), volume);
  log.Line(std::to_string(built) + " envelopes built");
}

}  // namespace

int main(int argc, char** argv) {
  return ps::RunServer("pdbldsrv", argc, argv, [](ps::Job& job) {
    Work(job);
    job.log->Line("Envelope Builder finished");
  });
}
