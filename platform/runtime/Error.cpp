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
    s += "|||";
    s += a;
  }
  return s;
}

Error OwnError(std::string_view source, std::string_view text, std::initializer_list<std::string_view> args) {
  return Error(kErrOwn, std::string(source), MessageTemplate(text, args));
}

Error CurrentError() {
  try {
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
