/*
 * Keeps the elements of a session's design files in memory and picks element numbers out of them
 * by text statements. Load fills the element list and its indexes by file and by linkage; Evaluate
 * then runs the statements against them, with Starts recognising the keywords and Add doing the
 * lookups. The numbers returned are positions in the element list, so they hold only until the
 * next Load, which rebuilds everything.
 */
#include "standins/review/engine/Model.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "standins/microstation/dgnfile/DesignFile.h"
#include "standins/review/engine/Session.h"

namespace qm::review {
namespace {

// The statement's keyword words and what follows them; false when the line does not start so.
bool Starts(const std::string& line, std::initializer_list<const char*> words, std::string& rest) {
  // Each keyword must end at a space or at the end of the line, so 'FINDER' does not pass for
  // 'FIND'. Extra spaces are skipped: 'find   FILE a.dgn' gives the rest 'a.dgn'.
  size_t pos = 0;
  for (const char* w : words) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const size_t n = std::char_traits<char>::length(w);
    if (line.size() - pos < n || !EqualsNoCase(std::string_view(line).substr(pos, n), w)) return false;
    pos += n;
    if (pos < line.size() && line[pos] != ' ') return false;
  }
  rest = std::string(TrimSpaces(std::string_view(line).substr(pos)));
  return true;
}

// std::set_difference in Evaluate needs both inputs sorted, and it removes one copy per match, so
// an element added twice would survive a THROW AWAY if duplicates stayed.
void Normalise(std::vector<int32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

[[noreturn]] void Unknown(const std::string& statement) {
  throw StatementError("unknown statement '" + statement + "'");
}

}  // namespace

// Folds in one whole number per step, in the manner of FNV-1a, so the order of the numbers counts,
// as it does when the map compares keys.
size_t Model::LinkageHash::operator()(const std::vector<int64_t>& v) const noexcept {
  size_t h = 1469598103934665603ull;
  for (int64_t n : v) h = (h ^ static_cast<size_t>(n)) * 1099511628211ull;
  return h;
}

void Model::Load(const std::vector<std::string>& files,
                 const std::function<void(const std::string&, const std::string&)>& note) {
  elements_.clear(), fileElements_.clear(), fileNumbers_.clear(), byLinkage_.clear();
  for (size_t f = 0; f < files.size(); ++f) {
    const int32_t begin = static_cast<int32_t>(elements_.size());
    fileNumbers_.emplace(LCase(NameOf(files[f])), static_cast<int32_t>(f));
    // The control file is not read, yet it still gets a name entry and an empty element span,
    // which keeps fileElements_ indexable by file number.
    if (f > 0) {
      try {
        dgn::DesignFile d = dgn::Read(fs::ToHostPath(files[f]));
        const int32_t sub = d.SubPerMast(), uor = d.UorPerSub();
        // With 1000 sub-units per master unit and 10 positions per sub-unit, a stored 25000
        // becomes 2.5. The cast comes before the product, which could overflow in 32 bits. Units
        // that are not positive leave the range undivided.
        const double perMaster = sub > 0 && uor > 0 ? static_cast<double>(sub) * uor : 1.0;
        for (const dgn::Element& e : d.elements) {
          ModelElement m;
          m.file = static_cast<int32_t>(f), m.level = e.level, m.colour = e.colour, m.linkage = e.linkage;
          for (size_t i = 0; i < 6; ++i) m.range[i] = e.range[i] / perMaster;
          // Takes the position the element is about to get, so it must run before the push_back.
          if (!m.linkage.empty()) byLinkage_[m.linkage].push_back(static_cast<int32_t>(elements_.size()));
          elements_.push_back(std::move(m));
        }
      } catch (const Error& e) {
        if (note) note(files[f], e.Description());
      }
    }
    fileElements_.emplace_back(begin, static_cast<int32_t>(elements_.size()));
  }
}

std::vector<std::string> Model::Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line), line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A last line without a line end still counts, while a text that ends in one gives no extra
  // empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void Model::Add(std::vector<int32_t>& found, const std::string& statement, const std::string& rest, bool files) const {
  if (files) {
    size_t start = 0;
    while (start <= rest.size()) {
      size_t comma = rest.find(',', start);
      if (comma == std::string::npos) comma = rest.size();
      const std::string name = LCase(TrimSpaces(std::string_view(rest).substr(start, comma - start)));
      // Two session files in different folders can share a name, and then both are taken. A name
      // outside the session adds nothing and raises no error.
      auto [from, to] = fileNumbers_.equal_range(name);
      for (auto it = from; it != to; ++it) {
        const auto [b, e] = fileElements_[static_cast<size_t>(it->second)];
        for (int32_t i = b; i < e; ++i) found.push_back(i);
      }
      start = comma + 1;
    }
    return;
  }
  std::vector<int64_t> numbers;
  const char* p = rest.c_str();
  while (*p) {
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(p, &end, 10);
    // Refuses a word that is no number, a number out of range and digits followed by anything but
    // a space: '12 7' gives {12, 7}, '12x' raises StatementError.
    if (end == p || errno == ERANGE || (*end && *end != ' ')) Unknown(statement);
    numbers.push_back(n);
    p = end;
    while (*p == ' ') ++p;
  }
  if (numbers.empty()) Unknown(statement);
  if (auto it = byLinkage_.find(numbers); it != byLinkage_.end())
    found.insert(found.end(), it->second.begin(), it->second.end());
}

std::vector<int32_t> Model::Evaluate(const std::vector<std::string>& statements) const {
  // The found set of each open block: the outermost first, then each THROW AWAY.
  std::vector<std::vector<int32_t>> blocks(1);
  // Takes the innermost set out of the one around it: with {0, 1, 2} outside and {1} inside, {0,
  // 2} remains.
  auto close = [&blocks] {
    std::vector<int32_t> away = std::move(blocks.back());
    blocks.pop_back();
    Normalise(away), Normalise(blocks.back());
    std::vector<int32_t> kept;
    std::set_difference(blocks.back().begin(), blocks.back().end(), away.begin(), away.end(), std::back_inserter(kept));
    blocks.back() = std::move(kept);
  };
  for (const std::string& raw : statements) {
    const std::string s(TrimSpaces(raw));
    if (s.empty()) continue;
    std::string rest;
    // Fetched anew for each statement, because opening or closing a block changes which set is
    // innermost and can move the sets in memory.
    std::vector<int32_t>& found = blocks.back();
    if (Starts(s, {"FIND", "Linkages"}, rest)) {
      found.clear(), Add(found, s, rest, false);
    } else if (Starts(s, {"ADD", "Linkages"}, rest)) {
      Add(found, s, rest, false);
    } else if (Starts(s, {"FIND", "FILE"}, rest)) {
      found.clear(), Add(found, s, rest, true);
    } else if (Starts(s, {"ADD", "FILE"}, rest)) {
      Add(found, s, rest, true);
    } else if (Starts(s, {"KEEP", "ONLY", "File"}, rest)) {
      const std::string name = LCase(rest);
      std::erase_if(found, [&](int32_t i) {
        auto [from, to] = fileNumbers_.equal_range(name);
        for (auto it = from; it != to; ++it)
          if (it->second == elements_[static_cast<size_t>(i)].file) return false;
        return true;
      });
    } else if (Starts(s, {"THROW", "AWAY"}, rest) && rest.empty()) {
      blocks.emplace_back();
    } else if (Starts(s, {"END", "FIND"}, rest) && rest.empty()) {
      if (blocks.size() > 1) close();
    } else {
      Unknown(s);
    }
  }
  while (blocks.size() > 1) close();
  // Blocks left open at the end of the text have been closed by now; this pass puts the outermost
  // set in order after plain ADD statements, too.
  Normalise(blocks.back());
  return std::move(blocks.back());
}

}  // namespace qm::review
