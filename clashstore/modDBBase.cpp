#include "clashstore/modDBBase.h"

namespace qm {
namespace {

struct DBBaseState {
  std::string ProjectDefinitionFile;
  bool ReadOnlyMode = false;
};

DBBaseState& State() {
  static DBBaseState state;
  return state;
}

}  // namespace

ado::ConnectionPtr gWorkingMDBConn;

std::string GetProjectDefinitionFile() { return State().ProjectDefinitionFile; }
void SetProjectDefinitionFile(const std::string& path) { State().ProjectDefinitionFile = path; }
bool IsReadOnlyMode() { return State().ReadOnlyMode; }
void SetReadOnlyMode(bool readOnly) { State().ReadOnlyMode = readOnly; }

}  // namespace qm
