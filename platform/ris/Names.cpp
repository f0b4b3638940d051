/*
 * Checks names against a strict ASCII pattern, lays out error text in a starred box of fixed width
 * and writes files with mode 0600; apart from the name check and its raising form, the functions
 * do not depend on each other.
 */
#include "platform/ris/Names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/FsError.h"
#include "platform/runtime/Error.h"

namespace qm::ris {

bool IsIdentifier(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  // Compared by ASCII range and not with isalpha, so the locale cannot let further letters in.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

void CheckIdentifier(std::string_view name, std::string_view what, std::string_view source) {
  if (!IsIdentifier(name))
    throw OwnError(source,
                   "%0% name '%1%' is not allowed (letters, digits and '_' only, starting with a letter or '_')",
                   {what, name});
}

std::string ErrorBox(std::string_view code, std::string_view message, std::string_view lineEnd) {
  const std::string border(kBoxWidth, '*');
  const size_t inner = kBoxWidth - 4;
  std::string out = border + std::string(lineEnd);
  auto boxLine = [&](std::string_view text) {
    std::string l = "* " + std::string(text);
    // 77 columns plus " *" make 79. A code line that is too long is cut here, while message pieces
    // have at most 75 characters and fit.
    l.resize(kBoxWidth - 2, ' ');
    out += l + " *" + std::string(lineEnd);
  };
  boxLine("RIS Error: " + std::string(code));
  // Message lines: split at line breaks, then wrapped at blanks.
  size_t b = 0;
  while (b <= message.size()) {
    size_t e = message.find('\n', b);
    if (e == std::string_view::npos) e = message.size();
    std::string_view part = message.substr(b, e - b);
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    // Runs at least once, so an empty message line, or an empty message, still gets its row in the
    // box.
    do {
      std::string_view piece = part.substr(0, inner);
      if (part.size() > inner) {
        size_t blank = piece.rfind(' ');
        // A blank at position 0 does not count, as it would give an empty piece. Without a usable
        // blank the text is split at 75 characters, even inside a word.
        if (blank != std::string_view::npos && blank > 0) piece = part.substr(0, blank);
      }
      boxLine(piece);
      part.remove_prefix(piece.size());
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    } while (!part.empty());
    b = e + 1;
  }
  out += border + std::string(lineEnd) + std::string(lineEnd);
  return out;
}

void WritePrivateFile(const std::string& hostPath, std::string_view bytes) {
  fs::WriteNewFile(hostPath, bytes, 0600, true);
}

}  // namespace qm::ris
