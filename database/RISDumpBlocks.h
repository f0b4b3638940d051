#pragma once
// Block-wise reading of large dump files: blocks of at most gDumpBlockSize bytes, each cut right
// behind its last CR LF (else its last LF), the next block starting behind that break; a block
// without any break is taken whole. Bytes are kept as they are (one byte, one character).
#include <fstream>
#include <string>
#include <string_view>

namespace qm::riswrite {

class DumpBlockReader {
 public:
  // Raises the file system's error when the file cannot be opened.
  explicit DumpBlockReader(std::string_view windowsPath);
  // The next block; false when no bytes are left.
  bool Next(std::string& block);
  // The line break that cut the last block: "\r\n", "\n", or "" when it had none.
  std::string_view Break() const { return break_; }

 private:
  std::ifstream in_;
  std::string carry_;
  std::string_view break_;
};

}  // namespace qm::riswrite
