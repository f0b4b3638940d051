#pragma once
#include <string>

#include "pds/ModelSeedUnits.h"
#include "platform/fs/Path.h"
#include "standins/microstation/dgnfile/DesignFile.h"

// The design-file query of the working units answered from the seed file, as MicroStation would.
namespace qm::test {

inline void ReadUnitsOfSeedFile(std::string& masterUnits, std::string& subUnits, int32_t& subPerMast,
                                int32_t& uorPerSub, const std::string& designFile) {
  dgn::DesignFile f = dgn::Read(fs::ToHostPath(designFile));
  masterUnits = f.MasterUnits();
  subUnits = f.SubUnits();
  subPerMast = f.SubPerMast();
  uorPerSub = f.UorPerSub();
}

}  // namespace qm::test
