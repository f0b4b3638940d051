#pragma once
#include <cstdint>
#include <functional>
#include <string>

// The working units of a project's model seed file ("mdlsdz.dgn" in the project directory), read
// once per project through the design-file query and kept for the whole run under "k_" + project
// number, any letter case.
namespace qm {

// The design-file query of the working units (`DGNSettingsRead` of the MicroStation link with no
// open session): master and sub unit names, sub units per master unit and units of resolution per
// sub unit of designFile, in a hidden MicroStation session of its own. The MicroStation link
// installs it here; until then the query raises "MicroStation design-file query not available"
// (source "DGNSettingsRead").
using DGNSettingsReader = std::function<void(std::string& masterUnits, std::string& subUnits, int32_t& subPerMast,
                                             int32_t& uorPerSub, const std::string& designFile)>;
// Replaces the query; an empty one restores the default.
void SetDGNSettingsReader(DGNSettingsReader reader);

// The four working units of the project's model seed file. Raises (source "GetModelDGNSettings:
// ...") "Project number not defined", the errors of GetModelSeedFile and those of the query;
// then the outputs are "", "", -1 and -1 and nothing is kept.
void GetModelDGNSettings(const std::string& project, std::string& masterUnits, std::string& subUnits,
                         int32_t& subPerMast, int32_t& uorPerSub);
std::string GetModelDGNMasterUnits(const std::string& project);
std::string GetModelDGNSubUnits(const std::string& project);
int32_t GetModelDGNSubPerMast(const std::string& project);
int32_t GetModelDGNUorPerSub(const std::string& project);

// Forgets every kept answer (tests).
void ResetModelDGNSettingsCache();

}  // namespace qm
