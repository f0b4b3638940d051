#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "platform/runtime/Error.h"

namespace qm::test {

// Runs `f`, expects it to raise and returns the error (a test failure when it raises none).
inline Error Failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return Error(0, "", "");
}

}  // namespace qm::test
