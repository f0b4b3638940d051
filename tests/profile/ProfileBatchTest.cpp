/*
 * Compares the batched INI calls with their single forms. Two files start from the same text, one
 * is edited call by call and the other in one batch, and their bytes must match. A batch with a
 * refused text must change nothing, and a joint read of sections must give what separate reads
 * give.
 */
#include <gtest/gtest.h>

#include "platform/profile/Profile.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
namespace p = qm::profile;
using qm::test::ReadFile;
using qm::test::WriteFile;

namespace {

// [A] and [a] differ only in case, and "y = 2" has blanks around its equals sign, so a batch that
// picked the other section or tidied an untouched line would show in the bytes.
const char* const kStart =
    "; head\r\n"
    "[A]\r\n"
    "x=1\r\n"
    "y = 2\r\n"
    "\r\n"
    "[b]\r\n"
    "k=v\r\n"
    "[C]\r\n"
    "z=3\r\n"
    "[a]\r\n"
    "x=second\r\n";

fs::path Copy(const std::string& name) {
  fs::path f = qm::test::MakeScratchDir("inibatch") / name;
  WriteFile(f, kStart);
  return f;
}

}  // namespace

// One batch leaves the file exactly as the same writes one by one leave it.
TEST(ProfileBatch, EditsWriteWhatSingleWritesWrite) {
  using E = p::Edit;
  // An edit without a value deletes its key, and one without key and value deletes the section.
  // Order counts: the second case drops [A] and then builds it anew.
  const std::vector<std::vector<E>> cases = {
      {{"A", "x", "9"}, {"A", "new", "n"}, {"B", "k", "w"}, {"D", "d", "1"}},
      {{"A", std::nullopt, std::nullopt}, {"A", "x", "again"}, {"A", "y", "2"}},
      {{"C", "z", std::nullopt}, {"C", "z", "back"}, {"b", std::nullopt, std::nullopt}},
      {{"A", "x", "1"}, {"a", "X", "case"}, {"A", "q", "r"}, {"B", "k", "v"}, {"A", "q", "last"}},
      {{"New", std::nullopt, std::nullopt}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    const fs::path one = Copy("one.ini"), batch = Copy("batch.ini");
    for (const E& e : cases[c]) ASSERT_TRUE(p::WriteProfileString(one, e.section, e.key, e.value)) << c;
    ASSERT_TRUE(p::WriteProfileEdits(batch, cases[c])) << c;
    EXPECT_EQ(ReadFile(batch), ReadFile(one)) << "case " << c;
  }
}

// A refused text anywhere in the batch leaves the file as it was.
TEST(ProfileBatch, RefusedEditWritesNothing) {
  const fs::path f = Copy("refused.ini");
  // The first edit is valid, so applying edits before checking the later ones would already have
  // removed [A].
  EXPECT_FALSE(p::WriteProfileEdits(f, {{"A", std::nullopt, std::nullopt}, {"A", "k", "line\nbreak"}}));
  EXPECT_FALSE(p::WriteProfileEdits(f, {{"A", "x", "0"}, {"Bad]", "k", "v"}}));
  EXPECT_EQ(ReadFile(f), kStart);
}

// Sections read together read as each read alone, in the order asked, a missing one empty.
TEST(ProfileBatch, SectionsReadTogetherAsAlone) {
  const fs::path f = Copy("read.ini");
  const std::vector<std::string> names = {"c", "Missing", "A", "B", "A"};
  const std::vector<p::SectionValues> all = p::ReadSections(f, names);
  ASSERT_EQ(all.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const p::SectionValues alone = p::ReadSection(f, names[i]);
    ASSERT_EQ(all[i].Entries().size(), alone.Entries().size()) << names[i];
    for (size_t k = 0; k < alone.Entries().size(); ++k) {
      EXPECT_EQ(all[i].Entries()[k].key, alone.Entries()[k].key);
      EXPECT_EQ(all[i].Entries()[k].value, alone.Entries()[k].value);
    }
  }
  // The first [A] answers with 1, not the later [a] with "second".
  EXPECT_EQ(all[2].Find("X")->value, "1");
  EXPECT_TRUE(all[1].Entries().empty());
}
