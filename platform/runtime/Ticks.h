#pragma once
#include <cstdint>

namespace qm {

// The system's millisecond tick counter: 32 bits, wraps after about 49.7 days. Elapsed times are
// taken as TickCount() - start in uint32_t, which stays right across the wrap.
uint32_t TickCount();
// Milliseconds from `start` to now under that rule.
inline uint32_t TicksSince(uint32_t start) { return TickCount() - start; }

// Tests move the counter near its wrap; the offset is added to every reading.
void SetTickOffset(uint32_t offset);

}  // namespace qm
