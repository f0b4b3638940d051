#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The words that ask a program for its usage.
inline bool IsHelpWord(std::string_view a) { return a == "--help" || a == "-h" || a == "/?"; }

// True when a program is asked for its usage: its only argument is "--help", "-h" or "/?".
inline bool IsHelpRequest(int argc, char** argv) { return argc == 2 && IsHelpWord(argv[1]); }

// True when any argument is a help word, wherever it stands (the user programs answer it so).
inline bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (IsHelpWord(a)) return true;
  return false;
}
inline bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (IsHelpWord(argv[i])) return true;
  return false;
}

}  // namespace qm
