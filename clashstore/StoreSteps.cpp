/*
 * Holds one observer for the whole process and passes it each step name; without one, steps do
 * nothing.
 */
#include "clashstore/StoreSteps.h"

#include <utility>

namespace qm {
namespace {

StoreStepObserver& Observer() {
  static StoreStepObserver observer;
  return observer;
}

}  // namespace

void SetStoreStepObserver(StoreStepObserver observer) { Observer() = std::move(observer); }

void StoreStep(std::string_view step) {
  if (Observer()) Observer()(step);
}

}  // namespace qm
