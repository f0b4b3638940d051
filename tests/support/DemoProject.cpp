/*
 * Keeps each generated demo project in memory by site and options, while a second map tells which
 * options now hold a project in a site.
 */
#include "tests/support/DemoProject.h"

#include <map>
#include <tuple>

#include "platform/fs/Site.h"
#include "platform/runtime/Text.h"
#include "tests/support/TestEnv.h"
#include "tools/site/lib/Install.h"

namespace qm::test {
namespace {

using Key = std::tuple<std::string, std::string, int, uint64_t, int, int, int, int, std::string>;

Key KeyOf(const sitetool::DemoOptions& o) {
  return {site::Root().string(), o.project, o.clashes, o.seed, o.disciplines, o.areas, o.models, o.history, o.server};
}

}  // namespace

const sitetool::DemoProject& DemoProjectFixture(const sitetool::DemoOptions& options) {
  static std::map<Key, sitetool::DemoProject> made;
  static std::map<std::string, Key> byProject;
  Key key = KeyOf(options);
  if (auto it = made.find(key); it != made.end()) return it->second;
  sitetool::InstallRisTools(site::Root(), BinDir());
  sitetool::DemoOptions o = options;
  o.binDir = BinDir();
  // Lower case makes "AB1" and "ab1" one project here, though their keys differ, so the later one
  // replaces the earlier.
  std::string project = site::Root().string() + "|" + LCase(options.project);
  auto old = byProject.find(project);
  if (old != byProject.end()) {
    o.replace = true;
    // A reference returned earlier for the replaced project ends here.
    made.erase(old->second);
  }
  // Noted before generating: if the generator throws, the next call retries with replace set.
  byProject[project] = key;
  return made[key] = sitetool::GenerateDemoProject(o);
}

}  // namespace qm::test
