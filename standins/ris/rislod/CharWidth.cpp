#include "standins/ris/rislod/CharWidth.h"

#include "platform/ris/Dump.h"
#include "platform/runtime/Text.h"

namespace qm::ristool {

bool FitsDeclaredWidth(std::string_view type, std::string_view value, std::string& why) {
  std::optional<size_t> width = ris::DeclaredCharWidth(type);
  if (!width) return true;
  size_t length = Utf8ToCp1252(value).size();
  if (length <= *width) return true;
  why = "value '" + qm::ris::Excerpt(value) + "' is longer (" + std::to_string(length) + ") than its column's " +
        std::string(type);
  return false;
}

}  // namespace qm::ristool
