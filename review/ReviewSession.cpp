#include "review/ReviewSession.h"

#include "platform/runtime/Error.h"

namespace qm {

std::string DesignReviewSessionAutoCreate() {
  throw OwnError("DesignReviewSessionAutoCreate",
                 "Generating SmartPlant Review sessions is not available in this version. Please switch off the "
                 "automatic session generation in the options and select a session file");
}

}  // namespace qm
