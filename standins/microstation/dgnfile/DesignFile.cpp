/*
 * Converts design files between their text form and DesignFile. Read, ReadEach and Parse share
 * ParseInto, which walks the bytes line by line and either stores each element or passes it to a
 * visitor; Format and AppendElementLine go the other way. Header texts and reference names are
 * Windows-1252 in the bytes and UTF-8 in memory, converted at this border. Parse reports a bad
 * line through its return value, while the functions that take a path raise an error.
 */
#include "standins/microstation/dgnfile/DesignFile.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <type_traits>

#include "platform/fs/AtomicFile.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm::dgn {
namespace {

// The whole text must be a number: "1000" gives 1000, while "", "10mm" and a value beyond int32
// give -1.
int32_t WholeNumber(const std::string& text) {
  int32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return -1;
  return v;
}

// Reads a decimal number as std::from_chars does (an optional '-', then digits) after the spaces
// before it, inline: the batch servers read every element of every model through here. `plain` is
// cleared when more than one space stood before it, or it has a leading zero or is a "-0".
template <typename T>
[[gnu::always_inline]] inline bool NextNumber(std::string_view line, size_t& pos, T& out, bool& plain) {
  static_assert(std::is_signed_v<T> && sizeof(T) <= sizeof(uint64_t));
  const size_t n = line.size();
  const size_t start = pos;
  while (pos < n && line[pos] == ' ') ++pos;
  if (pos >= n) return false;
  const bool negative = line[pos] == '-';
  size_t p = pos + negative;
  const size_t first = p;
  uint64_t v = 0;
  for (; p < n; ++p) {
    // A character below '0' wraps round to a huge unsigned value, so the one comparison rejects
    // both sides.
    const unsigned d = static_cast<unsigned char>(line[p]) - unsigned('0');
    if (d > 9) break;
    v = v * 10 + d;
  }
  if (p == first) return false;
  if (p - first > size_t(std::numeric_limits<T>::digits10)) {
    // Long enough to overflow: checked again digit by digit.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    // For int32 up to nine digits always fit; from ten on the sum is built again with checks.
    // 2147483648 passes only after a '-', because the limit is then one higher.
    v = 0;
    for (size_t i = first; i < p; ++i)
      if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, unsigned(line[i] - '0'), &v) || v > limit)
        return false;
  }
  if (pos - start > 1 || (line[first] == '0' && (p - first > 1 || negative))) plain = false;
  // Negating in unsigned arithmetic reaches the smallest value of T without signed overflow.
  out = negative ? static_cast<T>(0 - v) : static_cast<T>(v);
  pos = p;
  // A number must end at a blank or at the end of the line, so "12a" is refused although 12 was
  // read.
  return pos == n || line[pos] == ' ';
}

// A line, point or reference line ("L ", "P ", "R ").
bool ParseDrawn(std::string_view line, DesignFile& file) {
  if (line[0] == 'R') {
    std::string_view rest = line.substr(2);
    size_t bar = rest.find('|');
    // The file part must not be empty; the name after the bar may be.
    if (bar == std::string_view::npos || bar == 0) return false;
    file.references.push_back({Cp1252ToUtf8(rest.substr(0, bar)), Cp1252ToUtf8(rest.substr(bar + 1))});
    return true;
  }
  Shape s;
  s.kind = line[0] == 'L' ? Shape::Kind::Line : Shape::Kind::Point;
  // Starts at the blank after the letter, which NextNumber skips. `plain` is only there to satisfy
  // the call.
  size_t pos = 1;
  bool plain = true;
  if (!NextNumber(line, pos, s.level, plain) || !NextNumber(line, pos, s.colour, plain)) return false;
  std::vector<double> values;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    double v = 0;
    auto [p, ec] = std::from_chars(line.data() + pos, line.data() + end, v);
    if (ec != std::errc() || p != line.data() + end) return false;
    values.push_back(v);
    pos = end;
  }
  const size_t need = s.kind == Shape::Kind::Line ? 6 : 3;
  // Coordinates come in threes: a line takes 6, 9, 12 and so on, a point exactly 3.
  if (values.size() < need || values.size() % 3 != 0 || (s.kind == Shape::Kind::Point && values.size() != 3))
    return false;
  for (size_t i = 0; i < values.size(); i += 3) s.points.push_back({values[i], values[i + 1], values[i + 2]});
  file.shapes.push_back(std::move(s));
  return true;
}

// Parse and ReadEach: the elements are kept in `file`, or handed to `visit`.
bool ParseInto(std::string_view bytes, DesignFile& file, const ElementVisitor* visit, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  // One line end per element is an upper estimate, which spares the vector from growing step by
  // step.
  if (!visit) file.elements.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
  // One Element serves all lines, so its linkage keeps its room. A visitor gets a reference to it
  // and must copy what it wants to keep after returning.
  Element e;
  e.linkage.reserve(4);  // a linkage has four numbers
  size_t pos = 0;
  size_t lineNo = 0, elements = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    std::string_view line = bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? bytes.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNo;
    if (lineNo == 1) {
      if (line != kMagic) return fail("no design file (first line is not \"" + std::string(kMagic) + "\")");
      continue;
    }
    if (line.empty()) continue;
    if (line.size() >= 2 && line[0] == 'E' && line[1] == ' ') {
      ++elements;
      bool plain = true;
      size_t p = 1;
      bool ok = NextNumber(line, p, e.level, plain) && NextNumber(line, p, e.colour, plain);
      while (p < line.size() && line[p] == ' ') ++p;
      const size_t numbers = p;
      // Set back here because only the text from `numbers` on is passed along; odd spacing around
      // level and colour does not count against it.
      plain = true;
      for (int32_t& r : e.range) ok = ok && NextNumber(line, p, r, plain);
      e.linkage.clear();
      while (ok && p < line.size()) {
        size_t q = p;
        while (q < line.size() && line[q] == ' ') ++q;
        if (q >= line.size()) {
          // Trailing blanks are accepted, but the text then differs from what AppendElementLine
          // writes.
          plain = false;  // blanks at the end
          break;
        }
        int64_t n = 0;
        ok = NextNumber(line, p, n, plain);
        e.linkage.push_back(n);
      }
      if (!ok) return fail("line " + std::to_string(lineNo) + ": bad element");
      if (visit) (*visit)(file, ElementLine{e, line.substr(numbers), plain});
      else file.elements.push_back(e);
      continue;
    }
    if (line.size() >= 2 && line[1] == ' ' && (line[0] == 'L' || line[0] == 'P' || line[0] == 'R')) {
      ++elements;
      if (!ParseDrawn(line, file)) return fail("line " + std::to_string(lineNo) + ": bad element");
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return fail("line " + std::to_string(lineNo) + ": no key=value");
    // Refusing late header lines is what lets a visitor rely on a complete header at its first
    // element.
    if (elements > 0) return fail("line " + std::to_string(lineNo) + ": header line after the elements");
    file.header.emplace_back(Cp1252ToUtf8(line.substr(0, eq)), Cp1252ToUtf8(line.substr(eq + 1)));
  }
  if (lineNo == 0) return fail("no design file (empty)");
  return true;
}

template <typename T>
void AppendNumber(std::string& out, T v) {
  char buf[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double: 0.1
  // stays "0.1". 32 bytes hold any such number.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, p);
}

}  // namespace

std::string DesignFile::Get(std::string_view key) const {
  // With a repeated key the first one counts, here and in Set.
  for (const auto& [k, v] : header)
    if (k == key) return v;
  return {};
}

void DesignFile::Set(std::string_view key, std::string value) {
  for (auto& [k, v] : header)
    if (k == key) {
      v = std::move(value);
      return;
    }
  header.emplace_back(std::string(key), std::move(value));
}

int32_t DesignFile::SubPerMast() const { return WholeNumber(Get("subpermast")); }
int32_t DesignFile::UorPerSub() const { return WholeNumber(Get("uorpersub")); }

void DesignFile::SetUnits(std::string master, std::string sub, int32_t subPerMast, int32_t uorPerSub) {
  Set("master", std::move(master));
  Set("sub", std::move(sub));
  Set("subpermast", std::to_string(subPerMast));
  Set("uorpersub", std::to_string(uorPerSub));
}

std::optional<DesignFile> Parse(std::string_view bytes, std::string* error) {
  DesignFile file;
  if (!ParseInto(bytes, file, nullptr, error)) return std::nullopt;
  return file;
}

void AppendElementLine(std::string& out, const Element& e, bool crlf) {
  out += "E ";
  AppendNumber(out, e.level);
  out += ' ';
  AppendNumber(out, e.colour);
  for (int32_t r : e.range) {
    out += ' ';
    AppendNumber(out, r);
  }
  for (int64_t n : e.linkage) {
    out += ' ';
    AppendNumber(out, n);
  }
  out += crlf ? "\r\n" : "\n";
}

// Writes elements, then shapes, then references. Lines that were mixed in the file read are
// therefore regrouped, each kind keeping its own order.
std::string Format(const DesignFile& file, bool crlf) {
  std::string eol = crlf ? "\r\n" : "\n";
  std::string out = std::string(kMagic) + eol;
  for (const auto& [k, v] : file.header) out += Utf8ToCp1252(k) + "=" + Utf8ToCp1252(v) + eol;
  for (const Element& e : file.elements) AppendElementLine(out, e, crlf);
  for (const Shape& s : file.shapes) {
    out += s.kind == Shape::Kind::Line ? "L " : "P ";
    AppendNumber(out, s.level);
    out += ' ';
    AppendNumber(out, s.colour);
    for (const auto& point : s.points)
      for (double v : point) {
        out += ' ';
        AppendNumber(out, v);
      }
    out += eol;
  }
  for (const Reference& r : file.references) out += "R " + Utf8ToCp1252(r.file) + "|" + Utf8ToCp1252(r.name) + eol;
  return out;
}

namespace {

// Read and ReadEach.
DesignFile ReadInto(const std::filesystem::path& hostPath, const ElementVisitor* visit, std::string& bytes) {
  // In one read: large models are read by the batch servers for every envelope.
  if (fs::ReadAll(hostPath, bytes) != 0)
    throw OwnError("dgn::Read", "Design file '%0%' cannot be read", {hostPath.string()});
  DesignFile file;
  std::string why;
  if (!ParseInto(bytes, file, visit, &why))
    throw OwnError("dgn::Read", "'%0%' is no design file: %1%", {hostPath.string(), why});
  return file;
}

}  // namespace

DesignFile Read(const std::filesystem::path& hostPath) {
  std::string bytes;
  return ReadInto(hostPath, nullptr, bytes);
}

// The text in each ElementLine points into `buffer`, so the visitor must leave the buffer alone.
DesignFile ReadEach(const std::filesystem::path& hostPath, const ElementVisitor& visit, std::string& buffer) {
  return ReadInto(hostPath, &visit, buffer);
}

void Write(const std::filesystem::path& hostPath, const DesignFile& file, bool crlf) {
  if (!fs::ReplaceFileAtomically(hostPath, Format(file, crlf), 0644))
    throw OwnError("dgn::Write", "Design file '%0%' cannot be written", {hostPath.string()});
}

// Looks at the first line only; a file that passes can still fail in Read.
bool IsDesignFile(const std::filesystem::path& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first)) return false;
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first == kMagic;
}

}  // namespace qm::dgn
