#include "standins/ris/rislod/CharWidth.h"

#include <cctype>
#include <cstdlib>

#include "platform/runtime/Text.h"

namespace qm::ristool {

bool FitsDeclaredWidth(std::string_view type, std::string_view value, std::string& why) {
  std::string low = LCase(type);
  size_t at = low.find("char(");
  if (at == std::string::npos) return true;
  const char* digits = low.c_str() + at + 5;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return true;
  unsigned long width = std::strtoul(digits, nullptr, 10);
  size_t length = Utf8ToCp1252(value).size();
  if (length <= width) return true;
  why = "value '" + std::string(value) + "' is longer (" + std::to_string(length) + ") than its column's " +
        std::string(type);
  return false;
}

}  // namespace qm::ristool
