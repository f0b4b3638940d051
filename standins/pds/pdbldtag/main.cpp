// The Label-Builder of the PDS batch server: writes a label file (".drv") for every model of the
// label list and the control-file fragment naming them, as its 50-byte request file and the review
// registered under the request's name ask.
//
//   pdbldtag <log name> <computer name> <request file>
//
// The label list is the request file + ".lst" ("4", "<server> <path> <file>" per model,
// "NON_PDS_FILES: : :"). Labels and fragment go to the registration's control path
// (pdtable_151.control_path_name): "<path><base>.drv" and "<path><control_file_spec>". Each model
// gives the log a "Model Number:" and a "Status of Model being Processed:" line.
//
// Knobs per model in the section [pdbldtag] of the site's pds/pdsservers.ini, keys "<model>.<knob>":
//   Fail=<text>     the model fails with that text; no label
//   NoLabel=1       the model succeeds without a label
//   LateMs=<ms>     its label is written that much later, after its status line
//   AfterMs=<ms>    a pause after the model, the job still running
//   HangAge=<min>   after the model the job stops making progress: its log is aged that many
//                   minutes and it waits until it is killed
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/UncPaths.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/HelpRequest.h"
#include "platform/runtime/Text.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/pds/server/Server.h"

namespace ps = qm::pdsserver;
namespace sfs = std::filesystem;

namespace {

constexpr size_t kRequestBytes = 50;
constexpr std::string_view kServer = "pdbldtag";

struct Request {
  std::string project, review;
  bool weldGraphics = false;
};

std::string Field(const std::string& bytes, size_t offset, size_t length) {
  std::string s = bytes.substr(offset, length);
  s.erase(s.find_first_of('\0') == std::string::npos ? s.size() : s.find_first_of('\0'));
  return qm::Cp1252ToUtf8(s);
}

Request ReadRequest(const std::string& bytes, const std::string& projectNo) {
  if (bytes.size() != kRequestBytes)
    throw ps::JobError("The request file holds " + std::to_string(bytes.size()) + " bytes, not " +
                       std::to_string(kRequestBytes));
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (byte(46) != 1 || byte(47) != 0 || byte(48) > 1 || byte(49) != 0)
    throw ps::JobError("The request file is no label request");
  Request r{Field(bytes, 0, 21), Field(bytes, 21, 25), byte(48) == 1};
  if (r.project != projectNo)
    throw ps::JobError("The request is for project '" + r.project + "', not for '" + projectNo + "'");
  if (r.review.empty()) throw ps::JobError("The request names no review");
  return r;
}

struct ListEntry {
  std::string server, path, file;
};

std::string ReadWhole(const sfs::path& file, const std::string& what) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ps::JobError("The " + what + " '" + file.string() + "' cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "<server> <path> <file>": the server and the file name hold no blank, the path may.
std::vector<ListEntry> ReadLabelList(const sfs::path& file) {
  const std::string text = qm::Cp1252ToUtf8(ReadWhole(file, "label list"));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty() || lines.front() != "4") throw ps::JobError("The label list does not begin with \"4\"");
  if (lines.back() != "NON_PDS_FILES: : :") throw ps::JobError("The label list does not end with NON_PDS_FILES");
  std::vector<ListEntry> entries;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t first = line.find(' '), last = line.rfind(' ');
    if (first == std::string::npos || first == last)
      throw ps::JobError("Line " + std::to_string(i + 1) + " of the label list cannot be read: " + line);
    entries.push_back({line.substr(0, first), line.substr(first + 1, last - first - 1), line.substr(last + 1)});
  }
  return entries;
}

// Writes a file under a work name and renames it into place: the stage takes a label as soon as its
// name exists and no writer holds it, so the name must never show an empty or partly written file.
void WriteWhole(const sfs::path& file, const std::string& bytes) {
  if (!qm::fs::ReplaceFileAtomically(file, bytes, 0644))
    throw ps::JobError("The file '" + file.string() + "' cannot be written");
}

std::string LabelText(const std::string& modelNo, const std::string& fileName, const qm::dgn::DesignFile& design,
                      bool weldGraphics) {
  std::string out = "QMDRV 1\r\nmodel_no=" + modelNo + "\r\ndesign_file=" + fileName +
                    "\r\nweld_graphics=" + (weldGraphics ? "1" : "0") + "\r\n";
  size_t n = 0;
  for (const qm::dgn::Element& e : design.elements) {
    out += "label " + std::to_string(++n) + " level=" + std::to_string(e.level) + " linkage=";
    for (size_t i = 0; i < e.linkage.size(); ++i) {
      if (i) out += ' ';
      out += std::to_string(e.linkage[i]);
    }
    out += "\r\n";
  }
  return qm::Utf8ToCp1252(out);
}

struct Knobs {
  std::string fail;
  bool noLabel = false;
  int lateMs = 0;
  int afterMs = 0;
  int hangAgeMinutes = 0;
};

Knobs ModelKnobs(const std::string& modelNo) {
  Knobs k;
  k.fail = ps::KnobValue(kServer, modelNo + ".Fail");
  k.noLabel = ps::KnobNumber(kServer, modelNo + ".NoLabel") != 0;
  k.lateMs = ps::KnobNumber(kServer, modelNo + ".LateMs");
  k.afterMs = ps::KnobNumber(kServer, modelNo + ".AfterMs");
  k.hangAgeMinutes = ps::KnobNumber(kServer, modelNo + ".HangAge");
  return k;
}

void Work(ps::Job& job) {
  ps::JobLog& log = *job.log;
  qm::fs::WriterLock logLock(log.File());
  const Request request = ReadRequest(job.request, job.env.projectNo);
  ps::Schema schema(job);
  std::string controlPath, controlSpec;
  bool registered = false;
  schema.Query("select control_path_name, control_file_spec from pdtable_151 where review_title = ?",
               [&](sqlite3_stmt* st) {
                 registered = true;
                 controlPath = ps::ColumnText(st, 0);
                 controlSpec = std::string(qm::TrimSpaces(ps::ColumnText(st, 1)));
               },
               {request.review});
  if (!registered) throw ps::JobError("The review '" + request.review + "' is not registered in pdtable_151");
  if (qm::IsBlank(controlPath) || qm::IsBlank(controlSpec))
    throw ps::JobError("The review '" + request.review + "' names no control file");
  log.Line("Review " + request.review + ", output " + controlPath + controlSpec +
           (request.weldGraphics ? ", with weld graphics" : ""));

  std::string fragment;
  int done = 0, failed = 0;
  for (const ListEntry& entry : ReadLabelList(qm::fs::ToHostPath(job.controlFile + ".lst"))) {
    const std::vector<ps::Model> models =
        ps::ReadModels(schema, "network_address = ? and path_name = ? and model_file_spec = ?",
                       {entry.server, entry.path, entry.file});
    const size_t dot = entry.file.rfind('.');
    const std::string base = dot == std::string::npos ? entry.file : entry.file.substr(0, dot);
    if (models.empty()) {
      log.Line("Model Number: " + base);
      log.Line("Status of Model being Processed: Failed: the model " + entry.file + " is not in the project");
      ++failed;
      continue;
    }
    const ps::Model& m = models.front();
    const Knobs knobs = ModelKnobs(m.number);
    log.Line("Model Number: " + m.number);
    std::string status = "Success";
    if (!knobs.fail.empty()) {
      status = "Failed: " + knobs.fail;
    } else if (m.file.empty()) {
      status = "Failed: the design file cannot be reached";
    } else {
      try {
        const qm::dgn::DesignFile design = qm::dgn::Read(m.host);
        if (!knobs.noLabel) {
          const std::string text = LabelText(m.number, entry.file, design, request.weldGraphics);
          const sfs::path label = qm::fs::ToHostPath(controlPath + base + ".drv");
          if (knobs.lateMs > 0) {
            log.Line("Status of Model being Processed: " + status);
            std::this_thread::sleep_for(std::chrono::milliseconds(knobs.lateMs));
            WriteWhole(label, text);
            status.clear();
          } else {
            WriteWhole(label, text);
          }
          fragment += "DesignReview_Control {\r\n\tdgn{ name {" + qm::Utf8ToCp1252(entry.file) + "} label {" +
                      qm::Utf8ToCp1252(base) + ".drv} }\r\n}\r\n";
        }
      } catch (const std::exception& e) {
        status = "Failed: " + ps::ErrorText(e);
      }
    }
    if (!status.empty()) log.Line("Status of Model being Processed: " + status);
    if (status.rfind("Failed", 0) == 0) ++failed;
    else ++done;
    if (knobs.afterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(knobs.afterMs));
    if (knobs.hangAgeMinutes > 0) ps::HangUntilKilled(log.File(), knobs.hangAgeMinutes);
  }
  WriteWhole(qm::fs::ToHostPath(controlPath + controlSpec), fragment);
  log.Line(std::to_string(done) + " labels built, " + std::to_string(failed) + " models failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (qm::IsHelpRequest(argc, argv)) {
    std::printf("usage: pdbldtag <log name> <computer name> <request file>\n");
    return 0;
  }
  // The job line names the computer before the request; the servers' frame takes the request first.
  std::vector<char*> args(argv, argv + argc);
  if (argc == 4) std::swap(args[2], args[3]);
  return ps::RunServer(kServer, argc, args.data(), [](ps::Job& job) {
    Work(job);
    job.log->Line("Label-Builder finished");
  });
}
