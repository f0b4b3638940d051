// The envelope builder of the PDS batch server: builds the envelope of one model, or of every model
// of an area, from the design files, as the job's control file asks.
#include <cstdint>
#include <string>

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

// Reads the model's design file and writes its envelope, unless `volume` is set and no element meets
// it; false then.
bool Build(ps::JobLog& log, const ps::Model& m, const ps::Volume& volume, std::string& envelope) {
  envelope.clear();
  size_t elements = 0;
  bool meets = volume.IsEmpty();
  double uor = 1;
  qm::dgn::ReadEach(m.host, [&](const qm::dgn::DesignFile& header, const qm::dgn::ElementLine& line) {
    if (elements++ == 0) {
      uor = double(header.SubPerMast()) * header.UorPerSub();
      if (!(uor > 0)) uor = 1;
    }
    if (!meets) {
      const auto b = ps::InMasterUnits(line.element.range, uor);
      meets = true;
      for (int x = 0; x < 3; ++x) meets = meets && b[x] <= volume.v[x + 3] && volume.v[x] <= b[x + 3];
    }
    ps::AppendEnvelopeLine(envelope, header, line);
  });
  if (!meets) return false;
  ps::WriteEnvelopeFile(m.envelopeHost, envelope);
  log.Line("Envelope of model " + m.number + " written (" + std::to_string(elements) + " elements)");
  return true;
}

void Work(ps::Job& job) {
  ps::JobLog& log = *job.log;
  const Request r = ReadRequest(job.request, job.env.projectNo);
  ps::Schema schema(job.env.projectNo);
  if (!r.isArea) {
    log.Line("Model request: model " + r.model + " of discipline " + std::to_string(r.discipline));
    std::vector<ps::Model> models =
        ps::ReadModels(schema, "model_no = ? and discipline_indx_no = " + std::to_string(r.discipline), {r.model});
    if (models.empty()) throw ps::JobError("Model '" + r.model + "' is not in the project");
    const ps::Model& m = models.back();
    if (m.file.empty()) throw ps::JobError("The design file of model '" + r.model + "' cannot be resolved");
    log.Line("Reading design file " + m.file);
    std::string envelope;
    Build(log, m, ps::Volume(), envelope);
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
  if (volume.IsEmpty()) log.Line("The area has no volume: every model is built");
  int built = 0;
  std::string envelope;  // the room of one kept for the next
  for (const ps::Model& m : ps::ReadModels(schema)) {
    if (m.file.empty() || !std::filesystem::exists(m.host)) {
      log.Line("Warning: the design file of model " + m.number + " is missing; model left out");
      continue;
    }
    if (Build(log, m, volume, envelope)) ++built;
  }
  log.Line(std::to_string(built) + " envelopes built");
}

}  // namespace

int main(int argc, char** argv) {
  return ps::RunServer("pdbldsrv", argc, argv, [](ps::Job& job) {
    Work(job);
    job.log->Line("Envelope Builder finished");
  });
}
