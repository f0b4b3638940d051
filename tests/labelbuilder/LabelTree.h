#pragma once
// A model tree as the configuration wizard shows it (root, disciplines, areas, models) on an
// offscreen form, and the status lines written meanwhile.
#include <filesystem>
#include <string>
#include <vector>

#include "core/LOGModule.h"
#include "pds/modeltree/modTreeViewKeys.h"
#include "platform/fs/Path.h"
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/TreeView.h"
#include "tests/support/TestEnv.h"

namespace qm::labeltest {

struct AppFirst {
  AppFirst() { ui::EnsureApplication(); }
};

struct LabelTree : AppFirst {
  ui::Form form{"frmLabelTreeTest"};
  ui::TreeView tvw{form, "tvwTreeView"};
  std::filesystem::path log;

  LabelTree() {
    tvw.SetCheckboxes(true);
    tvw.Nodes().Add("", ui::kTvwLast, std::string(kRootKey), "Models");
    log = test::MakeScratchDir("log") / "run.log";
    InitLOGFile("", "", fs::ToWindowsPath(log));
  }
  ui::Node& Discipline(const std::string& d, const std::string& name) {
    return tvw.Nodes().Add(std::string(kRootKey), ui::kTvwChild, DisciplineKey(d), name);
  }
  ui::Node& Area(const std::string& d, const std::string& a, const std::string& name) {
    return tvw.Nodes().Add(DisciplineKey(d), ui::kTvwChild, AreaKey(d, a), name);
  }
  // A model node under an area, checked unless told otherwise.
  ui::Node& Model(const std::string& d, const std::string& a, const std::string& model, const std::string& text,
                  bool checked = true) {
    ui::Node& n = tvw.Nodes().Add(AreaKey(d, a), ui::kTvwChild, ModelKey(d, model), text);
    n.SetChecked(checked);
    return n;
  }

  // The status lines written since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> all = test::RunLogLines(log);
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }

 private:
  size_t seen_ = 0;
};

}  // namespace qm::labeltest
