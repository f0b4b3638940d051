#pragma once
#include <string>

// The binary request files of the PDS batch servers: the envelope control file of an Envelope
// Builder job and the interference control file of an Interference Checker job. Texts are UTF-8 in
// memory and Windows-1252 bytes in the file; a text Windows-1252 cannot hold is refused.
namespace qm {

// A whole number 0 .. 65535 (decimal text) as its binary field: one byte up to 255, else two, low
// byte first. Raises error 5 for anything else.
std::string PackNumber(const std::string& text);

inline constexpr size_t kEnvelopeRecordBytes = 1528;
inline constexpr size_t kInterferenceRecordBytes = 150;
inline constexpr char kEnvelopeAreaKind = 7;
inline constexpr char kEnvelopeModelKind = 4;

struct EnvelopeRequest {
  bool isArea = false;
  int disciplineIndexNo = 0;  // 0 .. 255
  int areaIndexNo = 0;        // 0 .. 65535
  std::string areaName;       // at most 21 characters
  std::string projectNo;      // at most 53
  std::string modelNo;        // at most 10; model requests only
  std::string computerName;   // at most 40
};

// The 1528 bytes of an envelope request. A value longer than its field or out of range raises
// error 1 naming the field.
std::string BuildEnvelopeControlRecord(const EnvelopeRequest& request);

struct InterferenceAreaRequest {
  bool hasVolume = false;
  int disciplineIndexNo = 0;  // 0 .. 255
  int areaIndexNo = 0;        // 0 .. 65535
  std::string areaName;       // at most 21 characters
  std::string projectNo;      // written whole; the record is longer than 150 bytes beyond 41
};

// The interference request of one area; an area name over 21 characters raises error 5.
std::string BuildInterferenceAreaRecord(const InterferenceAreaRequest& request);
// The interference request of the whole project.
std::string BuildInterferenceProjectRecord(const std::string& projectNo);

// Writes the bytes to a new file (a Windows path; it must not exist yet) with one write. Raises
// error 1 when the file exists or cannot be written; a failed write leaves no file.
void WriteControlFile(const std::string& path, const std::string& bytes);

}  // namespace qm
