#pragma once
#include <cstdint>
#include <string>

namespace qm {

// The clash discipline number (rdb_file_spec of row 451 in pdtable_102); -1 when there is no such
// row, 0 when it is Null. Kept for the one project asked last until reload is set; after a
// failure the next call asks the database again.
int32_t GetClashDisciplineNo(const std::string& project, bool reload);

// Clears the lock of the area with that index, whatever its interference mode.
void AreaUnlockA(const std::string& project, int32_t areaIndex);

// Forgets the kept clash discipline (tests).
void ResetClashDisciplineCache();

}  // namespace qm
