/*
 * Reads the steady clock as a 32-bit millisecond count and adds an adjustable offset, kept atomic
 * so that threads may set and read it concurrently.
 */
#include "platform/runtime/Ticks.h"

#include <atomic>
#include <chrono>

namespace qm {
namespace {
std::atomic<uint32_t> g_offset{0};
}

uint32_t TickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  // The cast and the unsigned sum both wrap modulo 2^32.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms.count())) + g_offset.load();
}

void SetTickOffset(uint32_t offset) { g_offset = offset; }

}  // namespace qm
