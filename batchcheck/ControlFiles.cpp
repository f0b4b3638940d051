/*
 * Builds the fixed-offset binary records of the envelope and interference requests in memory and
 * writes a finished record to a new file. The builders check the ranges and convert the texts
 * first, then append field after field, filling gaps with zero bytes so that each field starts at
 * its offset. Since a record is complete before WriteControlFile sees it, a refused value leaves
 * nothing on disk.
 */
#include "batchcheck/ControlFiles.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/fs/AtomicFile.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"

namespace qm {
namespace {

constexpr const char* kInvalidArgument = "Invalid procedure call or argument";

std::string Zeros(size_t n) { return std::string(n, '\0'); }

// Only ever lengthens. A record already past n stays as it is, which lets a long project number
// run beyond the nominal interference record size.
void PadTo(std::string& record, size_t n) {
  if (record.size() < n) record.resize(n, '\0');
}

// The Windows-1252 bytes of a text; refuses what the code page cannot hold.
std::string AnsiField(std::string_view source, std::string_view field, const std::string& value) {
  bool lossy = false;
  std::string bytes = Utf8ToCp1252(value, &lossy);
  if (lossy) throw OwnError(source, "The %0% '%1%' holds characters the ANSI code page cannot hold", {field, value});
  return bytes;
}

std::string LimitedField(std::string_view source, std::string_view field, const std::string& value, size_t limit) {
  std::string bytes = AnsiField(source, field, value);
  // The limit is compared with the converted bytes, not the UTF-8 length: "ü" takes two bytes in
  // memory but counts as one here.
  if (bytes.size() > limit)
    throw OwnError(source, "The %0% '%1%' is longer than %2% characters", {field, value, std::to_string(limit)});
  return bytes;
}

void CheckRange(std::string_view source, std::string_view field, int value, int high) {
  if (value < 0 || value > high)
    throw OwnError(source, "The %0% %1% lies outside 0 to %2%", {field, std::to_string(value), std::to_string(high)});
}

}  // namespace

std::string PackNumber(const std::string& text) {
  // Five digits are enough for 65535 and keep std::stol from overflowing. Signs, blanks and the
  // empty text fail the digit test and end as error 5.
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  long value = digits ? std::stol(text) : -1;
  if (value < 0 || value > 65535) throw Error(5, "PackNumber", kInvalidArgument);
  if (value <= 255) return std::string(1, static_cast<char>(value));
  // Low byte first: 300 is 0x012C and becomes the bytes 2C 01, while 255 still fits the single
  // byte FF.
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string BuildEnvelopeControlRecord(const EnvelopeRequest& r) {
  constexpr const char* kSource = "BuildEnvelopeControlRecord";
  CheckRange(kSource, "discipline index number", r.disciplineIndexNo, 255);
  CheckRange(kSource, "area index number", r.areaIndexNo, 65535);
  const std::string area = LimitedField(kSource, "area name", r.areaName, 21);
  const std::string project = LimitedField(kSource, "project number", r.projectNo, 53);
  const std::string model = r.isArea ? std::string() : LimitedField(kSource, "model number", r.modelNo, 10);
  const std::string computer = LimitedField(kSource, "computer name", r.computerName, 40);

  std::string rec = Zeros(32);
  rec += r.isArea ? kEnvelopeAreaKind : kEnvelopeModelKind;
  rec += Zeros(3);
  rec += std::string("\x01\x00", 2);
  // The range check above holds the discipline to one byte at offset 38, so the area index behind
  // the zero byte starts at offset 40.
  rec += PackNumber(std::to_string(r.disciplineIndexNo));
  rec += '\0';
  rec += PackNumber(std::to_string(r.areaIndexNo));
  // Padding to an absolute offset evens out the area index, which takes one or two bytes. The text
  // fields follow at 88, 109 and 162, each as wide as its limit: 88 + 21 = 109, 109 + 53 = 162,
  // 162 + 10 = 172.
  PadTo(rec, 88);
  rec += area;
  PadTo(rec, 109);
  rec += project;
  PadTo(rec, 162);
  rec += model;
  PadTo(rec, 172);
  rec += Zeros(1276);
  // The computer name fills two fields of 40 bytes, and the record ends at 172 + 1276 + 80 = 1528
  // bytes.
  for (int i = 0; i < 2; ++i) {
    rec += computer;
    rec += Zeros(40 - computer.size());
  }
  return rec;
}

std::string BuildInterferenceAreaRecord(const InterferenceAreaRequest& r) {
  constexpr const char* kSource = "BuildInterferenceAreaRecord";
  CheckRange(kSource, "discipline index number", r.disciplineIndexNo, 255);
  CheckRange(kSource, "area index number", r.areaIndexNo, 65535);
  const std::string area = AnsiField(kSource, "area name", r.areaName);
  // Must come before the padding below: 21 - area.size() is unsigned and would wrap to a huge
  // count for a longer name.
  if (area.size() > 21) throw Error(5, kSource, kInvalidArgument);
  const std::string project = AnsiField(kSource, "project number", r.projectNo);

  std::string rec = Zeros(8);
  // The explicit length is needed because the literal holds zero bytes, at the first of which a
  // plain conversion would stop.
  rec += std::string("\x01\x00\x00\x00\x7C\xE3\x12\x00\x01\x00\x00\x00\xA4\xE3\x12\x00\xFC\xE2\x12\x00\x04\x3F\x00\x00",
                     24);
  rec += r.hasVolume ? '\x07' : '\x02';
  rec += Zeros(3);
  rec += std::string("\x01\x00", 2);
  rec += PackNumber(std::to_string(r.disciplineIndexNo));
  rec += '\0';
  rec += PackNumber(std::to_string(r.areaIndexNo));
  PadTo(rec, 56);
  rec += ' ';
  rec += Zeros(31);
  rec += area;
  rec += Zeros(21 - area.size());
  rec += project;
  PadTo(rec, kInterferenceRecordBytes);
  return rec;
}

std::string BuildInterferenceProjectRecord(const std::string& projectNo) {
  const std::string project = AnsiField("BuildInterferenceProjectRecord", "project number", projectNo);
  std::string rec = Zeros(4);
  rec += std::string("\x90\x18\x14\x00\x20\x80\xF7\x77", 8);
  rec += Zeros(8);
  rec += std::string("\x01\x00\x00\x00\x10\x09\x67\x01\x04\x3F\x00\x00\x01\x00\x00\x00\x01", 17);
  rec += Zeros(19);
  rec += ' ';
  rec += Zeros(52);
  // The parts before it add up to 4 + 8 + 8 + 17 + 19 + 1 + 52 = 109 bytes, the same project
  // offset as in the area record.
  rec += project;
  PadTo(rec, kInterferenceRecordBytes);
  return rec;
}

void WriteControlFile(const std::string& path, const std::string& bytes) {
  constexpr const char* kSource = "WriteControlFile";
  const std::filesystem::path host = fs::ToHostPath(path);
  std::error_code ec;
  // exists follows links and reports a dangling one as absent, hence the separate test for a
  // symbolic link.
  if (std::filesystem::exists(host, ec) || std::filesystem::is_symlink(host, ec))
    throw OwnError(kSource, "Control file '%0%' exists already", {path});
  try {
    fs::WriteNewFile(host, bytes, 0600, true);
  } catch (const std::exception& e) {
    std::filesystem::remove(host, ec);
    throw OwnError(kSource, "Control file '%0%' cannot be written: %1%", {path, e.what()});
  }
}

}  // namespace qm
