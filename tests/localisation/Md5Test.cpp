#include "localisation/CMD5.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"

namespace {

using qm::CMD5;

struct DigestCase {
  std::string text;
  const char* digest;
  bool rfc;  // the RFC 1321 value; false where the final-block rule of the language files departs
};

// Expected values: RFC 1321 where it applies, else computed by hand from the final-block rule
// (last block = waiting bytes up to 56, then the 8-byte length field, no 0x80).
TEST(Md5, DigestsOfTexts) {
  const DigestCase cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E", true},
      {"abc", "900150983CD24FB0D6963F7D28E17F72", true},
      {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65", true},
      {std::string(56, 'a'), "959729528C4D3149AAED8B0ACA8859BB", false},  // RFC: 3B0C8AC7...
      {std::string(57, 'a'), "652B906D60AF96844EBD21B674F35E93", true},
      {std::string(63, 'a'), "B06521F39153D618550606BE297466D5", true},
      {std::string(64, 'a'), "014842D480B571495A4A0363793F7367", true},
      {std::string(120, 'a'), "9636CF2D40650B47F6912AAC2B8A9649", false},  // RFC: 5F61C0CC...
      {std::string(121, 'a'), "5F2AA09B083787F31CFC627C7902789C", false},  // RFC: F6ACFCA2...
      {std::string(128, 'a'), "E510683B3F5FFE4093D021808BC6FF70", true},
      {"Are you sure?", "729A51874FE901B092899E9E8B31C97A", true},
  };
  CMD5 md5;  // one object serves every call
  for (const auto& c : cases) {
    EXPECT_EQ(md5.DigestStrToHexStr(c.text, false), c.digest) << c.text.size() << " characters";
    EXPECT_EQ(CMD5().DigestStrToHexStr(c.text, false), c.digest);
  }
}

TEST(Md5, BytesBeyondPosition56OfTheLastBlockDoNotCount) {
  const std::string a = std::string(120, 'x') + "abcde";
  const std::string b = std::string(120, 'x') + "vwxyz";
  EXPECT_EQ(CMD5().DigestStrToHexStr(a, false), CMD5().DigestStrToHexStr(b, false));
  // Under 64 bytes the pad runs into a second block as in the RFC, so the tail still counts.
  EXPECT_NE(CMD5().DigestStrToHexStr(std::string(58, 'x'), false),
            CMD5().DigestStrToHexStr(std::string(57, 'x') + "y", false));
}

TEST(Md5, TextIsDigestedAsWindows1252) {
  // "é" is one byte (0xE9) on disk and in the digest, not its two UTF-8 bytes.
  EXPECT_EQ(CMD5().DigestStrToHexStr("caf\xC3\xA9", false), CMD5().DigestBytesToHexStr("caf\xE9", false));
  EXPECT_EQ(CMD5().DigestStrToHexStr("\xE2\x82\xAC", false), CMD5().DigestBytesToHexStr("\x80", false));
  // A character the code page lacks counts as "?".
  EXPECT_EQ(CMD5().DigestStrToHexStr("\xD0\x90", false), CMD5().DigestBytesToHexStr("?", false));
}

TEST(Md5, FileGivesTheDigestOfItsBytes) {
  const auto dir = qm::test::MakeScratchDir("md5");
  for (size_t n : {0, 56, 64, 120, 128, 70000}) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 7 + 3) & 0xFF);
    const auto file = dir / (std::to_string(n) + ".bin");
    qm::test::WriteFile(file, bytes);
    CMD5 md5;
    EXPECT_EQ(md5.DigestFileToHexStr(qm::fs::ToWindowsPath(file), false), CMD5().DigestBytesToHexStr(bytes, false))
        << n << " bytes";
  }
  EXPECT_EQ(CMD5().DigestFileToHexStr(qm::fs::ToWindowsPath(dir / "0.bin"), false), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5, MissingFileRaisesTheFileSystemError) {
  const auto dir = qm::test::MakeScratchDir("md5missing");
  try {
    CMD5().DigestFileToHexStr(qm::fs::ToWindowsPath(dir / "none.bin"), false);
    FAIL() << "no error";
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 53);
  }
}

TEST(Md5, InputOf2To28BytesOverflows) {
  const auto file = qm::test::MakeScratchDir("md5big") / "big.bin";
  { std::ofstream(file, std::ios::binary); }
  std::filesystem::resize_file(file, std::uintmax_t{1} << 28);  // sparse: nothing is written
  try {
    CMD5().DigestFileToHexStr(qm::fs::ToWindowsPath(file), false);
    FAIL() << "no error";
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 6);
  }
}

TEST(Md5, RegistersReadAsSignedDecimals) {
  CMD5 md5;
  EXPECT_EQ(md5.RegisterA(), "1732584193");
  EXPECT_EQ(md5.RegisterB(), "-271733879");
  EXPECT_EQ(md5.RegisterC(), "-1732584194");
  EXPECT_EQ(md5.RegisterD(), "271733878");
  md5.DigestStrToHexStr("abc", false);  // 900150983CD24FB0 ... registers low byte first
  EXPECT_EQ(md5.RegisterA(), std::to_string(static_cast<int32_t>(0x98500190u)));
}

TEST(Md5, LongLeftRotate) {
  struct Case {
    int32_t bits, bitsAfter, result;
  };
  const int32_t topAndBottom = static_cast<int32_t>(0x80000001u);
  const Case cases[] = {{1, 1, 3},
                        {33, 1, 3},
                        {0, 0, topAndBottom},
                        {-1, -1, topAndBottom},
                        {-3, -3, topAndBottom},
                        {31, 31, static_cast<int32_t>(0xC0000000u)}};
  for (const auto& c : cases) {
    CMD5 md5;
    int32_t value = topAndBottom, bits = c.bits;
    EXPECT_EQ(md5.LongLeftRotate(value, bits), c.result) << c.bits;
    EXPECT_EQ(value, c.result);
    EXPECT_EQ(bits, c.bitsAfter);
  }
}

}  // namespace
