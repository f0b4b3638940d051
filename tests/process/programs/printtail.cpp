// Test program: writes its command-line tail as "[tail]" and whether the tail's carrier is still in
// its environment afterwards ("carried" or "gone") into the file that QM_PRINTTAIL_OUT names.
#include <cstdio>
#include <cstdlib>

#include "platform/process/CommandStart.h"

int main(int argc, char** argv) {
  const std::string tail = qm::process::GetCommandTail(argc, argv);
  const char* out = std::getenv("QM_PRINTTAIL_OUT");
  FILE* f = out ? std::fopen(out, "w") : stdout;
  if (!f) return 2;
  std::fprintf(f, "[%s]\n%s\n", tail.c_str(), std::getenv(qm::process::kCommandTailEnv) ? "carried" : "gone");
  return 0;
}
