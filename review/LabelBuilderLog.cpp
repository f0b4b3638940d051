// The check of a Label-Builder job log.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Folders.h"
#include "core/FileOperationModule.h"
#include "localisation/MessageModule.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"
#include "review/LabelBuilder.h"

namespace qm {
namespace {

constexpr std::string_view kModelLabel = "Model Number:";
constexpr std::string_view kStatusLabel = "Status of Model being Processed:";

// The labels are ASCII: lowering only ASCII letters keeps every byte position.
std::string AsciiLower(std::string_view s) {
  // Only the search uses the lowered copy. The value itself is cut from the original line, at the
  // position found in the copy.
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// What follows the label and the one character after it, trimmed; nullopt-like "" with found false
// when the label is missing. `after` is the number of characters behind label + 1.
bool FindLabel(const std::string& line, const std::string& lowered, std::string_view label, std::string& rest,
               int64_t& after) {
  const size_t at = lowered.find(AsciiLower(label));
  if (at == std::string::npos) return false;
  // In "Model Number: 12" the label starts at 0 and has 13 characters, so after is 16 - 1 - 13 = 2
  // and rest is "12". A line ending right at the label gives -1 and an empty rest.
  after = static_cast<int64_t>(line.size()) - static_cast<int64_t>(at + 1) - static_cast<int64_t>(label.size());
  rest = after >= 1 ? std::string(TrimSpaces(std::string_view(line).substr(at + 1 + label.size()))) : std::string();
  return true;
}

// Returns the first checked model node with this number, or nullptr. The number is compared as
// text, and the discipline plays no part.
ui::Node* CheckedModelNode(ui::TreeView& tvw, const std::string& modelNo) {
  for (const auto& node : tvw.Nodes()) {
    ui::Node* n = node.get();
    bool hit = false;
    if (IsModelNode(n) && n->Checked()) {
      int32_t discipline = -1, partition = -1;
      std::string number, description;
      GetModelNodeData(n, discipline, number, description, partition);
      hit = number == modelNo;
    }
    // The result is kept in hit so that events are handled for every node visited, the matching
    // one included.
    Pump();
    if (hit) return n;
  }
  return nullptr;
}

}  // namespace

// Carries the last model number read down to the status lines after it, since the two stand on
// different lines. Despite the name the check mark stays: a failed model gets its colour and tag
// changed, which keeps it out of the next label list.
void UncheckErrorModels(const std::string& logFile, ui::TreeView& tvw) {
  try {
    WriteStatus("Analyzing LOG file: '" + logFile + "' ...");
    const std::vector<std::string> lines = ReadFile2Array(logFile);
    if (GetFileOpError().ErrNumber != 0) RaiseFileOpError();
    std::string modelNo;
    for (const std::string& line : lines) {
      const std::string lowered = AsciiLower(line);
      std::string rest;
      int64_t after = 0;
      if (FindLabel(line, lowered, kModelLabel, rest, after) && after >= 1) modelNo = rest;
      if (FindLabel(line, lowered, kStatusLabel, rest, after)) {
        // A status label with nothing behind it is taken as a timeout.
        const std::string status = after >= 1 ? rest : std::string("Timeout is reached");
        // Unlike the labels, "Success" is matched with its exact case. A status before any model
        // number is ignored.
        if (status.find("Success") == std::string::npos && !modelNo.empty()) {
          if (ui::Node* node = CheckedModelNode(tvw, modelNo)) {
            const std::string tag = "Generating DRV file failed: " + status;
            SetModelNodeState(*node, kNodeFailed, tag);
            WriteStatus(ModelNodeStatus(*node, tag));
          }
        }
      }
      Pump();
    }
    WriteStatus("LOG file: '" + logFile + "' analyzed successfully");
  }
  QM_RETHROW("UncheckErrorModels")
}

}  // namespace qm
