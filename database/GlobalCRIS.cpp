/*
 * Builds the shared object lazily; releasing it invalidates references handed out before.
 */
#include "database/GlobalCRIS.h"

namespace qm {

std::unique_ptr<CRIS> gCRIS;

CRIS& GetCRIS() {
  if (!gCRIS) gCRIS = std::make_unique<CRIS>();
  return *gCRIS;
}

void ReleaseCRIS() { gCRIS.reset(); }

}  // namespace qm
