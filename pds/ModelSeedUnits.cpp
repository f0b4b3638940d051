/*
 * Answers which working units a project's model seed file has: the installed reader is asked once
 * per project, and later calls are served from a map. GetModelDGNSettings does the work; the four
 * single-value getters reach it through Settings, so they share its cache and its errors.
 * SetDGNSettingsReader has to run before the first query that the map cannot answer.
 */
#include "pds/ModelSeedUnits.h"

#include <map>

#include "pds/PDSProjectModule.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

struct WorkingUnits {
  std::string masterUnits;
  std::string subUnits;
  int32_t subPerMast = -1;
  int32_t uorPerSub = -1;
};

DGNSettingsReader& Reader() {
  static DGNSettingsReader reader;
  return reader;
}

// "k_" + project number in lower case: numbers that differ in letter case share an entry.
std::map<std::string, WorkingUnits>& Cache() {
  static std::map<std::string, WorkingUnits> cache;
  return cache;
}

void ClearUnits(std::string& masterUnits, std::string& subUnits, int32_t& subPerMast, int32_t& uorPerSub) {
  masterUnits.clear();
  subUnits.clear();
  subPerMast = -1;
  uorPerSub = -1;
}

WorkingUnits Settings(const std::string& project) {
  WorkingUnits u;
  GetModelDGNSettings(project, u.masterUnits, u.subUnits, u.subPerMast, u.uorPerSub);
  return u;
}

}  // namespace

void SetDGNSettingsReader(DGNSettingsReader reader) { Reader() = std::move(reader); }

void GetModelDGNSettings(const std::string& project, std::string& masterUnits, std::string& subUnits,
                         int32_t& subPerMast, int32_t& uorPerSub) {
  try {
    if (TrimSpaces(project).empty()) throw OwnError(kAppTitle, "Project number not defined");
    const std::string key = LCase("k_" + project);
    // Only the blank test trims. "AB1" and "ab1" share the entry "k_ab1", while "ab1 " gets one of
    // its own.
    auto it = Cache().find(key);
    if (it == Cache().end()) {
      WorkingUnits u;
      const std::string seedFile = GetModelSeedFile(project, true);
      if (!Reader()) throw OwnError("DGNSettingsRead", "MicroStation design-file query not available");
      Reader()(u.masterUnits, u.subUnits, u.subPerMast, u.uorPerSub, seedFile);
      u.masterUnits = std::string(TrimSpaces(u.masterUnits));
      // Reached only after the seed file was found and the reader returned. An exception on the
      // way leaves no entry, so the next call tries again.
      it = Cache().emplace(key, u).first;
    }
    masterUnits = it->second.masterUnits;
    subUnits = it->second.subUnits;
    subPerMast = it->second.subPerMast;
    uorPerSub = it->second.uorPerSub;
  } catch (...) {
    // Wipes the caller's variables as well, so that values of an earlier project do not survive a
    // failure.
    ClearUnits(masterUnits, subUnits, subPerMast, uorPerSub);
    throw CurrentError().Rethrown("GetModelDGNSettings");
  }
}

std::string GetModelDGNMasterUnits(const std::string& project) { return Settings(project).masterUnits; }
std::string GetModelDGNSubUnits(const std::string& project) { return Settings(project).subUnits; }
int32_t GetModelDGNSubPerMast(const std::string& project) { return Settings(project).subPerMast; }
int32_t GetModelDGNUorPerSub(const std::string& project) { return Settings(project).uorPerSub; }

void ResetModelDGNSettingsCache() { Cache().clear(); }

}  // namespace qm
