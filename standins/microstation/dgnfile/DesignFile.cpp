#include "standins/microstation/dgnfile/DesignFile.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <type_traits>

#include "platform/fs/AtomicFile.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm::dgn {
namespace {

int32_t WholeNumber(const std::string& text) {
  int32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return -1;
  return v;
}

// Reads a decimal number as std::from_chars does (an optional '-', then digits), inline: the batch
// servers read every element of every model through here.
template <typename T>
[[gnu::always_inline]] inline bool NextNumber(std::string_view line, size_t& pos, T& out) {
  static_assert(std::is_signed_v<T> && sizeof(T) <= sizeof(uint64_t));
  const size_t n = line.size();
  while (pos < n && line[pos] == ' ') ++pos;
  if (pos >= n) return false;
  const bool negative = line[pos] == '-';
  size_t p = pos + negative;
  const size_t first = p;
  uint64_t v = 0;
  for (; p < n; ++p) {
    const unsigned d = static_cast<unsigned char>(line[p]) - unsigned('0');
    if (d > 9) break;
    v = v * 10 + d;
  }
  if (p == first) return false;
  if (p - first > size_t(std::numeric_limits<T>::digits10)) {
    // Long enough to overflow: checked again digit by digit.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    v = 0;
    for (size_t i = first; i < p; ++i)
      if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, unsigned(line[i] - '0'), &v) || v > limit)
        return false;
  }
  out = negative ? static_cast<T>(0 - v) : static_cast<T>(v);
  pos = p;
  return pos == n || line[pos] == ' ';
}

template <typename T>
void AppendNumber(std::string& out, T v) {
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, p);
}

}  // namespace

std::string DesignFile::Get(std::string_view key) const {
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
  auto fail = [&](std::string why) -> std::optional<DesignFile> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  DesignFile file;
  file.elements.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
  size_t pos = 0;
  size_t lineNo = 0;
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
      Element e;
      size_t p = 1;
      bool ok = NextNumber(line, p, e.level) && NextNumber(line, p, e.colour);
      for (int32_t& r : e.range) ok = ok && NextNumber(line, p, r);
      if (ok && p < line.size()) e.linkage.reserve(4);  // a linkage has four numbers
      while (ok) {
        while (p < line.size() && line[p] == ' ') ++p;
        if (p >= line.size()) break;
        int64_t n = 0;
        ok = NextNumber(line, p, n);
        e.linkage.push_back(n);
      }
      if (!ok) return fail("line " + std::to_string(lineNo) + ": bad element");
      file.elements.push_back(std::move(e));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return fail("line " + std::to_string(lineNo) + ": no key=value");
    if (!file.elements.empty()) return fail("line " + std::to_string(lineNo) + ": header line after the elements");
    file.header.emplace_back(Cp1252ToUtf8(line.substr(0, eq)), Cp1252ToUtf8(line.substr(eq + 1)));
  }
  if (lineNo == 0) return fail("no design file (empty)");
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

std::string Format(const DesignFile& file, bool crlf) {
  std::string eol = crlf ? "\r\n" : "\n";
  std::string out = std::string(kMagic) + eol;
  for (const auto& [k, v] : file.header) out += Utf8ToCp1252(k) + "=" + Utf8ToCp1252(v) + eol;
  for (const Element& e : file.elements) AppendElementLine(out, e, crlf);
  return out;
}

DesignFile Read(const std::filesystem::path& hostPath) {
  std::ifstream in(hostPath, std::ios::binary | std::ios::ate);
  if (!in) throw OwnError("dgn::Read", "Design file '%0%' cannot be read", {hostPath.string()});
  // In one read: large models are read by the batch servers for every envelope.
  std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    throw OwnError("dgn::Read", "Design file '%0%' cannot be read", {hostPath.string()});
  std::string why;
  std::optional<DesignFile> file = Parse(bytes, &why);
  if (!file) throw OwnError("dgn::Read", "'%0%' is no design file: %1%", {hostPath.string(), why});
  return std::move(*file);
}

void Write(const std::filesystem::path& hostPath, const DesignFile& file, bool crlf) {
  if (!fs::ReplaceFileAtomically(hostPath, Format(file, crlf), 0644))
    throw OwnError("dgn::Write", "Design file '%0%' cannot be written", {hostPath.string()});
}

bool IsDesignFile(const std::filesystem::path& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first)) return false;
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first == kMagic;
}

}  // namespace qm::dgn
