#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// MD5 digest as 32 upper-case hex digits. The language files key every English text by this digest,
// and the files users already have were keyed with the final-block rule of the original class, which
// departs from RFC 1321 for inputs with n mod 64 == 56, and for inputs of 64 bytes or more with
// n mod 64 in 57..63 (see Finish). Do not "fix" it: existing keys would no longer match.
class CMD5 {
 public:
  CMD5();

  // Registers of the last digest (of a new object: the initial values) as signed decimal text.
  std::string RegisterA() const;
  std::string RegisterB() const;
  std::string RegisterC() const;
  std::string RegisterD() const;

  // Digest of the bytes of a file (Windows path text). A missing or unreadable file raises the file
  // system's error. The flag is kept but does not change the digest.
  std::string DigestFileToHexStr(const std::string& filePath, bool flag);
  // Digest of a text (UTF-8 in memory), one Windows-1252 byte per character; a character the code
  // page lacks counts as "?".
  std::string DigestStrToHexStr(const std::string& text, bool flag);
  // Digest of raw bytes, as the two above feed them.
  std::string DigestBytesToHexStr(std::string_view bytes, bool flag);

  // Rotates value left by bits mod 32 (sign of the dividend); a remainder <= 0 leaves it unchanged.
  // Both arguments are left holding the results: the rotated value and the remainder.
  int32_t LongLeftRotate(int32_t& value, int32_t& bits);

 private:
  void Init();
  void Feed(const unsigned char* data, size_t n);
  void ProcessBlock();
  std::string Finish();

  uint32_t a_, b_, c_, d_;
  int32_t byteCount_ = 0;
  std::array<unsigned char, 64> buffer_{};
  bool flag_ = false;
};

}  // namespace qm
