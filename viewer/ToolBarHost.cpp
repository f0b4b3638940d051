#include "viewer/ToolBarHost.h"

namespace qm {
namespace {

ClashToolBarHost& Host() {
  static auto* host = new ClashToolBarHost();
  return *host;
}

}  // namespace

void SetClashToolBarHost(ClashToolBarHost host) { Host() = std::move(host); }
const ClashToolBarHost& GetClashToolBarHost() { return Host(); }

}  // namespace qm
