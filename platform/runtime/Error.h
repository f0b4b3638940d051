#pragma once
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The application title; also the source that the runtime gives its own errors.
inline constexpr std::string_view kAppTitle = "Quellmark";

// Error numbers with a meaning of their own.
inline constexpr int32_t kErrOwn = 1;   // description is a message template shown to the user
inline constexpr int32_t kErrExit = 2;  // "exit": ends start-up silently; also a killed batch job

// The one error type of the system: number, source (a call chain, outermost first) and
// description (for own errors a message template "text %0%|||arg").
class Error : public std::exception {
 public:
  Error(int32_t number, std::string source, std::string description);

  int32_t Number() const noexcept { return number_; }
  const std::string& Source() const noexcept { return source_; }
  const std::string& Description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // The same error raised again by `procedure`: source "procedure[:line]: <old source>"; the old
  // source is kept only when it is not empty and differs from the application title.
  Error Rethrown(std::string_view procedure, int line = 0) const;
  // The variant that joins procedure and old source with ":" alone.
  Error RethrownColon(std::string_view procedure, int line = 0) const;
  // The variant that writes the line as " (row N)" (database access class).
  Error RethrownRow(std::string_view procedure, int row) const;

 private:
  int32_t number_;
  std::string source_;
  std::string description_;
};

// Composes a source chain as described for Error::Rethrown; `separator` is ": " or ":".
std::string ChainSource(std::string_view procedure, int line, std::string_view inner,
                        std::string_view separator = ": ");

// Builds a message template: the text, then "|||" and each argument. No arguments, no "|||".
std::string MessageTemplate(std::string_view text, std::initializer_list<std::string_view> args = {});

inline constexpr std::string_view kMessageSeparator = "|||";

// Cuts msg to its template text and returns the arguments: none -> empty list; a msg that ends with
// the separator -> one empty argument.
std::vector<std::string> SplitMessageParams(std::string& msg);
// Replaces every "%i%" of text by argument i, in ascending order of i.
void FillMessageParams(std::string& text, const std::vector<std::string>& args);
// The finished sentence of a message template, untranslated (the text of a program without the
// language module, such as a stand-in writing a log).
std::string MessageText(std::string msg);

// An own error (number 1) with a message template as its description.
Error OwnError(std::string_view source, std::string_view text, std::initializer_list<std::string_view> args = {});

// Turns whatever is being handled in a catch block into an Error: an Error stays as it is,
// std::exception becomes number 5 (invalid procedure call) with the application title as source.
Error CurrentError();

}  // namespace qm

// Handler idiom: wrap a procedure body so that anything it raises leaves with its name added.
//   try { ... } QM_RETHROW("ProcName")
#define QM_RETHROW(proc)                       \
  catch (...) {                                \
    throw ::qm::CurrentError().Rethrown(proc); \
  }
