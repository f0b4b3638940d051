#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/Form.h"
#include "platform/ui/TreeView.h"
#include "tests/support/TestEnv.h"

namespace qm::test {

// A check run's surroundings: the spreadsheet application installed, project P1, user "jdoe", the
// report clock at 2024-03-05 14:07:09, a run log, and a model tree with a model and an area of
// discipline 1 and of discipline 3 (below a sub-project).
class CheckReportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A Windows path "<fresh folder>\<name>.xls".
  std::string ReportFile(const std::string& name);
  std::filesystem::path LogHost() const { return log_; }
  // How many status lines of the run log are exactly this text.
  int StatusLines(const std::string& text) const;

  struct Tree {
    std::unique_ptr<ui::Form> form;
    std::unique_ptr<ui::TreeView> tvw;
    ui::Node *model = nullptr, *area = nullptr, *model3 = nullptr, *area3 = nullptr;
  } tree;

 private:
  std::unique_ptr<ScopedEnv> user_;
  std::filesystem::path log_;
};

// The rows of a sheet read as a spreadsheet table without headings: fields joined by "|", rows by
// "\n", empty cells "NULL"; rows without any value are left out.
std::string SheetRows(const std::filesystem::path& file, const std::string& sheet);

}  // namespace qm::test
