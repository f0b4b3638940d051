/*
 * Builds a demo project in a site folder, from the arguments of the "demo" command or from options
 * another command has filled in. RunDemo turns arguments into a DemoOptions and hands it to
 * MakeDemo, which checks the options and the target, sets up the site, generates the project and
 * prints where its parts lie. The parser only makes sure that numbers are whole and fit their
 * fields; the real limits are those of CheckDemoOptions. Misuse of the command line ends with exit
 * code 2, a refused value or target with 1.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/fs/Site.h"
#include "tools/site/Commands.h"
#include "tools/site/lib/DemoProject.h"
#include "tools/site/lib/Install.h"

namespace sfs = std::filesystem;

namespace qm::sitetool {

// Shared by "demo" and "init --demo": sets up the site DIR and generates the project.
int MakeDemo(const sfs::path& dir, const DemoOptions& options) {
  // GenerateDemoProject repeats both checks but throws when they fail. Running them here first
  // gives a plain message and exit code 1 before InitSite touches the folder.
  if (std::string why = CheckDemoOptions(options); !why.empty()) {
    std::fprintf(stderr, "qmsite: %s\n", why.c_str());
    return 1;
  }
  if (sfs::exists(dir) && !sfs::is_directory(dir)) {
    std::fprintf(stderr, "qmsite: '%s' is not a folder\n", dir.c_str());
    return 1;
  }
  // CheckDemoTarget is given no folder, so QUELLMARK_SITE has to name the site before it looks for
  // the project's schema and folder. A folder that does not exist yet cannot hold an older project
  // and skips the check.
  if (sfs::exists(dir)) {
    ::setenv("QUELLMARK_SITE", dir.c_str(), 1);
    if (std::string why = CheckDemoTarget(options); !why.empty()) {
      std::fprintf(stderr, "qmsite: %s\n", why.c_str());
      return 1;
    }
  }
  site::InitSite(dir);
  InstallRisTools(dir);
  DemoProject p = GenerateDemoProject(options);
  std::printf("Project %s in site %s\n", p.projectNo.c_str(), dir.c_str());
  std::printf("  schema          %s\n", p.schema.c_str());
  std::printf("  control file    %s\n", p.controlFile.c_str());
  std::printf("  proj_file       \\\\%s %s\n", p.server.c_str(), p.projFileFolder.c_str());
  std::printf("  project folder  \\\\%s %s\n", p.server.c_str(), p.projectDir.c_str());
  std::printf("  program folder  %s (Quellmgr.ini)\n", p.programFolder.c_str());
  std::printf("  rows            %lld clashes, %lld clash records, %lld components, %lld reviews, %lld checks\n",
              static_cast<long long>(p.clashes), static_cast<long long>(p.clashRecords),
              static_cast<long long>(p.components), static_cast<long long>(p.reviews),
              static_cast<long long>(p.checks));
  std::printf("  design files    %lld models, %lld elements\n", static_cast<long long>(p.models),
              static_cast<long long>(p.elements));
  return 0;
}

namespace {

// qmsite refuses any other argument that starts with "-" before the command runs.
const std::vector<std::string> kValued = {"--project",     "--server", "--seed",   "--clashes",
                                          "--disciplines", "--areas",  "--models", "--history"};

// Comparing used with the text's length refuses trailing characters: "12x" is read as 12 with used
// = 2, but the size is 3. Text without digits and numbers too big for long long make stoll throw
// and end as false, with out left as it was.
bool Whole(const std::string& text, long long lo, long long hi, long long& out) {
  try {
    size_t used = 0;
    out = std::stoll(text, &used);
    return used == text.size() && out >= lo && out <= hi;
  } catch (...) {
    return false;
  }
}

int RunDemo(const std::vector<std::string>& args) {
  DemoOptions o;
  std::string dir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--replace") {
      o.replace = true;
      continue;
    }
    // The next argument belongs to the option even when it starts with "-". So "--clashes -5" is
    // read as the number -5 and refused later by CheckDemoOptions with its range message, not as
    // an unknown option.
    if (std::find(kValued.begin(), kValued.end(), a) != kValued.end()) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "qmsite demo: %s needs a value\n", a.c_str());
        return 2;
      }
      const std::string& v = args[++i];
      long long n = 0;
      bool ok = true;
      // The bounds given to Whole keep the casts to int exact and are wider than what is allowed:
      // "--areas 0" passes here and fails in CheckDemoOptions, which wants 2 to 20. After a failed
      // Whole the field is still assigned, but the return below drops the options.
      if (a == "--project") o.project = v;
      else if (a == "--server") o.server = v;
      else if (a == "--seed") ok = Whole(v, 0, 0x7fffffffffffffffLL, n), o.seed = static_cast<uint64_t>(n);
      else if (a == "--clashes") ok = Whole(v, -1000000000, 1000000000, n), o.clashes = static_cast<int>(n);
      else if (a == "--disciplines") ok = Whole(v, -1000, 1000, n), o.disciplines = static_cast<int>(n);
      else if (a == "--areas") ok = Whole(v, -1000, 1000, n), o.areas = static_cast<int>(n);
      else if (a == "--models") ok = Whole(v, -1000, 1000, n), o.models = static_cast<int>(n);
      else if (a == "--history") ok = Whole(v, -1000, 1000, n), o.history = static_cast<int>(n);
      if (!ok) {
        std::fprintf(stderr, "qmsite demo: '%s' is no valid value of %s\n", v.c_str(), a.c_str());
        return 1;
      }
      continue;
    }
    if (!dir.empty()) {
      std::fprintf(stderr, "usage: qmsite demo DIR [options]\n");
      return 2;
    }
    dir = a;
  }
  if (dir.empty()) {
    std::fprintf(stderr,
                 "usage: qmsite demo DIR [--project P] [--clashes N] [--seed S] [--disciplines D] "
                 "[--areas A] [--models M] [--history H] [--server NAME] [--replace]\n");
    return 2;
  }
  return MakeDemo(sfs::absolute(dir), o);
}

// kValued has to be defined above reg: both are initialised at program start in the order they
// stand, and reg copies the list. A new switch must be added here as well as in RunDemo, or it is
// refused before RunDemo sees it.
const Registration reg{"demo",
                       "demo DIR [--project P] [--clashes N] [--seed S] [--disciplines D] [--areas A] [--models M]\n"
                       "                    [--history H] [--server NAME] [--replace]\n"
                       "                    generates a demo PDS project in the site DIR",
                       RunDemo, Options{{"--replace"}, kValued}};

}  // namespace
}  // namespace qm::sitetool
