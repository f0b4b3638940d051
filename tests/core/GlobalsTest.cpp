/*
 * Checks the unset start values, so tests changing these globals must restore them.
 */
#include "core/Globals.h"

#include <gtest/gtest.h>

TEST(Globals, StartUnset) {
  EXPECT_EQ(qm::gExecutionMode, -1);
  EXPECT_FALSE(qm::BatchMode);
  EXPECT_TRUE(qm::gTempDir.empty());
}
