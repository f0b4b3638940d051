#include "standins/ris/rislod/CharWidth.h"

#include "platform/ris/Dump.h"
#include "platform/runtime/Text.h"

namespace qm::ristool {

bool FitsDeclaredWidth(std::string_view type, std::string_view value, std::string& why) {
  return FitsDeclaredWidth(ris::DeclaredCharWidth(type), type, value, why);
}

bool FitsDeclaredWidth(std::optional<size_t> width, std::string_view type, std::string_view value, std::string& why) {
  if (!width) return true;
  // A character takes one byte in the code page and at least one in UTF-8.
  if (value.size() <= *width) return true;
  size_t length = Utf8ToCp1252(value).size();
  if (length <= *width) return true;
  why = "value '" + qm::ris::Excerpt(value) + "' is longer (" + std::to_string(length) + ") than its column's " +
        std::string(type);
  return false;
}

}  // namespace qm::ristool
