/*
 * Decodes, encodes, folds and trims UTF-8 text and converts it to and from Windows-1252 and
 * UTF-16. NextCodePoint is the shared decoder: the conversions from UTF-8, the case mapping, the
 * comparisons and LeftChars advance by it, so they agree on where a character ends and what counts
 * as invalid. AppendUtf8 is its counterpart for output. The trimming functions return views into
 * the caller's text, which must outlive them.
 */
#include "platform/runtime/Text.h"

#include <algorithm>

namespace qm {
namespace {

// Code points of the bytes 0x80..0x9F of Windows-1252; undefined bytes keep their own value.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The 1252 byte for a code point, or -1.
int ToCp1252Byte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

}  // namespace

// Reads s[pos] without a check, so pos must be below s.size(); on return it has moved by at least
// one, so loops over a text always end.
char32_t NextCodePoint(std::string_view s, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // The smallest code point that needs this length. It rejects overlong forms: C0 80 would decode
  // to 0, which is below 0x80.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read afresh: E2 41
      // gives U+FFFD and then "A".
      ++pos;
      return 0xFFFD;
    }
    // Each following byte adds six bits: C3 A9 starts with 3 and becomes 0xC0 | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Surrogate values belong to UTF-16 and are not valid as characters in UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

std::string LeftChars(std::string_view text, size_t count) {
  size_t pos = 0;
  // A text with fewer characters than count is returned whole.
  for (size_t n = 0; n < count && pos < text.size(); ++n) NextCodePoint(text, pos);
  return std::string(text.substr(0, pos));
}

// cp is not checked here; surrogates and values above 0x10FFFF must be kept out by the caller.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  // Most texts are plain ASCII, which stays as it is.
  const auto high =
      std::find_if(cp1252.begin(), cp1252.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  std::string out(cp1252.begin(), high);
  if (high == cp1252.end()) return out;
  out.reserve(cp1252.size() + 8);
  for (char ch : cp1252.substr(static_cast<size_t>(high - cp1252.begin()))) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) out += ch;
    else if (b < 0xA0) AppendUtf8(out, kHigh[b - 0x80]);
    else AppendUtf8(out, b);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8, bool* lossy) {
  std::string out;
  out.reserve(utf8.size());
  bool lost = false;
  for (size_t pos = 0; pos < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80) {
      out += utf8[pos++];
      continue;
    }
    // An invalid byte arrives here as U+FFFD, which has no 1252 byte, so it takes the same path as
    // an unmappable character. Each character gives one "?", however many bytes it had.
    const int mapped = ToCp1252Byte(NextCodePoint(utf8, pos));
    if (mapped < 0) {
      out += '?';
      lost = true;
    } else {
      out += static_cast<char>(mapped);
    }
  }
  if (lossy) *lossy = lost;
  return out;
}

char32_t UpperChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  // 0xF7 is the division sign and has no upper case. 0xFF is left to the switch because its
  // capital lies outside Latin-1, at 0x0178.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  switch (c) {
    case 0x0161: return 0x0160;  // š
    case 0x0153: return 0x0152;  // œ
    case 0x017E: return 0x017D;  // ž
    case 0x00FF: return 0x0178;  // ÿ
    default: return c;
  }
}

char32_t LowerChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  // 0xD7 is the multiplication sign, not a letter. 0xDF, the sharp s, lies just above the range
  // and stays.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  switch (c) {
    case 0x0160: return 0x0161;
    case 0x0152: return 0x0153;
    case 0x017D: return 0x017E;
    case 0x0178: return 0x00FF;
    default: return c;
  }
}

namespace {

template <typename F>
std::string MapCase(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out += static_cast<char>(f(b));
      ++pos;
      continue;
    }
    const size_t start = pos;
    const char32_t cp = NextCodePoint(s, pos);
    // A real U+FFFD takes three bytes, so an advance of one can only mean an invalid byte.
    if (cp == 0xFFFD && pos == start + 1) out += s[start];  // keep invalid bytes as they are
    else AppendUtf8(out, f(cp));
  }
  return out;
}

}  // namespace

std::string UCase(std::string_view s) { return MapCase(s, UpperChar); }
std::string LCase(std::string_view s) { return MapCase(s, LowerChar); }

namespace {

// The upper case of the next character; an invalid byte folds to a value of its own so that
// different invalid bytes never compare equal.
char32_t NextFolded(std::string_view s, size_t& pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return UpperChar(b);
  }
  const size_t start = pos;
  const char32_t cp = NextCodePoint(s, pos);
  // The marker lies above 0x10FFFF, so it equals no real character; the byte in its low bits keeps
  // 0x80 (0x200080) apart from 0x81 (0x200081).
  if (cp == 0xFFFD && pos == start + 1) return 0x200000 | b;
  return UpperChar(cp);
}

}  // namespace

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  size_t i = 0, j = 0;
  // An empty prefix matches every text, and a prefix longer than the text fails once the text runs
  // out.
  while (j < prefix.size()) {
    if (i >= s.size() || NextFolded(s, i) != NextFolded(prefix, j)) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (NextFolded(a, i) != NextFolded(b, j)) return false;
  }
  // If only one text is used up, it is a mere prefix of the other and they differ.
  return i == a.size() && j == b.size();
}

std::string_view LTrimChars(std::string_view s, std::string_view chars) {
  const size_t first = s.find_first_not_of(chars);
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

// The set is compared byte by byte, so chars should hold only ASCII; a longer character in it
// would count as separate bytes.
std::string_view TrimChars(std::string_view s, std::string_view chars) {
  s = LTrimChars(s, chars);
  const size_t last = s.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string_view LTrimSpaces(std::string_view s) { return LTrimChars(s, " "); }

std::string_view RTrimSpaces(std::string_view s) {
  const size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string_view TrimSpaces(std::string_view s) { return TrimChars(s, " "); }

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = NextCodePoint(utf8, i);
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper bits 0x3D give 0xD83D, the lower ten bits 0x200 give
      // 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      // The pair is one character, so its second unit is skipped; without this it would be read
      // again as an unpaired surrogate.
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace qm
