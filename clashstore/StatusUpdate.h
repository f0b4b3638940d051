#pragma once
#include <cstdint>
#include <string>

// Review decisions on the grid table `clashes`: approve as real or false clash, unapprove, or give
// a description only, for the clashes a filter selects.
namespace qm {

// The longest review comment, in characters.
inline constexpr int32_t kMaxReviewCommentLength = 100;

// actionCode: 0 description only, 1 approve real clash, 2 approve false clash, 3 unapprove.
// commentMode: 0 leaves review_comment alone, 1 writes the description into every clash that
// changes, 2 writes it only where the comment is NULL or empty (with action code 0 only those
// clashes change). A clash whose action already is the requested one does not change. count
// receives the number of clashes changed (0 after an error). A description that PDS cannot take
// (too long, characters outside Windows-1252, the end-of-table marker of a RIS dump) is refused.
void SetClashStatusA(const std::string& filter, const std::string& description, int32_t actionCode, int32_t commentMode,
                     int32_t& count);

// The UPDATE statement SetClashStatusA runs, with `now` as the review date (a local date value).
std::string ClashStatusStatement(const std::string& filter, const std::string& description, int32_t actionCode,
                                 int32_t commentMode, double now);

}  // namespace qm
