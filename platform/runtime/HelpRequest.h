#pragma once
#include <string_view>

namespace qm {

// True when a program is asked for its usage: its only argument is "--help", "-h" or "/?".
inline bool IsHelpRequest(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string_view a = argv[1];
  return a == "--help" || a == "-h" || a == "/?";
}

}  // namespace qm
