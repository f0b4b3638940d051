#pragma once
#include <string>

// The option values with which the grid table was last built. All fields are texts; the project
// load empties them, the grid request writes them, the grid builder reads them.
namespace qm {

struct ClashTableOptionsRecord {
  std::string Area;                                   // action-area filter; blank: none (then all six bounds are blank)
  std::string CompSeparator;                          // "" : component descriptions are not split
  std::string EastingLow, NorthingLow, ElevationLow;  // decimal point; blank: no bound
  std::string EastingHigh, NorthingHigh, ElevationHigh;
  std::string EastingCenter, NorthingCenter, ElevationCenter;  // "0" when not set
  std::string AdvancedFilter;                                  // SQL condition; blank: no advanced filter
};

extern ClashTableOptionsRecord ClashTableOptions;

}  // namespace qm
