/*
 * Holds what the build stages share for reporting on models and for listing them. A node's colour
 * is its state and its tag the reason; the text helpers describe the node by its parents in the
 * tree. ModelListFile collects lines in memory, and nothing reaches the disk before Write.
 */
#include "review/ReviewBuildRecords.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {

void SetModelNodeState(ui::Node& node, long color, const std::string& tag) {
  node.SetBackColor(color);
  node.SetTag(tag);
}

// Expects the area as parent and the discipline as grandparent. A missing one leaves its name
// empty.
std::string ModelNodePlace(const ui::Node& node) {
  const ui::Node* area = node.Parent();
  const ui::Node* discipline = area ? area->Parent() : nullptr;
  std::string place = "'";
  place += node.Text();
  place += "' (discipline: ";
  if (discipline) place += discipline->Text();
  place += "; area: ";
  if (area) place += area->Text();
  return place + ")";
}

std::string ModelNodeStatus(const ui::Node& node, const std::string& text) {
  return "Model: " + ModelNodePlace(node) + ": " + text;
}

void ModelListFile::Add(std::string_view networkAddress, std::string_view pathName, std::string_view modelFileSpec) {
  text_ += std::string(networkAddress) + " " + std::string(pathName) + " " + std::string(modelFileSpec) + "\r\n";
}

// The closing line is added here, not stored, so an empty list still has it and repeated calls
// don't double it.
std::string ModelListFile::Bytes() const { return Utf8ToCp1252(text_ + "NON_PDS_FILES: : :\r\n"); }

void ModelListFile::Write(const std::string& file) const {
  if (!fs::ReplaceFileAtomically(fs::ToHostPath(file), Bytes(), 0644))
    throw OwnError(kAppTitle, "Writing file '%0%' failed", {file});
}

}  // namespace qm
