#pragma once
#include <string>
#include <string_view>

// Text conversions and comparisons the original runtime did silently. Texts in memory are UTF-8;
// ANSI files are Windows-1252 on disk.
namespace qm {

// Windows-1252 bytes to UTF-8. The five bytes 1252 leaves undefined (0x81 0x8D 0x8F 0x90 0x9D)
// become the C1 controls of the same value, as Windows converts them.
std::string Cp1252ToUtf8(std::string_view cp1252);

// UTF-8 to Windows-1252. A character 1252 cannot hold, or an invalid UTF-8 sequence, becomes "?"
// and sets *lossy (when given) to true; otherwise *lossy is set to false.
std::string Utf8ToCp1252(std::string_view utf8, bool* lossy = nullptr);

// Upper/lower case of ASCII and of the letters Windows-1252 holds; every other character stays.
std::string UCase(std::string_view s);
std::string LCase(std::string_view s);

// Case-insensitive comparisons under the same rule (text compare of the system).
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

// The text without blanks (" " only, as the runtime's Trim; tabs and line ends stay) at both ends,
// at the start, or at the end.
std::string_view TrimSpaces(std::string_view s);
std::string_view LTrimSpaces(std::string_view s);
std::string_view RTrimSpaces(std::string_view s);
// True for a text that is empty after TrimSpaces.
inline bool IsBlank(std::string_view s) { return TrimSpaces(s).empty(); }
// The text without any of `chars` at both ends, or at the start: for file formats and command lines
// whose blanks include tabs or line ends.
std::string_view TrimChars(std::string_view s, std::string_view chars);
std::string_view LTrimChars(std::string_view s, std::string_view chars);

// Decodes one UTF-8 character at s[pos] and advances pos. An invalid byte decodes as U+FFFD and
// advances by one.
char32_t NextCodePoint(std::string_view s, size_t& pos);
// The first `count` characters (not bytes) of a text.
std::string LeftChars(std::string_view text, size_t count);
// Appends the UTF-8 form of cp to out.
void AppendUtf8(std::string& out, char32_t cp);
// UTF-8 to UTF-16 and back (texts the Windows side hands out as UTF-16); an unpaired surrogate
// becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The upper/lower case of one character under the rule of UCase/LCase.
char32_t UpperChar(char32_t c);
char32_t LowerChar(char32_t c);

}  // namespace qm
