#pragma once
#include <string>

namespace qm {

// The colour of a discipline cell in the clash grids, by the cell's whole text (case counts):
// "Piping" green, "Equipment" blue, "Structural" red, as Windows colours; -1 for any other text.
// The grids paint it as the text colour in bold.
long DisciplineColour(const std::string& cellText);

}  // namespace qm
