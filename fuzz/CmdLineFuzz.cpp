// The command interpreter's line parser on any line: it accepts or refuses, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/cmd/Interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::cmd::ParsesAsBatchLine(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
