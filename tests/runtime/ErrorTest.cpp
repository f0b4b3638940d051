/*
 * Pins how an error's source text grows as callers pass it up, and what number and description
 * arrive with it. ChainSource is checked from a table, then nested try blocks send exceptions
 * through QM_RETHROW to an outer handler that inspects the result.
 */
#include "platform/runtime/Error.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Error, SourceChainRules) {
  // An inner source that is empty or just "Quellmark" adds nothing, so the procedure name stands
  // alone; a nonzero line goes between the two.
  struct Case {
    const char* proc;
    int line;
    const char* inner;
    const char* sep;
    const char* want;
  } cases[] = {
      {"CopyFileA", 0, "", ": ", "CopyFileA"},
      {"CopyFileA", 0, "IsFileAlreadyInUse", ": ", "CopyFileA: IsFileAlreadyInUse"},
      {"CopyFileA", 12, "IsFileAlreadyInUse", ": ", "CopyFileA:12: IsFileAlreadyInUse"},
      {"ReadFile2Array", 0, "Quellmark", ": ", "ReadFile2Array"},
      {"CRIS::DBRead", 0, "RISUnload", ":", "CRIS::DBRead:RISUnload"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChainSource(c.proc, c.line, c.inner, c.sep), c.want) << c.proc << " " << c.inner;
}

TEST(Error, RethrowKeepsNumberAndDescription) {
  try {
    try {
      throw OwnError("CreateFolderA", "Directory '%0%' exists already", {"C:\\x"});
    }
    QM_RETHROW("CreateTempDir")
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "CreateTempDir: CreateFolderA");
    // The placeholder stays unfilled and the argument travels behind "|||".
    EXPECT_EQ(e.Description(), "Directory '%0%' exists already|||C:\\x");
  }
  EXPECT_EQ(Error(3, "A", "d").RethrownRow("CRIS::DBWrite", 4).Source(), "CRIS::DBWrite (row 4): A");
  EXPECT_EQ(MessageTemplate("User abort"), "User abort");
}

TEST(Error, ForeignExceptionsBecomeErrors) {
  try {
    try {
      throw std::runtime_error("boom");
    }
    QM_RETHROW("Proc")
  } catch (const Error& e) {
    // A std::runtime_error carries no number or source, so it arrives as 5 with only the
    // rethrowing procedure named.
    EXPECT_EQ(e.Number(), 5);
    EXPECT_EQ(e.Source(), "Proc");
    EXPECT_EQ(e.Description(), "boom");
  }
}

}  // namespace
}  // namespace qm
