/*
 * Maps discipline names to colours; the literals are 0xBBGGRR, so 0xFF0000 is blue.
 */
#include "core/DisciplineColour.h"

namespace qm {

long DisciplineColour(const std::string& cellText) {
  if (cellText == "Piping") return 0x00C000;
  if (cellText == "Equipment") return 0xFF0000;
  if (cellText == "Structural") return 0x0000FF;
  return -1;
}

}  // namespace qm
