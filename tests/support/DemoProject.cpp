#include "tests/support/DemoProject.h"

#include <map>
#include <tuple>

#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace qm::test {
namespace {

using Key = std::tuple<std::string, int, uint64_t, int, int, int, int, std::string>;

Key KeyOf(const sitetool::DemoOptions& o) {
  return {o.project, o.clashes, o.seed, o.disciplines, o.areas, o.models, o.history, o.server};
}

}  // namespace

const sitetool::DemoProject& DemoProjectFixture(const sitetool::DemoOptions& options) {
  static std::map<Key, sitetool::DemoProject> made;
  static std::map<std::string, Key> byProject;
  Key key = KeyOf(options);
  if (auto it = made.find(key); it != made.end()) return it->second;
  sitetool::InstallRisTools(SiteDir(), BinDir());
  sitetool::DemoOptions o = options;
  o.binDir = BinDir();
  auto old = byProject.find(options.project);
  if (old != byProject.end()) {
    o.replace = true;
    made.erase(old->second);
  }
  byProject[options.project] = key;
  return made[key] = sitetool::GenerateDemoProject(o);
}

}  // namespace qm::test
