// The INI engine on any file: every read gives an answer, and a write on top of any file reads back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/TempFile.h"
#include "platform/profile/Profile.h"

namespace {

const std::filesystem::path& File() {
  static const std::filesystem::path file = FuzzTempFile("a.ini");
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace p = qm::profile;
  {
    // The inner scope closes the stream before the first read, so the engine sees the whole input
    // on disk. The path stays the same for the whole process, so truncating removes what the
    // previous input and its write left behind.
    std::ofstream out(File(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string out;
  p::GetProfileString(File(), std::nullopt, std::nullopt, std::nullopt, 32768, out);
  for (const std::string& section : p::SectionNames(File())) {
    p::SectionValues values = p::ReadSection(File(), section);
    for (const std::string& key : p::KeyNames(File(), section)) {
      p::GetProfileString(File(), section, key, "d", 64, out);
      // A key that KeyNames lists must also be found in the values of the same section; a mismatch
      // traps, which the driver reports as a crash.
      if (!values.Find(key)) __builtin_trap();
    }
  }
  // The write may be refused, and that is no failure. Only a write that reports success has to
  // read back as exactly "value".
  if (p::WriteProfileString(File(), "Fuzz", "Key", "value")) {
    if (p::ReadValue(File(), "Fuzz", "Key") != std::optional<std::string>("value")) __builtin_trap();
  }
  return 0;
}
