#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The design file of the MicroStation stand-ins: a text file, Windows-1252 on disk, lines ending
// CR LF or LF.
//
//   QMDGN 1                          first line; a file without it is no design file
//   model_no=PIP0101                 header lines key=value, kept in their order; unknown keys are
//   master=m                         kept, so the format can grow (known: model_no, master and sub,
//   sub=mm                           the unit labels of 0-2 characters, subpermast, uorpersub)
//   subpermast=1000
//   uorpersub=10
//   E 10 3 100 200 300 400 500 600 0 3 12 8
//
// An element line is "E level colour xlo ylo zlo xhi yhi zhi" in units of resolution (int32),
// followed by the numbers of its linkage (none, or the four numbers of the component's linkage
// text). Header lines come before the first element; blank lines are ignored. A seed file has no
// elements.
//
// Elements drawn by key-ins, in master units (decimal numbers, "." as separator):
//   L level colour x y z x y z ...   a line through two or more points
//   P level colour x y z              a point
// An attached reference: "R <file>|<logical name>" (the file as the key-in gave it). These lines,
// like the elements, follow the header.
namespace qm::dgn {

inline constexpr std::string_view kMagic = "QMDGN 1";

struct Element {
  int level = 0;
  int colour = 0;
  std::array<int32_t, 6> range{};  // xlo ylo zlo xhi yhi zhi
  std::vector<int64_t> linkage;
};

// A line or point placed by key-ins.
struct Shape {
  enum class Kind { Line, Point } kind = Kind::Line;
  int level = 0;
  int colour = 0;
  std::vector<std::array<double, 3>> points;  // master units
};

struct Reference {
  std::string file;  // UTF-8
  std::string name;
};

struct DesignFile {
  std::vector<std::pair<std::string, std::string>> header;  // UTF-8
  std::vector<Element> elements;
  std::vector<Shape> shapes;
  std::vector<Reference> references;

  // The value of a header key ("" when absent); Set replaces it or appends it.
  std::string Get(std::string_view key) const;
  void Set(std::string_view key, std::string value);

  std::string ModelNo() const { return Get("model_no"); }
  std::string MasterUnits() const { return Get("master"); }
  std::string SubUnits() const { return Get("sub"); }
  // -1 when absent or not a whole number.
  int32_t SubPerMast() const;
  int32_t UorPerSub() const;
  void SetUnits(std::string master, std::string sub, int32_t subPerMast, int32_t uorPerSub);
};

// Parses the bytes of a file; nullopt with the reason in `error` when they are no design file or a
// line cannot be read.
std::optional<DesignFile> Parse(std::string_view bytes, std::string* error = nullptr);
// The bytes of the file: Windows-1252, lines ending CR LF (LF alone with crlf false).
std::string Format(const DesignFile& file, bool crlf = true);

// Reads a file by its host path; raises qm::Error (number 1) when it cannot be read or is no
// design file.
DesignFile Read(const std::filesystem::path& hostPath);
// Writes a file by its host path (replaced as a whole); raises qm::Error on failure.
void Write(const std::filesystem::path& hostPath, const DesignFile& file, bool crlf = true);
// True when the file exists and begins with the first line of a design file.
bool IsDesignFile(const std::filesystem::path& hostPath);

// An element line as the reader meets it: the element, and the text of its range and linkage
// numbers as they stand in the line. `canonical` when that text is exactly what AppendElementLine
// writes for them (one space between numbers, no leading zeros, no "-0"), so it can be copied as it is.
struct ElementLine {
  const Element& element;
  std::string_view numbers;
  bool canonical;
};
// Gets the header (complete by the first element) and each element line in turn.
using ElementVisitor = std::function<void(const DesignFile& header, const ElementLine& line)>;
// Reads a file as Read does, but hands each element line to `visit` instead of keeping it; the file
// comes back without elements. For the batch servers, which read every element of every model:
// `buffer` holds the file's bytes meanwhile, and passed again its room serves the next file.
DesignFile ReadEach(const std::filesystem::path& hostPath, const ElementVisitor& visit, std::string& buffer);

// Appends the element line (with its line end) to out; for writers of large files.
void AppendElementLine(std::string& out, const Element& e, bool crlf = true);

}  // namespace qm::dgn
