// The calls of the review viewer's automation class, answered by its engine in this process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "platform/automation/Review.h"
#include "platform/fs/Path.h"
#include "standins/review/engine/Engine.h"
#include "tests/support/Raised.h"
#include "tests/support/TestEnv.h"

namespace qm::review {
namespace {

using automation::Args;
using automation::List;
using automation::Value;

// The engine writes its status into the last argument, so args must not be empty and must end in
// an int32 after the call; with another type there std::get throws. The list is changed in place:
// results are read from it afterwards, and a list used for a second call carries the earlier
// results in as its inputs.
int32_t Status(Engine& e, const std::string& member, Args& args) {
  e.Call(member, args);
  return std::get<int32_t>(args.back());
}

// The file lists two models, and the control file itself counts as file 0. A session on it
// therefore has three files: s.dri at 0, a.dgn at 1 and b.dgn at 2.
std::string Control(const std::string& name = "s.dri") {
  auto dir = test::MakeScratchDir("engine") / "with blank";
  std::filesystem::create_directories(dir);
  test::WriteFile(dir / name, "DesignReview_Control {\n\tdgn{ name {a.dgn} }\n\tdgn{ name {b.dgn} }\n}\n");
  return fs::ToWindowsPath(dir / name);
}

// Journals are kept by process id. The engine runs inside the test here, so its lines stand under
// the test's own id; without such a journal the result is empty.
std::vector<std::string> OwnJournal() {
  for (auto& [pid, lines] : ReadJournals())
    if (pid == ::getpid()) return lines;
  return {};
}

TEST(ReviewViewerEngine, SessionQueriesOptionsViewAndTexts) {
  std::string title;
  WindowLayer layer;
  // The lambda holds title by reference, so title has to be declared before the engine and outlive
  // it.
  layer.setTitle = [&](const std::string& t) { title = t; };
  Engine e(Knobs{}, layer);
  // The status slot starts at -1, so a call that left it untouched could not pass for success.
  Args count{Value(int32_t{0}), Value(int32_t{-1})};
  EXPECT_EQ(Status(e, "FileCount", count), automation::kDrNoDrAvail);  // still starting
  // Two refusals come in order: before SetReady a call answers kDrNoDrAvail, after it a call that
  // needs a session answers kDrNoSession until an attach succeeds.
  e.SetReady();
  EXPECT_EQ(Status(e, "FileCount", count), automation::kDrNoSession);
  const std::string control = Control();
  Args attach{Value(control), Value(int32_t{0})};
  ASSERT_EQ(Status(e, "SessionAttach", attach), 0);
  EXPECT_EQ(title, "SmartPlant Review - s.dri");
  // Member names are matched without regard to case.
  EXPECT_EQ(Status(e, "filecount", count), 0);
  EXPECT_EQ(count[0], Value(int32_t{3}));
  Args name{Value(int32_t{0}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "FileName", name), 0);
  EXPECT_EQ(name[1], Value(std::string("s.dri")));
  Args folder{Value(int32_t{0}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "FileFolder", folder), 0);
  EXPECT_EQ(folder[1], Value(FolderOf(control)));
  // Index 2 is the last valid one of three files; index 3 below must be refused, not wrapped or
  // answered with an empty name.
  Args model{Value(int32_t{2}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "FileName", model), 0);
  EXPECT_EQ(model[1], Value(std::string("b.dgn")));
  Args beyond{Value(int32_t{3}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "FileName", beyond), automation::kDrNoSuchFile);

  Args write{Value(int32_t{16}), Value(1.0), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "OptionWrite", write), 0);
  Args read{Value(int32_t{16}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "OptionRead", read), 0);
  EXPECT_EQ(read[1], Value(1.0));
  Args bad{Value(int32_t{100}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "OptionRead", bad), automation::kDrNoSuchOption);
  Args pid{Value(int32_t{0}), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "ProcessId", pid), 0);
  EXPECT_EQ(pid[0], Value(static_cast<int32_t>(::getpid())));

  Args view{Value(int32_t{0}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "ViewDblRead", view), 0);
  // Views travel as a plain list. Changing the record just read and writing it back keeps the
  // fields the test does not care about at values the engine itself gave.
  automation::DrViewDbl v = automation::DrViewDbl::FromList(std::get<List>(view[1]));
  v.eye = {1, 2, 3}, v.projection = 2;
  Args put{Value(int32_t{0}), Value(v.ToList()), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "ViewDblWrite", put), 0);
  EXPECT_EQ(Status(e, "ViewDblRead", view), 0);
  EXPECT_EQ(automation::DrViewDbl::FromList(std::get<List>(view[1])).eye.z, 3);
  Args other{Value(int32_t{1}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "ViewDblRead", other), automation::kDrNoSuchView);

  // ErrorString succeeds for an unknown code too: 9999 gives status 0 and the text "unknown
  // error", so the status alone does not tell whether a code is known.
  auto text = [&](int32_t code) {
    Args a{Value(code), Value(), Value(int32_t{0})};
    EXPECT_EQ(Status(e, "ErrorString", a), 0);
    return std::get<std::string>(a[1]);
  };
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(text(0).rfind("DR_SUCCESS", 0), 0u);
  EXPECT_NE(text(10).find("no display set"), std::string::npos);
  EXPECT_NE(text(15).find("in use"), std::string::npos);
  EXPECT_NE(text(automation::kDrNoDrAvail).find("DR_NO_DR_AVAIL"), std::string::npos);
  EXPECT_EQ(text(9999), "unknown error");

  // A broken control file: code and text name file and line; the session before stays.
  auto broken = test::MakeScratchDir("broken") / "b.dri";
  test::WriteFile(broken, "DesignReview_Control {\r\n\tdgn{ nam {x} }\r\n}\r\n");
  Args attach2{Value(fs::ToWindowsPath(broken)), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "SessionAttach", attach2), automation::kDrBadSessionFile);
  EXPECT_NE(text(automation::kDrBadSessionFile).find("b.dri', line 2:"), std::string::npos);
  EXPECT_EQ(Status(e, "FileCount", count), 0);
  EXPECT_EQ(count[0], Value(int32_t{3}));
  EXPECT_EQ(title, "SmartPlant Review - s.dri");

  // Exit takes nothing but the status slot. In this process it leaves a request that ExitRequested
  // shows, and the test goes on running.
  Args exitCall{Value(int32_t{0})};
  EXPECT_EQ(Status(e, "Exit", exitCall), 0);
  EXPECT_TRUE(e.ExitRequested());

  // Journal lines are split by tabs: the member, the arguments handed in, then the status. The
  // write of value 1.0 to option 16 thus reads OptionWrite, 16, 1.000000, 0.
  std::vector<std::string> journal = OwnJournal();
  auto has = [&](const std::string& piece) {
    for (const auto& l : journal)
      if (l.find(piece) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("\tSessionAttach\t" + control + "\t0"));
  EXPECT_TRUE(has("\tFileCount\t0\t3"));
  EXPECT_TRUE(has("\tOptionWrite\t16\t1.000000\t0"));
  EXPECT_TRUE(has("\tViewDblWrite\t0\t("));
  EXPECT_TRUE(has("\tredraw\t0"));
  EXPECT_TRUE(has("\tExit\t0"));
}

TEST(ReviewViewerEngine, KnobsStartupTextNthCallAndRefusedAttach) {
  // Knobs are key=value lines, and LF and CRLF may be mixed. The number after the member's name
  // picks a single call: only the second OptionRead answers 77, the first and third run normally.
  Engine e(Knobs::FromText("startup_text=unknown\nstatus.OptionRead.2=77\nrefuse_attach=27\r\n"));
  // Before SetReady even ErrorString answers the start-up status, yet it still fills in the text,
  // here the one set by the knob.
  Args text{Value(int32_t{automation::kDrNoDrAvail}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "ErrorString", text), automation::kDrNoDrAvail);
  EXPECT_EQ(text[1], Value(std::string("unknown error")));
  e.SetReady();
  Args read{Value(int32_t{2}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "OptionRead", read), 0);
  EXPECT_EQ(Status(e, "OptionRead", read), 77);
  EXPECT_EQ(Status(e, "OptionRead", read), 0);
  Args attach{Value(Control()), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "SessionAttach", attach), 27);
  Args t27{Value(int32_t{27}), Value(), Value(int32_t{0})};
  EXPECT_EQ(Status(e, "ErrorString", t27), 0);
  EXPECT_NE(std::get<std::string>(t27[1]).find("DR_ATTACH_REFUSED"), std::string::npos);
}

TEST(ReviewViewerEngine, SeededRandomMalformedRequestsGiveAnErrorStatus) {
  Engine e(Knobs{});
  e.SetReady();
  // A fixed seed gives the same requests in each run, so a failing round can be repeated.
  std::mt19937 rng(56);
  const char* members[] = {"Ready",       "SessionAttach", "FileCount",    "FileName",    "FileFolder",
                           "OptionRead",  "OptionWrite",   "ProcessId",    "ViewDblRead", "ViewDblWrite",
                           "ErrorString", "WindowHandle",  "WindowRecord", "Query",       "Nothing"};
  auto randomValue = [&]() -> Value {
    switch (rng() % 6) {
      case 0: return Value();
      case 1: return Value(static_cast<int32_t>(rng()));
      case 2: return Value(static_cast<double>(rng() % 1000) / 7);
      case 3: return Value(std::string(rng() % 5, 'x') + ".dri");
      case 4: return Value(rng() % 2 == 0);
      default: {
        List l;
        for (int i = static_cast<int>(rng() % 15); i-- > 0;) l.items.emplace_back(static_cast<double>(rng() % 9));
        return Value(l);
      }
    }
  };
  int errors = 0;
  for (int round = 0; round < 500; ++round) {
    std::string member = members[rng() % std::size(members)];
    Args args;
    for (int n = static_cast<int>(rng() % 5); n-- > 0;) args.push_back(randomValue());
    try {
      e.Call(member, args);
      // With no arguments there is no slot for a status. About a fifth of the 500 rounds draw none
      // and mostly count for nothing, which is why the bound below is 350 and not close to 500.
      if (args.empty()) continue;
      int32_t status = std::get<int32_t>(args.back());
      if (status != 0) ++errors;
    } catch (const Error& err) {
      // A call may throw only for a member that does not exist; an Error with another number fails
      // the test.
      EXPECT_EQ(err.Number(), automation::kErrNoMember) << member;
      ++errors;
    }
  }
  EXPECT_GT(errors, 350);  // a few random requests happen to be well-formed
  // Exit is not among the members drawn, so no malformed request may lead to one.
  EXPECT_FALSE(e.ExitRequested());
}

}  // namespace
}  // namespace qm::review
