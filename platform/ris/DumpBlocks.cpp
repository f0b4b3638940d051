/*
 * Hands out a large file in pieces that end at line breaks, and finds in such pieces the line that
 * closes a table's rows. The reader keeps one buffer, where the bytes behind a cut wait to open
 * the next block. The scanner carries quote and line state from one piece to the next, so pieces
 * must arrive in order and without gaps.
 */
#include "platform/ris/DumpBlocks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/fs/FsError.h"
#include "platform/runtime/Pump.h"

namespace qm::ris {

DumpBlockReader::DumpBlockReader(const std::string& hostPath, size_t blockSize) : in_(hostPath, std::ios::binary) {
  if (!in_) throw fs::FsError(errno ? errno : ENOENT);
  // No larger than the file needs: small dumps do not pay for a whole block.
  std::error_code ec;
  const auto fileSize = std::filesystem::file_size(hostPath, ec);
  // The extra byte makes the first read of a small file come up short: 100 bytes read into a
  // buffer of 101 set eof_ at once, so the unfinished last line need not wait for another call.
  size_ = std::max<size_t>(std::min<uintmax_t>(blockSize, ec ? blockSize : fileSize + 1), kMinDumpBlockSize);
  buf_ = std::make_unique_for_overwrite<char[]>(size_);
}

bool DumpBlockReader::Next(std::string_view& block) {
  const size_t left = end_ - begin_;
  if (left && begin_) std::memmove(buf_.get(), buf_.get() + begin_, left);
  begin_ = 0;
  end_ = left;
  if (!eof_) {
    in_.read(buf_.get() + end_, static_cast<std::streamsize>(size_ - end_));
    if (in_.bad()) throw fs::FsError(EIO);
    end_ += static_cast<size_t>(in_.gcount());
    if (end_ < size_) eof_ = true;
  }
  if (end_ == 0) return false;
  size_t cut = end_;
  break_ = {};
  if (const void* lf = memrchr(buf_.get(), '\n', end_)) {
    const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - buf_.get());
    break_ = at > 0 && buf_[at - 1] == '\r' ? std::string_view("\r\n") : std::string_view("\n");
    // At the end of the file the cut stays at end_, as no later read could complete the last line.
    if (!eof_) cut = at + 1;
  }
  block = std::string_view(buf_.get(), cut);
  startsLine_ = nextStartsLine_;
  nextStartsLine_ = buf_[cut - 1] == '\n';
  begin_ = cut;
  Pump();
  return true;
}

size_t RecordBoundaries::FindEndOfTable(std::string_view piece) {
  size_t counted = 0;  // quotes are counted up to here
  auto quotesUpTo = [&](size_t end) {
    if (end <= counted) return;
    // An odd count flips the state; a doubled quote counts as two and leaves it alone.
    if (variable_ && (std::count(piece.begin() + counted, piece.begin() + end, '\'') & 1)) inQuote_ = !inQuote_;
    counted = end;
  };
  for (size_t at = piece.find(kEndOfTable); at != std::string_view::npos; at = piece.find(kEndOfTable, at + 1)) {
    size_t begin = at;
    while (begin > 0 && (piece[begin - 1] == ' ' || piece[begin - 1] == '\t')) --begin;
    if (begin == 0 ? !lineStart_ : piece[begin - 1] != '\n') continue;
    if (!IsEndOfTableLine(LineFrom(piece, begin))) continue;
    quotesUpTo(begin);
    if (!inQuote_) return begin;
  }
  quotesUpTo(piece.size());
  if (!piece.empty()) lineStart_ = piece.back() == '\n';
  return std::string_view::npos;
}

}  // namespace qm::ris
