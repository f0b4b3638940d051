/*
 * Builds the result one character at a time, so a CR LF pair becomes two blanks; characters the
 * switch does not list are copied unchanged.
 */
#include "platform/cmd/CommandLine.h"

namespace qm::cmd {

std::string EchoEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '^':
      case '&':
      case '|':
      case '<':
      case '>':
      case '"':
        out += '^';
        out += c;
        break;
      case '%': out += "%%"; break;
      case '\r':
      case '\n': out += ' '; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace qm::cmd
