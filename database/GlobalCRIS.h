#pragma once
#include <memory>

#include "database/CRIS.h"

// The one process-wide database access object for the PDS project schema.
namespace qm {

// Empty until first used; only the main windows release it (ReleaseCRIS) when they unload.
extern std::unique_ptr<CRIS> gCRIS;

// gCRIS, made when it does not exist yet.
CRIS& GetCRIS();
void ReleaseCRIS();

}  // namespace qm
