/*
 * Carries failures as a number, a call chain and a description, and composes the last two. Raising
 * an error again makes a new object with the caller's name in front of the old source, while
 * number and description pass through unchanged. Descriptions of own errors travel as one string,
 * text and arguments joined by a separator, and are split and filled in when a readable sentence
 * is wanted.
 */
#include "platform/runtime/Error.h"

#include <new>

namespace qm {

Error::Error(int32_t number, std::string source, std::string description)
    : number_(number), source_(std::move(source)), description_(std::move(description)) {}

std::string ChainSource(std::string_view procedure, int line, std::string_view inner, std::string_view separator) {
  std::string s(procedure);
  if (line != 0) {
    s += ':';
    s += std::to_string(line);
  }
  if (!inner.empty() && inner != kAppTitle) {
    s += separator;
    s += inner;
  }
  return s;
}

Error Error::Rethrown(std::string_view procedure, int line) const {
  return Error(number_, ChainSource(procedure, line, source_), description_);
}

Error Error::RethrownColon(std::string_view procedure, int line) const {
  return Error(number_, ChainSource(procedure, line, source_, ":"), description_);
}

Error Error::RethrownRow(std::string_view procedure, int row) const {
  std::string p(procedure);
  if (row != 0) p += " (row " + std::to_string(row) + ")";
  return Error(number_, ChainSource(p, 0, source_), description_);
}

std::string MessageTemplate(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string s(text);
  for (auto a : args) {
    // Must stay equal to kMessageSeparator, or SplitMessageParams would not find the arguments.
    s += "|||";
    s += a;
  }
  return s;
}

std::vector<std::string> SplitMessageParams(std::string& msg) {
  std::vector<std::string> args;
  const size_t p = msg.find(kMessageSeparator);
  if (p == std::string::npos) return args;
  // Copied before msg is shortened, as the arguments lie in the part that is cut off.
  const std::string rest = msg.substr(p + kMessageSeparator.size());
  msg.resize(p);
  size_t start = 0;
  for (;;) {
    const size_t next = rest.find(kMessageSeparator, start);
    if (next == std::string::npos) {
      args.push_back(rest.substr(start));
      return args;
    }
    args.push_back(rest.substr(start, next - start));
    start = next + kMessageSeparator.size();
  }
}

void FillMessageParams(std::string& text, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string placeholder = "%" + std::to_string(i) + "%";
    // The search goes on behind the inserted text, so an argument that contains its own
    // placeholder cannot keep the loop running forever.
    for (size_t pos = 0; (pos = text.find(placeholder, pos)) != std::string::npos; pos += args[i].size())
      text.replace(pos, placeholder.size(), args[i]);
  }
}

std::string MessageText(std::string msg) {
  const std::vector<std::string> args = SplitMessageParams(msg);
  FillMessageParams(msg, args);
  return msg;
}

Error OwnError(std::string_view source, std::string_view text, std::initializer_list<std::string_view> args) {
  return Error(kErrOwn, std::string(source), MessageTemplate(text, args));
}

Error CurrentError() {
  try {
    // Throws the current exception again to sort it by type, so this may be called only while one
    // is being handled; otherwise the program is terminated. Error comes before its base
    // std::exception, or its number and source would be lost.
    throw;
  } catch (const Error& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return Error(7, std::string(kAppTitle), "Out of memory");
  } catch (const std::exception& e) {
    return Error(5, std::string(kAppTitle), e.what());
  } catch (...) {
    return Error(5, std::string(kAppTitle), "Invalid procedure call or argument");
  }
}

}  // namespace qm
