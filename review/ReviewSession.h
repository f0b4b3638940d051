#pragma once
#include <string>

// The SmartPlant Review session of the filtered clashes.
namespace qm {

// Builds or refreshes the review session for the clashes of the current grid filter and returns the
// path of its control file. Session generation is not available in this version: it raises own
// error 1 and writes no file.
std::string DesignReviewSessionAutoCreate();

}  // namespace qm
