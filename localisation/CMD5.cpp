/*
 * Computes an MD5-style digest over text, raw bytes or a file. Each public digest call resets the
 * state with Init, passes its bytes through Feed, which runs ProcessBlock on every full 64 bytes,
 * and ends with Finish, which pads, runs the last block and writes the hex text. The registers,
 * the byte count and the block buffer are shared by all these steps, so one object can work on
 * only one digest at a time. Finish does not reset them, which is why the registers can still be
 * read afterwards.
 */
#include "localisation/CMD5.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {

namespace {

constexpr uint32_t kInitA = 0x67452301u;
constexpr uint32_t kInitB = 0xEFCDAB89u;
constexpr uint32_t kInitC = 0x98BADCFEu;
constexpr uint32_t kInitD = 0x10325476u;

// The length field holds n * 8 in 32 bits; the original class overflowed from 2^28 bytes on.
constexpr int64_t kMaxBytes = int64_t{1} << 28;

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// Needs s from 1 to 31: a shift by 32, as s = 0 would cause, is undefined.
uint32_t Rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

Error OverflowError() { return Error(6, std::string(kAppTitle), "Overflow"); }

}  // namespace

CMD5::CMD5() { Init(); }

void CMD5::Init() {
  a_ = kInitA;
  b_ = kInitB;
  c_ = kInitC;
  d_ = kInitD;
  byteCount_ = 0;
}

// The cast makes values from 2^31 up negative: the initial b_, 0xEFCDAB89, reads as "-271733879".
std::string CMD5::RegisterA() const { return std::to_string(static_cast<int32_t>(a_)); }
std::string CMD5::RegisterB() const { return std::to_string(static_cast<int32_t>(b_)); }
std::string CMD5::RegisterC() const { return std::to_string(static_cast<int32_t>(c_)); }
std::string CMD5::RegisterD() const { return std::to_string(static_cast<int32_t>(d_)); }

int32_t CMD5::LongLeftRotate(int32_t& value, int32_t& bits) {
  // The remainder keeps the sign, so 33 becomes 1 and rotates, while 32 gives 0 and -1 stays -1,
  // both leaving value alone. The early return also keeps Rotl within its shift range.
  bits %= 32;
  if (bits <= 0) return value;
  value = static_cast<int32_t>(Rotl(static_cast<uint32_t>(value), bits));
  return value;
}

void CMD5::ProcessBlock() {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Words are put together low byte first by shifts, so the result does not depend on the host's
    // byte order.
    x[i] = uint32_t{buffer_[i * 4]} | uint32_t{buffer_[i * 4 + 1]} << 8 | uint32_t{buffer_[i * 4 + 2]} << 16 |
           uint32_t{buffer_[i * 4 + 3]} << 24;
  }
  uint32_t a = a_, b = b_, c = c_, d = d_;
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      // From step 16 on the words are taken in another order: steps 16, 17 and 18 read words 1, 6
      // and 11. Modulo 16 keeps g inside x.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t next = b + Rotl(a + f + kSine[i] + x[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding to the old registers, not replacing them, chains each block to those before it.
  a_ += a;
  b_ += b;
  c_ += c;
  d_ += d;
}

void CMD5::Feed(const unsigned char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The running count gives the place in the buffer, so input may arrive in pieces of any size
    // with the same digest.
    buffer_[byteCount_ % 64] = data[i];
    ++byteCount_;
    if (byteCount_ % 64 == 0) ProcessBlock();
  }
}

std::string CMD5::Finish() {
  const int64_t n = byteCount_;
  if (n >= kMaxBytes) throw OverflowError();
  // Feed has already processed the full blocks, so just bytes 0 to r - 1 are waiting. For empty
  // input or a multiple of 64, r is 0 and a whole block of padding follows.
  const size_t r = static_cast<size_t>(n % 64);
  unsigned char length[8] = {};
  // The length is in bits, low byte first: 3 input bytes give 24, so byte 56 is 0x18 and the other
  // seven are zero.
  const uint32_t bits = static_cast<uint32_t>(n) * 8u;
  for (int i = 0; i < 4; ++i) length[i] = static_cast<unsigned char>(bits >> (8 * i));

  if (r < 56) {
    // RFC 1321.
    buffer_[r] = 0x80;
    std::memset(buffer_.data() + r + 1, 0, 55 - r);
  } else if (r > 56 && n < 64) {
    // RFC 1321: the pad runs into a second block.
    buffer_[r] = 0x80;
    std::memset(buffer_.data() + r + 1, 0, 63 - r);
    ProcessBlock();
    std::memset(buffer_.data(), 0, 56);
  }
  // Not RFC 1321, kept for the existing language-file keys: with r == 56 the length field follows
  // the waiting bytes directly, and with r > 56 and n >= 64 it overwrites bytes 56..63 of the last
  // block; in both cases no 0x80 byte enters the digest.
  std::memcpy(buffer_.data() + 56, length, 8);
  ProcessBlock();

  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  for (uint32_t reg : {a_, b_, c_, d_}) {
    // Each register is written low byte first, so 0x67452301 would print as "01234567".
    for (int i = 0; i < 4; ++i) {
      const unsigned byte = (reg >> (8 * i)) & 0xFFu;
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string CMD5::DigestBytesToHexStr(std::string_view bytes, bool flag) {
  flag_ = flag;
  Init();
  // Checked before feeding, because byteCount_ has only 32 bits. Init has already run, so a
  // refused input leaves the initial register values.
  if (static_cast<int64_t>(bytes.size()) >= kMaxBytes) throw OverflowError();
  Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return Finish();
}

std::string CMD5::DigestStrToHexStr(const std::string& text, bool flag) {
  return DigestBytesToHexStr(Utf8ToCp1252(text), flag);
}

std::string CMD5::DigestFileToHexStr(const std::string& filePath, bool flag) {
  flag_ = flag;
  Init();
  const auto host = fs::ToHostPath(filePath);
  std::error_code ec;
  if (std::filesystem::is_directory(host, ec)) {
    throw fs::FsError(std::make_error_code(std::errc::is_a_directory));
  }
  const auto size = std::filesystem::file_size(host, ec);
  if (ec) throw fs::FsError(ec);
  std::ifstream in(host, std::ios::binary);
  if (!in) throw fs::FsError(errno);
  // Too long for the length field: known before reading a byte.
  if (size >= uint64_t(kMaxBytes)) throw OverflowError();
  char block[64 * 1024];
  while (in) {
    in.read(block, sizeof block);
    const auto got = in.gcount();
    // The last read usually comes up short and fails the stream, yet its bytes count: a file of
    // 70000 bytes gives 65536, then 4464. An empty file stops here and still gets its padding
    // block.
    if (got <= 0) break;
    // The file may have grown since its size was taken, so the running total is tested as well.
    if (byteCount_ + got >= kMaxBytes) throw OverflowError();
    Feed(reinterpret_cast<const unsigned char*>(block), static_cast<size_t>(got));
  }
  // Reaching the end also stops the loop; bad() singles out a real read error, so that no digest
  // of a partly read file is returned.
  if (in.bad()) throw fs::FsError(std::make_error_code(std::errc::io_error));
  return Finish();
}

}  // namespace qm
