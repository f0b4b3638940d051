#pragma once
#include <functional>
#include <string_view>

// The long operations of the clash store (loading, writing back) announce each named step before
// it runs. Tests watch the steps to look at PDS in the middle of a run, or raise from the observer
// to stop the run at a step.
namespace qm {

using StoreStepObserver = std::function<void(std::string_view step)>;

// Replaces the observer; an empty one removes it.
void SetStoreStepObserver(StoreStepObserver observer);
// Tells the observer that `step` begins. What the observer raises leaves through the caller, as a
// failure of that step.
void StoreStep(std::string_view step);

}  // namespace qm
