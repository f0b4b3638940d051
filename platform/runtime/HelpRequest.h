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
// The same over a command line as one text: blank-separated words, a quoted part being one word.
inline bool AsksForHelp(std::string_view commandText) {
  std::string word;
  bool quoted = false;
  for (size_t i = 0; i <= commandText.size(); ++i) {
    const char c = i < commandText.size() ? commandText[i] : ' ';
    if (c == '"') {
      quoted = !quoted;
      word += c;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (IsHelpWord(word)) return true;
      word.clear();
    } else {
      word += c;
    }
  }
  return false;
}

}  // namespace qm
