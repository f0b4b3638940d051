/*
 * Prepares what the configuration tests share: SetUp points p_ at the generated project, installs
 * the site and derives the target paths and connection data. FillTree loads the model tree and
 * empties the status lines, so a test that runs a build directly calls it first or builds a tree
 * by hand. Models() reads the expected rows straight from the database, while Host and Read lead
 * from Windows paths to the files on disk.
 */
#pragma once
// A demo project with the queue and the Label-Builder installed, a model tree filled as the
// configuration wizard fills it, and the status lines written meanwhile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "batchcheck/queue/CVarizeveroQueue.h"
#include "core/FileOperations.h"
#include "core/Globals.h"
#include "core/UncPaths.h"
#include "database/GlobalCRIS.h"
#include "pds/modeltree/modTreeView.h"
#include "platform/process/ProgramStart.h"
#include "platform/runtime/Pump.h"
#include "review/LabelBuilder.h"
#include "tests/labelbuilder/LabelSite.h"
#include "tests/labelbuilder/LabelTree.h"
#include "tests/support/DemoEdits.h"
#include "tests/support/DemoProject.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace qm::configtest {

namespace sfs = std::filesystem;
using Lines = std::vector<std::string>;

// Tests lean on these values: the wizard test expects a list file qrc.lst, and the rows must
// include a type 1 model in discipline 3.
inline sitetool::DemoOptions Options() {
  sitetool::DemoOptions o;
  o.project = "QRC";
  o.clashes = 20;
  o.disciplines = 3;
  o.areas = 2;
  o.models = 1;
  o.history = 1;
  o.seed = 11;
  return o;
}

class ConfigFixture : public ::testing::Test, public labeltest::LabelTree {
 protected:
  void SetUp() override {
    p_ = &test::DemoProjectFixture(Options());
    site_.Install();
    // The trailing backslash is part of folder, since tests append file names to it directly.
    folder = fs::ToWindowsPath(test::MakeScratchDir("drv")) + "\\";
    dri = folder + "Plant.DRI";
    info.ProjAddr = p_->server;
    info.ProjFile = p_->projFileFolder;
  }
  void TearDown() override {
    SetPumpHandler({});
    ReleaseCRIS();
    site_.Restore();
  }

  // The project's tree with every discipline checked and every model below read.
  void FillTree() {
    tvw.Nodes().Clear();
    TreeInit(p_->projectNo, tvw, false);
    // Node pointers are gathered first, so the loop does not iterate Nodes() while NodeCheck works
    // on the tree.
    std::vector<ui::Node*> nodes;
    for (const auto& n : tvw.Nodes()) nodes.push_back(n.get());
    for (ui::Node* n : nodes)
      if (IsDisciplineNode(n)) {
        n->SetChecked(true);
        NodeCheck(*n);
      }
    NodeExpandAllSelected("", tvw, "model", 0, "", false);
    Take();
  }
  std::vector<ui::Node*> ModelNodes() {
    std::vector<ui::Node*> out;
    for (const auto& n : tvw.Nodes())
      if (IsModelNode(n.get())) out.push_back(n.get());
    return out;
  }
  // The " - " belongs to the match, so number M1 does not hit a node for M10. Throws when no node
  // fits, as a reference cannot be null.
  ui::Node& ModelNode(const std::string& modelNo) {
    for (ui::Node* n : ModelNodes())
      if (n->Text().rfind(modelNo + " - ", 0) == 0) return *n;
    throw std::runtime_error("no node for " + modelNo);
  }
  sfs::path Host(const std::string& windows) const { return fs::ToHostPath(windows); }
  std::string Read(const std::string& windows) const { return test::ReadFile(Host(windows)); }
  // The demo's models: number, discipline, model type, file name and reachable folder.
  struct DemoRow {
    std::string number, discipline, type, file, folder;
  };
  std::vector<DemoRow> Models() const {
    std::vector<DemoRow> out;
    for (const std::string& row : test::SchemaQuery(p_->schema,
                                                    "SELECT model_no, discipline_indx_no, model_type, model_file_spec, "
                                                    "network_address, path_name FROM pdtable_113 ORDER BY "
                                                    "model_index_no")) {
      std::vector<std::string> f;
      size_t b = 0;
      // Cuts the row at the bars and keeps empty fields: a||c gives a, an empty string and c, the
      // last one added after the loop.
      for (size_t e; (e = row.find('|', b)) != std::string::npos; b = e + 1) f.push_back(row.substr(b, e - b));
      f.push_back(row.substr(b));
      out.push_back({f[0], f[1], f[2], f[3], LocalPath2UNC(f[4], f[5], false)});
    }
    return out;
  }

  const sitetool::DemoProject* p_ = nullptr;
  labeltest::LabelSite site_;
  std::string folder, dri;
  ProjFileInfo info;
};

}  // namespace qm::configtest
