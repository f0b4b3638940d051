#pragma once
#include <string>

namespace qm {

// A stored column width applied to a column in a grid of `gridWidth`: empty text or a value that
// is not numeric leaves it (None); a width the grid cannot hold fits the column to its content.
// The main window's grid and the clash toolbar's grid share this rule.
enum class WidthAction { None, AutoSize, Set };
WidthAction StoredWidthAction(const std::string& stored, double gridWidth, double& width);
// A width as the layout store writes it (single precision).
std::string WidthText(double twips);

}  // namespace qm
