#include "database/DumpToText.h"

#include <cctype>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/FileOperationModule.h"
#include "core/FileOperations.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm::risread {

namespace {

constexpr std::string_view kProc = "CRIS::RISDumpParse";
using ris::kEndOfTable;
using ris::kVariableMark;
constexpr char kSep = '\x01';
// Blocks are read no larger than this: the state is carried from block to block anyway, and a
// block this size stays in the cache while it is converted.
constexpr size_t kReadSize = size_t{1} << 20;

[[noreturn]] void Own(std::string_view text, std::initializer_list<std::string_view> args = {}) {
  throw Error(kErrOwn, "", MessageTemplate(text, args));
}

[[noreturn]] void FileError(std::string_view what, std::string_view path) {
  throw Error(75, std::string(kAppTitle), "Path/File access error (" + std::string(what) + " '" + std::string(path) + "')");
}

std::string_view TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool IsNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || c == '#' || u >= 0x80;
}

// A schema heading ("create schema X ..." or "default schema X"); `name` receives what follows
// the phrase.
bool IsSchemaHeading(std::string_view line, std::string_view& rest) {
  for (std::string_view phrase : {std::string_view("create schema "), std::string_view("default schema ")}) {
    if (StartsWithNoCase(line, phrase)) {
      rest = line.substr(phrase.size());
      return true;
    }
  }
  return false;
}

// The whole name, ignoring case: "pd_1" does not name the heading of "pd_12".
bool NamesSchema(std::string_view rest, std::string_view schema) {
  rest = TrimBlanks(rest);
  if (rest.size() < schema.size() || !EqualsNoCase(rest.substr(0, schema.size()), schema)) return false;
  return rest.size() == schema.size() || !IsNameChar(rest[schema.size()]);
}

struct ColumnDef {
  std::string name;
  std::string type;  // empty when the definition has none
};

std::vector<std::string_view> SplitAt(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  size_t p = 0;
  for (size_t q; (q = s.find(sep, p)) != std::string_view::npos; p = q + sep.size()) out.push_back(s.substr(p, q - p));
  out.push_back(s.substr(p));
  return out;
}

std::vector<ColumnDef> ParseColumnList(std::string_view createLine) {
  size_t open = createLine.find(" (");
  size_t close = createLine.rfind(')');
  if (createLine.find('(') == std::string_view::npos || close == std::string_view::npos || open == std::string_view::npos ||
      close < open + 2)
    Own("Incorrect RIS dump file format");
  std::string_view list = TrimBlanks(createLine.substr(open + 2, close - open - 2));
  std::vector<ColumnDef> cols;
  if (list.empty()) return cols;
  for (std::string_view def : SplitAt(list, ", ")) {
    std::vector<std::string_view> words;
    for (std::string_view w : SplitAt(TrimBlanks(def), " "))
      if (!w.empty()) words.push_back(w);
    ColumnDef c;
    if (!words.empty()) c.name = std::string(words[0]);
    if (words.size() > 1) c.type = std::string(words[1]);
    cols.push_back(std::move(c));
  }
  return cols;
}

bool ParseWholeNumber(std::string_view s, long long& n) {
  s = TrimBlanks(s);
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i >= s.size()) return false;
  long long v = 0;
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9' || v > 100000000000LL) return false;
    v = v * 10 + (s[k] - '0');
  }
  n = s[0] == '-' ? -v : v;
  return true;
}

// The dump in blocks of at most gRISDumpBlockSize bytes, each cut after its last line break; a
// block without one is taken whole and the next continues the same line.
class BlockReader {
 public:
  explicit BlockReader(const std::string& path) : in_(fs::ToHostPath(path), std::ios::binary) {
    if (!in_) FileError("open", path);
    // No larger than the file needs: small dumps do not pay for a whole block.
    std::error_code ec;
    auto size = std::filesystem::file_size(fs::ToHostPath(path), ec);
    const size_t block = std::min(gRISDumpBlockSize, kReadSize);
    size_ = std::max<size_t>(std::min<uintmax_t>(block, ec ? block : size + 1), kRISDumpMinBlockSize);
    buf_ = std::make_unique_for_overwrite<char[]>(size_);
  }
  bool Next(std::string_view& block, bool& startsLine) {
    size_t left = end_ - begin_;
    if (left && begin_) std::memmove(buf_.get(), buf_.get() + begin_, left);
    begin_ = 0;
    end_ = left;
    if (!eof_) {
      in_.read(buf_.get() + end_, static_cast<std::streamsize>(size_ - end_));
      if (in_.bad()) throw Error(57, std::string(kAppTitle), "Device I/O error");
      end_ += static_cast<size_t>(in_.gcount());
      if (end_ < size_) eof_ = true;
    }
    if (end_ == 0) return false;
    size_t cut = end_;
    if (!eof_) {
      const void* lf = memrchr(buf_.get(), '\n', end_);
      if (lf) cut = static_cast<size_t>(static_cast<const char*>(lf) - buf_.get()) + 1;
    }
    block = std::string_view(buf_.get(), cut);
    startsLine = nextStartsLine_;
    nextStartsLine_ = buf_[cut - 1] == '\n';
    begin_ = cut;
    Pump();
    return true;
  }

 private:
  std::ifstream in_;
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  bool nextStartsLine_ = true;
};

// Where the end-of-table marker stands at the start of a line, or npos.
size_t FindEndOfTable(std::string_view data, bool startsLine) {
  for (size_t p = data.find(kEndOfTable); p != std::string_view::npos; p = data.find(kEndOfTable, p + 1))
    if (p == 0 ? startsLine : data[p - 1] == '\n') return p;
  return std::string_view::npos;
}

#ifdef __SSE2__
// Bit i set where p[i] is c, for the 64 bytes from p.
inline uint64_t Mask64(const char* p, char c) {
  const __m128i v = _mm_set1_epi8(c);
  uint64_t m = 0;
  for (int k = 0; k < 4; ++k)
    m |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(
             _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), v))))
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

std::string ReplaceAll(std::string_view s, std::string_view find, std::string_view with) {
  std::string out;
  out.reserve(s.size());
  size_t p = 0;
  for (size_t q; (q = s.find(find, p)) != std::string_view::npos; p = q + find.size()) {
    out.append(s.substr(p, q - p));
    out.append(with);
  }
  out.append(s.substr(p));
  return out;
}

// Variable rows to delimited rows, carrying the quote state and blank runs from block to block.
class VariableConverter {
 public:
  // Converts `in` piece by piece into a small buffer that stays in the cache, handing each full
  // buffer to `write`. The state lives in locals while a piece is converted: stores into the
  // buffer could otherwise alias it. The output of a value still open at the end of a piece stays
  // in the buffer (up to a piece's length), so that it can still be enclosed.
  template <typename Write>
  void Convert(std::string_view in, Write&& write) {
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

  // The end of the table's rows: a value left open there is written as it stands.
  template <typename Write>
  void Finish(Write&& write) {
    char* o = buf_ + carried_;
    if (state_ != Outside) o = Close(o, valueStart_, length_, oneDoubleQuote_, lineBreak_ && kept_);
    write(buf_, static_cast<size_t>(o - buf_));
    state_ = Outside;
    carried_ = 0;
    kept_ = false;
  }

 private:
  static constexpr size_t kPiece = 1 << 16;
  enum State { Outside, Inside, QuoteSeen } state_ = Outside;

  // The end of a value whose output began at buf_ + start: the text reader takes "" alone for
  // the empty text, " alone for one quote, and a value with line breaks enclosed in quotes.
  char* Close(char* o, size_t start, size_t length, bool& oneDoubleQuote, bool enclose) {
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

  size_t blanks_ = 0;
  size_t length_ = 0;            // characters of the open value so far
  size_t valueStart_ = 0;        // where its output begins in buf_
  size_t carried_ = 0;           // output kept in buf_ from the last piece
  bool oneDoubleQuote_ = false;  // the value so far is one double quote, not yet written
  bool lineBreak_ = false;       // the value holds a line break
  bool kept_ = false;            // all of the value's output is still in buf_
  char buf_[kPiece * 3 + 256];
};

class ScopedFileRemoval {
 public:
  std::string data, schemaIni;
  bool keep = false;
  ~ScopedFileRemoval() {
    if (keep) return;
    if (!data.empty()) DeleteFileA(data, false);
    if (!schemaIni.empty()) DeleteFileA(schemaIni, false);
  }
};

}  // namespace

void RISDumpParse(std::string_view DumpFileName, std::string_view Schema, std::string_view Table,
                  std::string& LoadFileName, std::string& SchemaFileName, bool Replace32768With0,
                  const std::function<std::string()>& GetWorkDir) {
  int step = 1;
  ScopedFileRemoval files;
  std::unique_ptr<BlockReader> reader;
  std::ofstream out;
  try {
    if (TrimBlanks(Schema).empty()) Own("Schema name not defined");
    if (TrimBlanks(Table).empty()) Own("Table name not defined");
    if (!IsFileExists(DumpFileName, kExistsFile)) Own("RIS dump file '%0%' not found", {DumpFileName});
    const std::string dumpPath(DumpFileName);
    const std::string schemaAnsi = Utf8ToCp1252(Schema);
    const std::string tableHead = "create table " + Utf8ToCp1252(Table) + " (";

    // Finding the table and its column line.
    step = 2;
    bool schemaFound = false, tableFound = false, columnLineFound = false, variable = false;
    std::vector<ColumnDef> columns;
    std::vector<std::string> positions;
    std::string_view block, rest;
    size_t dataStart = 0;
    bool startsLine = true, haveBlock = false;
    reader = std::make_unique<BlockReader>(dumpPath);
    bool searching = true;
    while (searching && (haveBlock = reader->Next(block, startsLine))) {
      size_t pos = 0;
      bool lineStart = startsLine;
      while (pos < block.size()) {
        size_t lf = block.find('\n', pos);
        size_t next = lf == std::string_view::npos ? block.size() : lf + 1;
        std::string_view line = block.substr(pos, next - pos);
        bool wholeLine = lineStart;
        lineStart = lf != std::string_view::npos;
        pos = next;
        if (!wholeLine) continue;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        std::string_view lt = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
        if (tableFound) {
          const std::string& first = columns[0].name;
          if (lt.substr(0, kVariableMark.size()) == kVariableMark) {
            std::string mark = std::string(kVariableMark) + " " + first + " ";
            if (line.find(mark) == std::string_view::npos) Own("Incorrect RIS dump file format");
            variable = true;
          } else if (lt.size() > first.size() + 1 && lt.compare(0, first.size() + 2, first + " 1") == 0) {
            for (std::string_view t : SplitAt(TrimBlanks(lt), " ")) positions.emplace_back(t);
          } else if (lt.substr(0, 9) == "***RIS***" || StartsWithNoCase(lt, "create table ") ||
                     IsSchemaHeading(lt, rest)) {
            searching = false;  // the table's rows begin without a column line
            break;
          } else {
            continue;  // the insert line
          }
          columnLineFound = true;
          dataStart = pos;
          searching = false;
          break;
        }
        if (IsSchemaHeading(lt, rest)) {
          if (schemaFound) {
            searching = false;
            break;
          }
          schemaFound = NamesSchema(rest, schemaAnsi);
          continue;
        }
        if (schemaFound && StartsWithNoCase(lt, tableHead)) {
          columns = ParseColumnList(lt);
          tableFound = true;
          if (columns.empty()) {
            searching = false;
            break;
          }
        }
      }
    }
    if (!schemaFound) Own("Schema '%0%' not found in dump file '%1%'", {Schema, DumpFileName});
    if (!tableFound) Own("Table '%0%' (schema '%1%') not found in dump file '%2%'", {Table, Schema, DumpFileName});
    if (columns.empty()) Own("No columns in table: '%0%' found", {Table});
    if (!columnLineFound || (!variable && (positions.empty() || positions[0].empty())))
      Own("Columns width of table: '%0%' not defined", {Table});

    // Copying the rows.
    step = 3;
    const std::string workDir = GetWorkDir();
    files.data = workDir + GetTempBaseName() + ".txt";
    out.open(fs::ToHostPath(files.data), std::ios::binary | std::ios::trunc);
    if (!out) FileError("create", files.data);
    auto converter = std::make_unique<VariableConverter>();
    bool ended = false;
    std::string_view data = block.substr(dataStart);
    bool dataStartsLine = true;
    while (true) {
      std::string replaced;
      if (Replace32768With0) {
        replaced = ReplaceAll(data, "-32768", variable ? "0" : "0     ");
        data = replaced;
      }
      size_t cut = FindEndOfTable(data, dataStartsLine);
      if (cut != std::string_view::npos) {
        data = data.substr(0, cut);
        ended = true;
      }
      if (variable) {
        auto write = [&](const char* b, size_t n) { out.write(b, static_cast<std::streamsize>(n)); };
        converter->Convert(data, write);
        if (ended) converter->Finish(write);
      } else {
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
      }
      if (!out) FileError("write", files.data);
      if (ended || !haveBlock || !reader->Next(block, dataStartsLine)) break;
      data = block;
    }
    reader.reset();
    out.close();
    if (!out) FileError("write", files.data);
    if (!ended) Own("Incorrect RIS dump file: '" + std::string(kEndOfTable) + "' not found");

    // Describing the data file.
    step = 4;
    files.schemaIni = GetWorkDir() + "Schema.ini";
    std::string ini = "[" + GetFileName(files.data) + "]\r\nColNameHeader=False\r\n";
    ini += variable ? std::string("Format=Delimited(") + kSep + ")\r\n" : "Format=FixedLength\r\n";
    ini += "CharacterSet=ANSI\r\n";
    for (size_t i = 0; i < columns.size(); ++i) {
      const ColumnDef& c = columns[i];
      const std::string name = Cp1252ToUtf8(c.name);
      if (c.type.empty()) Own("Type of column: '%0%' not found", {name});
      long long width = 0;
      const std::string type = LCase(c.type);
      std::string textType = type.find("smallint") != std::string::npos ? "short"
                             : type.find("int") != std::string::npos    ? "long"
                             : (type.find("decimal") != std::string::npos || type.find("real") != std::string::npos ||
                                type.find("double") != std::string::npos)
                                 ? "double"
                                 : "char";
      bool withWidth = !variable || textType == "char";
      if (!variable) {
        if (positions.size() <= 3 * i + 2) Own("Width of column: '%0%' not found", {name});
        long long a = 0, b = 0;
        if (!ParseWholeNumber(positions[3 * i + 1], a) || !ParseWholeNumber(positions[3 * i + 2], b))
          Own("Width ('%0%', '%1%') for column: '%2%' not correct",
              {Cp1252ToUtf8(positions[3 * i + 1]), Cp1252ToUtf8(positions[3 * i + 2]), name});
        width = b - a + 2;
      } else if (withWidth) {
        // char(n): n + 1; a char without length, and any type the reader does not know, 240.
        size_t open = type.find('(');
        width = 240;
        if (type.find("char") != std::string::npos && open != std::string::npos && open + 1 < type.size() &&
            std::isdigit(static_cast<unsigned char>(type[open + 1])) && type.back() == ')') {
          long long n = 0;
          if (!ParseWholeNumber(type.substr(open + 1, type.rfind(')') - open - 1), n))
            throw Error(13, std::string(kAppTitle), "Type mismatch");
          width = n + 1;
        }
      }
      ini += "Col" + std::to_string(i + 1) + "=" + c.name + " " + textType;
      if (withWidth) ini += " width " + std::to_string(width);
      ini += "\r\n";
    }
    out.open(fs::ToHostPath(files.schemaIni), std::ios::binary | std::ios::trunc);
    if (!out) FileError("create", files.schemaIni);
    out.write(ini.data(), static_cast<std::streamsize>(ini.size()));
    out.close();
    if (!out) FileError("write", files.schemaIni);
    files.keep = true;
    LoadFileName = files.data;
    SchemaFileName = files.schemaIni;
  } catch (...) {
    Error e = CurrentError();
    reader.reset();
    if (out.is_open()) out.close();
    LoadFileName.clear();
    SchemaFileName.clear();
    throw e.Rethrown(kProc, step);
  }
}

}  // namespace qm::risread
