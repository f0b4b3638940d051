#include "database/DumpToTextFast.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qm::risread {
namespace {

constexpr char kSep = '\x01';

#ifdef __SSE2__
// Bit i set where p[i] is c, for the 64 bytes from p.
inline uint64_t Mask64(const char* p, char c) {
  const __m128i v = _mm_set1_epi8(c);
  uint64_t m = 0;
  for (int k = 0; k < 4; ++k)
    m |= static_cast<uint64_t>(static_cast<uint16_t>(
             _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), v))))
         << (16 * k);
  return m;
}
// How many bits from `pos` on are set in a row, and how many are clear before the next set one
// (both at most 64 - pos).
inline size_t RunOf(uint64_t m, size_t pos) {
  uint64_t x = ~m >> pos;
  return x ? static_cast<size_t>(__builtin_ctzll(x)) : 64 - pos;
}
inline size_t NextOf(uint64_t m, size_t pos) {
  uint64_t x = m >> pos;
  return x ? static_cast<size_t>(__builtin_ctzll(x)) : 64 - pos;
}
// Copies n (at most 64) bytes: always 32 and the rest only for a longer run, so that the usual
// short run costs no loop. Up to 32 bytes beyond the run are read and up to 63 written.
inline void CopyShort(char* o, const char* s, size_t n) {
  auto copy16 = [&](size_t k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
  };
  copy16(0);
  copy16(16);
  if (n > 32) {
    copy16(32);
    copy16(48);
  }
}
#endif

// The length of the run at p (before pe) that holds none of the characters a, b and c; each
// 16 bytes of it are also copied to o (which must have 16 bytes of room beyond the run).
size_t CopyRun(const char* p, const char* pe, char* o, char a, char b, char c) {
  const char* q = p;
#ifdef __SSE2__
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  while (pe - q >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + (q - p)), v);
    int m = _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc)));
    if (m) return static_cast<size_t>(q - p) + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(m)));
    q += 16;
  }
#endif
  for (; q < pe && *q != a && *q != b && *q != c; ++q) o[q - p] = *q;
  return static_cast<size_t>(q - p);
}

}  // namespace

// The state lives in locals while a piece is converted: stores into the buffer could otherwise
// alias it.
void VariableConverter::Convert(std::string_view in, const Write& write) {
  State state = state_;
  size_t blanks = blanks_, length = length_, valueStart = valueStart_, carry = carried_;
  bool oneDoubleQuote = oneDoubleQuote_, lineBreak = lineBreak_, kept = kept_;
  const char* p = in.data();
  const char* e = p + in.size();
  while (p < e) {
    const char* pe = std::min(e, p + kPiece);
    char* o = buf_ + carry;  // at most two bytes out per byte in, plus one blank run
    carry = 0;
    auto quotes = [&] {
      *o++ = '"';
      *o++ = '"';
    };
    auto open = [&] {
      state = Inside, length = 0, oneDoubleQuote = false, lineBreak = false, kept = true;
      valueStart = static_cast<size_t>(o - buf_);
    };
    auto close = [&] {
      o = Close(o, valueStart, length, oneDoubleQuote, lineBreak && kept);
      state = Outside, kept = false;
    };
    auto flushBlanks = [&](const char* at) {
      for (size_t k = (blanks + 1) / 2; k; --k) {
        if (o + 2 * (pe - at) + 4 >= buf_ + kPiece * 3) {  // keep room for the rest of the piece
          write(buf_, static_cast<size_t>(o - buf_));
          o = buf_;
        }
        *o++ = kSep;
      }
      blanks = 0;
    };
    // Inside a value, after a run: a line break or a double quote.
    auto special = [&](char c) {
      if (c == '\n') {
        *o++ = c;
        lineBreak = true;
      } else {
        if (oneDoubleQuote) quotes(), oneDoubleQuote = false;
        if (length == 0) oneDoubleQuote = true;  // held back: the text may be just this quote
        else quotes();
      }
      ++length;
    };
#ifdef __SSE2__
    // 64 bytes at a time: where the blanks, quotes and line breaks stand is found once.
    while (pe - p >= 64 + 32) {
      const uint64_t sq = Mask64(p, '\''), dq = Mask64(p, '"'), bl = Mask64(p, ' '), lf = Mask64(p, '\n');
      const char* w = p;
      size_t pos = 0;
      while (pos < 64) {
        if (state == Outside) {
          if (size_t r = RunOf(bl, pos)) {
            blanks += r;
            pos += r;
            continue;
          }
          if (blanks > 2) flushBlanks(w + pos);
          else if (blanks) *o++ = kSep, blanks = 0;  // the buffer's slack holds one more
          const size_t n = NextOf(sq | dq | bl, pos);
          CopyShort(o, w + pos, n);
          o += n;
          pos += n;
          if (pos == 64 || w[pos] == ' ') continue;
          if (w[pos++] == '\'') open();
          else quotes();
        } else if (state == Inside) {
          if (oneDoubleQuote && w[pos] != '\'') quotes(), oneDoubleQuote = false;
          const size_t n = NextOf(sq | dq | lf, pos);
          CopyShort(o, w + pos, n);
          o += n;
          pos += n;
          length += n;
          if (pos == 64) continue;
          if (w[pos] != '\'') {
            special(w[pos++]);
          } else if (pos == 63) {
            state = QuoteSeen, ++pos;
          } else if (w[pos + 1] == '\'') {  // a doubled quote inside the value, seen at once
            if (oneDoubleQuote) quotes(), oneDoubleQuote = false;
            *o++ = '\'';
            ++length;
            pos += 2;
          } else {  // the value ends here, without a turn through QuoteSeen
            ++pos;
            close();
          }
        } else if (w[pos] == '\'') {  // QuoteSeen: a doubled quote inside the value
          if (oneDoubleQuote) quotes(), oneDoubleQuote = false;
          *o++ = '\'';
          ++length;
          ++pos;
          state = Inside;
        } else {
          close();
        }
      }
      p += 64;
    }
#endif
    while (p < pe) {
      switch (state) {
        case Outside: {
          if (*p == ' ') {
            ++blanks;
            ++p;
            continue;
          }
          if (blanks) flushBlanks(p);
          const size_t run = CopyRun(p, pe, o, ' ', '\'', '"');
          o += run;
          p += run;
          if (p == pe || *p == ' ') break;
          if (*p++ == '\'') open();
          else quotes();
          break;
        }
        case Inside: {
          if (oneDoubleQuote && *p != '\'') quotes(), oneDoubleQuote = false;
          const size_t run = CopyRun(p, pe, o, '\'', '"', '\n');
          o += run;
          p += run;
          length += run;
          if (p == pe) break;
          if (*p == '\'') state = QuoteSeen;
          else special(*p);
          ++p;
          break;
        }
        case QuoteSeen:
          if (*p == '\'') {  // a doubled quote inside the value
            if (oneDoubleQuote) quotes(), oneDoubleQuote = false;
            *o++ = '\'';
            ++length;
            ++p;
            state = Inside;
          } else {  // the value ended; the character belongs outside
            close();
          }
          break;
      }
    }
    const size_t out = static_cast<size_t>(o - buf_);
    if (state != Outside && kept && out - valueStart <= kPiece) {
      write(buf_, valueStart);
      carry = out - valueStart;
      std::memmove(buf_, buf_ + valueStart, carry);
      valueStart = 0;
    } else {
      write(buf_, out);
      kept = false;
    }
  }
  state_ = state;
  blanks_ = blanks;
  length_ = length;
  valueStart_ = valueStart;
  carried_ = carry;
  oneDoubleQuote_ = oneDoubleQuote;
  lineBreak_ = lineBreak;
  kept_ = kept;
}

void VariableConverter::Finish(const Write& write) {
  char* o = buf_ + carried_;
  if (state_ != Outside) o = Close(o, valueStart_, length_, oneDoubleQuote_, lineBreak_ && kept_);
  write(buf_, static_cast<size_t>(o - buf_));
  state_ = Outside;
  carried_ = 0;
  kept_ = false;
}

char* VariableConverter::Close(char* o, size_t start, size_t length, bool& oneDoubleQuote, bool enclose) {
  if (enclose) {
    std::memmove(buf_ + start + 1, buf_ + start, static_cast<size_t>(o - (buf_ + start)));
    buf_[start] = '"';
    ++o;
    *o++ = '"';
  } else if (length == 0) {
    *o++ = '"';
    *o++ = '"';
  } else if (oneDoubleQuote) {
    *o++ = '"';
  }
  oneDoubleQuote = false;
  return o;
}

}  // namespace qm::risread
