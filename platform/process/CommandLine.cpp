/*
 * Cuts a text into arguments in one pass: the index only moves forward, and a flag set by quotes
 * decides whether a blank ends the argument.
 */
#include "platform/process/CommandLine.h"

namespace qm::process {

std::vector<std::string> SplitCommandLine(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = s.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (true) {
    while (i < n && blank(s[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      char c = s[i];
      if (c == '\\') {
        size_t count = 0;
        while (i < n && s[i] == '\\') ++count, ++i;
        // An odd run takes its quote along as text; an even one leaves the quote for the next
        // turn, which toggles quoting.
        if (i < n && s[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && s[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (blank(c) && !quoted) break;
      arg += c;
      ++i;
    }
    // Pushed even when empty, so a lone pair of quotes yields an empty argument.
    out.push_back(std::move(arg));
  }
  return out;
}

}  // namespace qm::process
