// The request files of the PDS batch servers, byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "batchcheck/ControlFiles.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "tests/support/TestEnv.h"

namespace {

// Taking ints lets a byte above 127 such as 0xFF be written plainly; each value is cut to one
// char. The string is built char by char, so zero bytes are kept and count towards its size.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Every byte outside the given ranges is zero.
void ExpectZeroOutside(const std::string& rec, std::initializer_list<std::pair<size_t, size_t>> used) {
  for (size_t i = 0; i < rec.size(); ++i) {
    bool inside = false;
    for (auto [from, n] : used) inside = inside || (i >= from && i < from + n);
    if (!inside) EXPECT_EQ(rec[i], '\0') << "byte " << i;
  }
}

// The valid starting point of the envelope tests, which change single fields of it. Every text is
// shorter than its field, so the padding behind it can be checked too.
qm::EnvelopeRequest ModelRequest() {
  qm::EnvelopeRequest r;
  r.disciplineIndexNo = 1;
  r.areaIndexNo = 12;
  r.areaName = "A01";
  r.projectNo = "PRJ";
  r.modelNo = "M1";
  r.computerName = "WS01";
  return r;
}

// Binary mode keeps the bytes as they stand on disk. A file that can't be opened reads as an empty
// string.
std::string ReadHost(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// 300 is 1 * 256 + 44, so its low byte 0x2C comes first and then 1. The length changes between 255
// and 256, which is why both stand in the table.
TEST(ControlFiles, PackNumberGivesOneByteUpTo255AndTwoLowFirstAbove) {
  const std::pair<const char*, std::string> cases[] = {
      {"0", Bytes({0})},         {"7", Bytes({7})},         {"255", Bytes({0xFF})},
      {"256", Bytes({0x00, 1})}, {"300", Bytes({0x2C, 1})}, {"65535", Bytes({0xFF, 0xFF})},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(qm::PackNumber(text), bytes) << text;
  // Values outside 0 to 65535, empty text and trailing letters must raise error 5 and not give
  // shortened bytes.
  for (const char* bad : {"-1", "65536", "", "1x", "999999"}) {
    try {
      qm::PackNumber(bad);
      ADD_FAILURE() << bad;
    } catch (const qm::Error& e) {
      EXPECT_EQ(e.Number(), 5) << bad;
    }
  }
}

TEST(ControlFiles, EnvelopeModelAndAreaRequests) {
  const std::string model = qm::BuildEnvelopeControlRecord(ModelRequest());
  ASSERT_EQ(model.size(), qm::kEnvelopeRecordBytes);
  // Byte 32 tells the kind of request: 4 for a model here, 7 for an area below.
  EXPECT_EQ(model[32], 4);
  // Two bytes each, low byte first: the discipline index stands at 38 and the area index, 12 or
  // 0x0C, at 40.
  EXPECT_EQ(model.substr(36, 6), Bytes({1, 0, 1, 0, 0x0C, 0}));
  EXPECT_EQ(model.substr(88, 3), "A01");
  EXPECT_EQ(model.substr(109, 3), "PRJ");
  EXPECT_EQ(model.substr(162, 2), "M1");
  EXPECT_EQ(model.substr(1448, 4), "WS01");
  EXPECT_EQ(model.substr(1488, 4), "WS01");
  // The ranges cover just the characters written, so the unused rest of each text field must be
  // zero as well, such as bytes 91 to 108 behind "A01".
  ExpectZeroOutside(model, {{32, 1}, {36, 6}, {88, 3}, {109, 3}, {162, 2}, {1448, 4}, {1488, 4}});

  qm::EnvelopeRequest a = ModelRequest();
  a.isArea = true;
  const std::string area = qm::BuildEnvelopeControlRecord(a);
  ASSERT_EQ(area.size(), qm::kEnvelopeRecordBytes);
  // The area request still carries the model number "M1", but its ten bytes at 162 to 171 must
  // come out as zeros. Apart from these and byte 32 the two records are the same.
  for (size_t i = 0; i < area.size(); ++i)
    if (i != 32 && (i < 162 || i >= 172)) EXPECT_EQ(area[i], model[i]) << i;
  EXPECT_EQ(area[32], 7);
  EXPECT_EQ(area.substr(162, 10), std::string(10, '\0'));
}

TEST(ControlFiles, EnvelopeIndexNumbersAndAbuttingFields) {
  qm::EnvelopeRequest r = ModelRequest();
  // In the record the area index takes two bytes whatever its size: 255 gives FF 00 here, where
  // PackNumber gives the single byte FF.
  const std::pair<int, std::string> areas[] = {
      {255, Bytes({0xFF, 0})}, {256, Bytes({0, 1})}, {300, Bytes({0x2C, 1})}, {65535, Bytes({0xFF, 0xFF})}};
  for (const auto& [index, bytes] : areas) {
    r.areaIndexNo = index;
    std::string rec = qm::BuildEnvelopeControlRecord(r);
    ASSERT_EQ(rec.size(), qm::kEnvelopeRecordBytes);
    EXPECT_EQ(rec.substr(40, 2), bytes) << index;
    EXPECT_EQ(rec.substr(88, 3), "A01");
  }
  // Every field at its limit: each runs into the next with no zero between.
  r.areaName = std::string(21, 'A');
  r.projectNo = std::string(53, 'P');
  r.modelNo = std::string(10, 'M');
  r.computerName = std::string(40, 'C');
  r.disciplineIndexNo = 255;
  std::string rec = qm::BuildEnvelopeControlRecord(r);
  ASSERT_EQ(rec.size(), qm::kEnvelopeRecordBytes);
  // The offsets follow from the limits: 88 + 21 = 109 for the project number, 109 + 53 = 162 for
  // the model number, and that ends at 172.
  EXPECT_EQ(rec.substr(88, 21 + 53 + 10), std::string(21, 'A') + std::string(53, 'P') + std::string(10, 'M'));
  // The computer name is written twice, at 1448 and at 1488, so two full names of 40 bytes make
  // one run of 80.
  EXPECT_EQ(rec.substr(1448, 80), std::string(80, 'C'));
  // Plain char may be signed, and 0xFF would then compare as -1; the cast prevents that.
  EXPECT_EQ(static_cast<unsigned char>(rec[38]), 0xFF);
  // Windows-1252 bytes for letters beyond ASCII.
  r.areaName = "Süd";
  // The two-byte UTF-8 letter becomes the single byte FC, so the name takes three bytes and the
  // fourth must be zero. The literal is split because "\xFCd" would be read as one hex escape, and
  // the length 4 keeps the final zero.
  EXPECT_EQ(qm::BuildEnvelopeControlRecord(r).substr(88, 4), std::string("S\xFC"
                                                                         "d\0",
                                                                         4));
}

TEST(ControlFiles, EnvelopeRefusesValuesBeyondTheirFields) {
  struct Case {
    const char* field;
    std::function<void(qm::EnvelopeRequest&)> set;
  };
  // The first six cases go one past the limits accepted above, such as 22 letters for 21. The last
  // name is short enough but holds a letter Windows-1252 lacks; the euro sign before it does exist
  // there.
  const Case cases[] = {
      {"area name", [](auto& r) { r.areaName = std::string(22, 'A'); }},
      {"project number", [](auto& r) { r.projectNo = std::string(54, 'P'); }},
      {"model number", [](auto& r) { r.modelNo = std::string(11, 'M'); }},
      {"computer name", [](auto& r) { r.computerName = std::string(41, 'C'); }},
      {"discipline index number", [](auto& r) { r.disciplineIndexNo = 256; }},
      {"area index number", [](auto& r) { r.areaIndexNo = 65536; }},
      {"area name", [](auto& r) { r.areaName = "A\xE2\x82\xAC\xE4\xB8\x80"; }},  // a CJK letter
  };
  for (const Case& c : cases) {
    // A fresh request for each case leaves just one field wrong, so the field named in the message
    // must be that one.
    qm::EnvelopeRequest r = ModelRequest();
    c.set(r);
    try {
      qm::BuildEnvelopeControlRecord(r);
      ADD_FAILURE() << c.field;
    } catch (const qm::Error& e) {
      EXPECT_EQ(e.Number(), 1);
      EXPECT_NE(e.Description().find(c.field), std::string::npos) << e.Description();
    }
  }
}

TEST(ControlFiles, InterferenceAreaRequestsWithAndWithoutVolume) {
  qm::InterferenceAreaRequest r{true, 1, 12, "A1", "PRJ"};
  const std::string rec = qm::BuildInterferenceAreaRecord(r);
  ASSERT_EQ(rec.size(), qm::kInterferenceRecordBytes);
  EXPECT_EQ(rec.substr(8, 24), Bytes({1,    0,    0,    0, 0x7C, 0xE3, 0x12, 0, 1,    0,    0, 0,
                                      0xA4, 0xE3, 0x12, 0, 0xFC, 0xE2, 0x12, 0, 0x04, 0x3F, 0, 0}));
  EXPECT_EQ(rec[32], 7);
  EXPECT_EQ(rec.substr(36, 6), Bytes({1, 0, 1, 0, 0x0C, 0}));
  // This byte is a space and not zero, so it has its own entry in the list of used ranges below.
  EXPECT_EQ(rec[56], ' ');
  EXPECT_EQ(rec.substr(88, 2), "A1");
  EXPECT_EQ(rec.substr(109, 3), "PRJ");
  ExpectZeroOutside(rec, {{8, 24}, {32, 1}, {36, 6}, {56, 1}, {88, 2}, {109, 3}});

  r.hasVolume = false;
  const std::string flat = qm::BuildInterferenceAreaRecord(r);
  // Byte 32 alone depends on the volume: 7 with it, 2 without.
  for (size_t i = 0; i < rec.size(); ++i)
    if (i != 32) EXPECT_EQ(flat[i], rec[i]) << i;
  EXPECT_EQ(flat[32], 2);

  r.areaIndexNo = 300;
  r.areaName = std::string(21, 'N');
  std::string wide = qm::BuildInterferenceAreaRecord(r);
  ASSERT_EQ(wide.size(), qm::kInterferenceRecordBytes);
  EXPECT_EQ(wide.substr(40, 2), Bytes({0x2C, 1}));
  EXPECT_EQ(wide[56], ' ');
  // A name of 21 letters fills bytes 88 to 108 and meets the project number at 109 with no zero
  // between.
  EXPECT_EQ(wide.substr(88, 24), std::string(21, 'N') + "PRJ");
}

TEST(ControlFiles, InterferenceProjectNumbersAndLongAreaNames) {
  qm::InterferenceAreaRequest r{true, 1, 12, "A1", std::string(41, 'P')};
  // 109 + 41 = 150, so 41 characters just fill the record. One more makes it grow to 151 bytes;
  // the number is neither cut nor refused.
  EXPECT_EQ(qm::BuildInterferenceAreaRecord(r).size(), 150u);
  r.projectNo = std::string(42, 'P');
  const std::string longer = qm::BuildInterferenceAreaRecord(r);
  EXPECT_EQ(longer.size(), 151u);
  EXPECT_EQ(longer.substr(109), std::string(42, 'P'));
  // The area name can't grow like that, since the project number follows it. 22 letters raise
  // error 5, where the envelope record raises error 1.
  r.areaName = std::string(22, 'N');
  try {
    qm::BuildInterferenceAreaRecord(r);
    ADD_FAILURE();
  } catch (const qm::Error& e) {
    EXPECT_EQ(e.Number(), 5);
  }

  const std::string project = qm::BuildInterferenceProjectRecord("PRJ");
  ASSERT_EQ(project.size(), 150u);
  EXPECT_EQ(project.substr(4, 8), Bytes({0x90, 0x18, 0x14, 0, 0x20, 0x80, 0xF7, 0x77}));
  EXPECT_EQ(project.substr(20, 17), Bytes({1, 0, 0, 0, 0x10, 0x09, 0x67, 1, 0x04, 0x3F, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(project[56], ' ');
  EXPECT_EQ(project.substr(109, 3), "PRJ");
  // The project request names no area, so the bytes from 88 to 108 must stay zero.
  ExpectZeroOutside(project, {{4, 8}, {20, 17}, {56, 1}, {109, 3}});
  EXPECT_EQ(qm::BuildInterferenceProjectRecord(std::string(41, 'P')).size(), 150u);
  EXPECT_EQ(qm::BuildInterferenceProjectRecord(std::string(42, 'P')).size(), 151u);
}

TEST(ControlFiles, WriteMakesANewFileAndARefusedRecordLeavesNone) {
  const std::filesystem::path dir = qm::test::MakeScratchDir("control");
  // The writer takes a Windows path, while the checks read the same file through its host path.
  const std::string file = qm::fs::ToWindowsPath(dir / "ctl12345");
  const std::string rec = qm::BuildEnvelopeControlRecord(ModelRequest());
  qm::WriteControlFile(file, rec);
  EXPECT_EQ(ReadHost(dir / "ctl12345"), rec);
  EXPECT_THROW(qm::WriteControlFile(file, rec), qm::Error);  // never over an existing file
  EXPECT_EQ(ReadHost(dir / "ctl12345"), rec);

  qm::EnvelopeRequest bad = ModelRequest();
  bad.computerName = std::string(41, 'C');
  const std::string other = qm::fs::ToWindowsPath(dir / "ctl99999");
  // The record is built as an argument, before WriteControlFile is entered, so the refusal comes
  // before a file could be made.
  EXPECT_THROW(qm::WriteControlFile(other, qm::BuildEnvelopeControlRecord(bad)), qm::Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "ctl99999"));
}
