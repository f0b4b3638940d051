#include "core/ColumnWidth.h"

#include "core/RegionalFormat.h"
#include "platform/runtime/Number.h"
#include "platform/runtime/Text.h"

namespace qm {

WidthAction StoredWidthAction(const std::string& stored, double gridWidth, double& width) {
  const std::string v(TrimSpaces(stored));
  if (v.empty()) return WidthAction::None;
  // The user's number format; a width written in the US format before still reads.
  auto n = ParseLocaleNumber(v);
  if (!n) n = ParseNumber(v);
  if (!n) return WidthAction::None;
  if (gridWidth <= *n) return WidthAction::AutoSize;
  width = *n;
  return WidthAction::Set;
}

std::string WidthText(double twips) {
  std::string text = CStrSingle(static_cast<float>(twips));
  if (const size_t dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, GetDecimalSeparator());
  return text;
}

}  // namespace qm
