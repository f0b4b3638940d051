#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// The viewer stand-in's model: the elements of a session's model files (read through qm::dgn) and
// the query language that selects them. Element numbers are indexes into Elements(), in file order.
//
// Statements (keywords without regard to case, one per line of a query text):
//   FIND Linkages n n ...    the found set becomes the elements whose linkage numbers are exactly these
//   ADD Linkages n n ...     adds them
//   FIND FILE a, b, ...      the found set becomes the elements of these files (names, case ignored)
//   ADD FILE a, b, ...       adds them
//   KEEP ONLY File f         keeps the found elements of that file
//   THROW AWAY               opens a block whose result is removed from the found set at its END FIND
//   END FIND                 closes a THROW AWAY block; elsewhere it ends the find and changes nothing
namespace qm::review {

struct ModelElement {
  int32_t file = 0;  // number of the session file
  int level = 0, colour = 0;
  std::array<double, 6> range{};  // xlo ylo zlo xhi yhi zhi in master units
  std::vector<int64_t> linkage;
};

// A statement the language does not know; what() names it.
class StatementError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Model {
 public:
  // Reads the model files of a session (files[0], the control file, has no elements). A file that
  // cannot be read or is no design file gets no elements; `note` hears why.
  void Load(const std::vector<std::string>& windowsPaths,
            const std::function<void(const std::string& file, const std::string& why)>& note);

  const std::vector<ModelElement>& Elements() const { return elements_; }
  // The found elements of the statements, ascending; raises StatementError.
  std::vector<int32_t> Evaluate(const std::vector<std::string>& statements) const;
  // The lines of a query text (CR LF, LF or CR).
  static std::vector<std::string> Lines(const std::string& text);

 private:
  struct LinkageHash {
    size_t operator()(const std::vector<int64_t>& v) const noexcept;
  };
  void Add(std::vector<int32_t>& found, const std::string& statement, const std::string& rest, bool files) const;

  std::vector<ModelElement> elements_;
  std::vector<std::pair<int32_t, int32_t>> fileElements_;  // [begin, end) per file
  std::multimap<std::string, int32_t> fileNumbers_;        // lower-case name -> file
  std::unordered_map<std::vector<int64_t>, std::vector<int32_t>, LinkageHash> byLinkage_;
};

}  // namespace qm::review
