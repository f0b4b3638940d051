#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Turns the fresh copies of pdtable_132 and pdtable_135 in the write-back's temporary database
// into the tables that replace the PDS ones, from the review state in its base_clash_table.
// ChangesFound becomes true as soon as an update reports a changed row and stays so when a later
// step fails (the caller starts it at false). The merged counts are the record counts of the two
// tables afterwards. Unwritten receives, in ascending order, the clashes reviewed in the working
// database whose review the merged tables do not hold (the rules leave it out). Raises the count
// refusals and "No changes found ..." as errors of number 1.
void MergeReviews2PDSTables(std::string_view TempMdbPath, std::string_view SchemaName, bool& ChangesFound,
                            int32_t& MergedCount132, int32_t& MergedCount135, std::vector<int32_t>& Unwritten);

// How many clash ids the status line of unwritten reviews names.
inline constexpr size_t kUnwrittenIdsShown = 10;

// "2 local reviews were not written (clash_id 12, 17): " and why the merge rules leave them out.
std::string UnwrittenReviewsText(const std::vector<int32_t>& Unwritten);

}  // namespace qm
