/*
 * Derives part names inside a package and finds their zip entries. The folder of the source part
 * anchors both the name of its relationships part and any relative target, which ResolveTarget
 * reduces to a plain path without a leading slash.
 */
#include "platform/workbook/PartNames.h"

#include <vector>

namespace qm::workbook {
namespace {

// Keeps the trailing slash so callers can append directly; a part at the root gives an empty
// folder.
std::string FolderOf(const std::string& part) {
  const size_t cut = part.rfind('/');
  return cut == std::string::npos ? "" : part.substr(0, cut + 1);
}

}  // namespace

std::string RelationshipsPartOf(const std::string& part) {
  const std::string folder = FolderOf(part);
  return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

std::string ResolveTarget(const std::string& source, const std::string& target) {
  const std::string path = target.rfind('/', 0) == 0 ? target.substr(1) : FolderOf(source) + target;
  std::vector<std::string> parts;
  for (size_t pos = 0; pos <= path.size();) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string piece = path.substr(pos, next - pos);
    if (piece == "..") {
      // A ".." that would climb above the package root is dropped.
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    pos = next + 1;
  }
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : "/") + p;
  return joined;
}

zip_int64_t LocateEntry(zip_t* zip, const std::string& name) {
  const zip_int64_t exact = zip_name_locate(zip, name.c_str(), 0);
  return exact >= 0 ? exact : zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
}

}  // namespace qm::workbook
