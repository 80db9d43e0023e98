// The order of xrandr runs, the retry, the frame-buffer size and the edits
// made to a target before applying it. xrandr runs through a recording runner
// that can fail chosen runs.
#include "lumaset/apply.h"

#include <gtest/gtest.h>

#include <set>

#include "lumaset/lumaset_exception.h"
#include "lumaset/xrandr_version.h"
#include "tests/support/recording_runner.h"

namespace lumaset {
namespace {

using testing_support::RecordedCall;
using testing_support::RecordingRunner;

// An active output at `pos` with mode 1920x1080, or an "off" output.
XrandrOutput Active(const std::string& name, const std::string& pos) {
  // The EDID is a non-empty text made from the name. get_fb_dimensions skips an output whose EDID
  // is absent or empty, so a layout built without one would lose its share of the frame buffer.
  return XrandrOutput(name, "edid-" + name, {{"mode", "1920x1080"}, {"pos", pos}});
}
XrandrOutput Off(const std::string& name) {
  // An option that takes no value is held as std::nullopt, which is how "off" becomes the bare
  // argument "--off" in the expected runs.
  return XrandrOutput(name, "edid-" + name, {{"off", std::nullopt}});
}

Configuration Layout(const std::vector<XrandrOutput>& outputs) {
  Configuration c;
  // Outputs are keyed by name, so a name listed twice keeps the later entry.
  for (const auto& o : outputs) c.insert_or_assign(o.output, o);
  return c;
}

// Fails the calls whose 0-based numbers are in `failing` with status 1.
void FailCalls(RecordingRunner& runner, std::set<int> failing) {
  // The responder outlives this function, so its counter lives in a shared_ptr and not on the
  // stack. The post-increment gives the first call number 0: with failing = {0, 1} a first run and
  // its retry both fail, and call 2 succeeds.
  auto counter = std::make_shared<int>(0);
  runner.SetResponder([counter, failing](const RecordedCall&) {
    platform::CaptureResult r;
    r.status = failing.count((*counter)++) ? 1 : 0;
    return r;
  });
}

std::vector<platform::Argv> Runs(const RecordingRunner& runner) {
  std::vector<platform::Argv> runs;
  for (const auto& call : runner.calls()) {
    // A mismatch is recorded without ending the loop, so the caller still gets all the argument
    // vectors to compare.
    EXPECT_EQ(call.way, "run_wait");
    runs.push_back(call.argv);
  }
  return runs;
}

// Below 1.2 no default values join the option vectors, so operations read
// as "--output NAME --mode ... --pos ..." or "--output NAME --off".
const Version kPlainVersion("1.1");
// From 1.3 on the defaults join them too, and a current transform or
// panning is reset first.
const Version kDefaultsVersion("1.5.0");

// Operation labels used in the table below.
platform::Argv Op(const std::string& label) {
  // X and Y stand side by side, so they need 1920 + 1920 = 3840 by 1080. L and T touch the left
  // and the top edge with neither at 0x0: T reaches 3840 across and L reaches 1080 + 1080 = 2160
  // down. "query" changes no output; it fills a place in the runs that follow a failed disable.
  static const std::map<std::string, platform::Argv> ops = {
      {"D1", {"--output", "P", "--off"}},
      {"D2", {"--output", "Q", "--off"}},
      {"E1", {"--output", "X", "--mode", "1920x1080", "--pos", "0x0"}},
      {"E2", {"--output", "Y", "--mode", "1920x1080", "--pos", "1920x0"}},
      {"left", {"--output", "L", "--mode", "1920x1080", "--pos", "0x1080"}},
      {"top", {"--output", "T", "--mode", "1920x1080", "--pos", "1920x0"}},
      {"query", {"--query"}},
  };
  // at() throws on an unknown label, so a mistyped one fails the test instead of adding nothing to
  // a run.
  return ops.at(label);
}

// While some output is active on both sides, the disables go first in a run of their own. When
// none is, the last disable is held back to share a run with the first enable. The operations that
// remain run two at a time.
TEST(ApplyTest, OrderOfRuns) {
  struct Case {
    const char* name;
    Configuration current;
    Configuration target;
    // Calls are counted over the whole case, retries included, so a failed run shifts the numbers
    // of the runs after it.
    std::set<int> failing_calls;
    std::string fb;
    std::vector<std::vector<std::string>> runs;  // labels per run
    std::string error;                            // empty: success
  };
  // P, Q and X all lie at 0x0. Switching P and Q off still leaves X and Y lit, which is why one
  // run may hold both disables.
  const Configuration all_on = Layout({Active("P", "0x0"), Active("Q", "0x0"), Active("X", "0x0"),
                                       Active("Y", "1920x0")});
  const Configuration two_off_two_on =
      Layout({Off("P"), Off("Q"), Active("X", "0x0"), Active("Y", "1920x0")});
  const Configuration only_p_on = Layout({Active("P", "0x0"), Off("X"), Off("Y")});
  const Configuration p_off_x_y = Layout({Off("P"), Active("X", "0x0"), Active("Y", "1920x0")});
  // In the second case calls 0 and 1 are the joint disable and its retry. Their failure is not an
  // error: the disables join the enables and all run in pairs. "query" pads the front, giving
  // [query, D1], [D2, E1], [E2]; without it the first pair would be D1 and D2, the run that has
  // just failed twice. In the left and top case the left output is set with the disable and again
  // with the top one, so that one run names the outputs on both edges.
  const std::vector<Case> cases = {
      {"one output stays active", all_on, two_off_two_on, {}, "3840x1080",
       {{"D1", "D2"}, {"E1", "E2"}}, ""},
      {"first disable run fails twice", all_on, two_off_two_on, {0, 1}, "3840x1080",
       {{"D1", "D2"}, {"D1", "D2"}, {"query", "D1"}, {"D2", "E1"}, {"E2"}}, ""},
      {"no output stays active, one disable", only_p_on, p_off_x_y, {}, "3840x1080",
       {{"D1", "E1"}, {"E2"}}, ""},
      {"no output stays active, two disables",
       Layout({Active("P", "0x0"), Active("Q", "0x0"), Off("X")}),
       Layout({Off("P"), Off("Q"), Active("X", "0x0")}), {}, "1920x1080", {{"D1"}, {"D2", "E1"}},
       ""},
      {"everything off", Layout({Active("P", "0x0"), Active("Q", "1920x0")}),
       Layout({Off("P"), Off("Q")}), {}, "0x0", {{"D1"}, {"D2"}}, ""},
      {"left and top output without top-left",
       Layout({Active("P", "0x0"), Off("T"), Off("L")}),
       Layout({Off("P"), Active("T", "1920x0"), Active("L", "0x1080")}), {}, "3840x2160",
       {{"D1", "left"}, {"left", "top"}}, ""},
      {"a paired run that fails once is retried", only_p_on, p_off_x_y, {0}, "3840x1080",
       {{"D1", "E1"}, {"D1", "E1"}, {"E2"}}, ""},
      {"a paired run that fails twice stops the rest", only_p_on, p_off_x_y, {0, 1}, "3840x1080",
       {{"D1", "E1"}, {"D1", "E1"}},
       "Command failed: xrandr --fb 3840x1080 --output P --off --output X --mode 1920x1080 --pos 0x0"},
      {"enabled output unknown to xrandr", Layout({Active("X", "0x0")}),
       Layout({Active("X", "0x0"), Active("Z", "1920x0")}), {}, "", {},
       "New profile configures output Z which does not exist in current xrandr --verbose output. "
       "Don't know how to proceed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingRunner runner;
    FailCalls(runner, c.failing_calls);
    std::string error;
    // The expected errors arrive as LumasetException, whose message is compared below. An
    // exception of another type leaves the loop and fails the test.
    try {
      apply_configuration(c.target, c.current, kPlainVersion, false,
                          XrandrInvoker{runner, std::chrono::milliseconds(0)});
    } catch (const LumasetException& e) {
      error = e.message;
    }
    EXPECT_EQ(error, c.error);
    std::vector<platform::Argv> expected;
    for (const auto& run : c.runs) {
      // A run may hold several operations but has one frame-buffer size, so the labels' arguments
      // are appended to a single "xrandr --fb SIZE" head.
      platform::Argv argv{"xrandr", "--fb", c.fb};
      for (const auto& label : run) {
        auto op = Op(label);
        argv.insert(argv.end(), op.begin(), op.end());
      }
      expected.push_back(argv);
    }
    // This check matters for the failing cases too: the unknown output must be refused before the
    // first run, and a paired run that fails twice must leave E2 out.
    EXPECT_EQ(Runs(runner), expected);
  }
}

// The plan alone: what runs, and what runs instead when the disables fail,
// for one target, current layout and xrandr version; nothing is run.
TEST(ApplyPlan, OfLayoutsAndVersions) {
  using Ops = std::vector<std::string>;  // labels of one run
  // The plan holds the resets and the disables as one optional run each. They are lists here so
  // that the table can use the same labels throughout; an empty list stands for no run.
  struct Case {
    const char* name;
    Configuration current;
    Configuration target;
    Version version;
    std::string fb;
    std::vector<Ops> resets;  // at most one run
    std::vector<Ops> disables;  // at most one run
    std::vector<Ops> runs;
    std::vector<Ops> runs_after_failed_disables;
  };
  // This transform doubles the output to 3840x2160. The cases that use it as the current layout
  // still expect 1920x1080, because the size comes from the target.
  const XrandrOutput turned("X", "edid-X", {{"mode", "1920x1080"}, {"pos", "0x0"}, {"transform", "2,0,0,0,2,0,0,0,1"}});
  // Versions 1.2.9 and 1.3 lie on either side of the change. With 1.3 the transform is reset in a
  // run of its own and the enable then spells out the identity transform; with 1.2.9 there is
  // neither a reset nor a transform argument. Fallback runs are expected just in the case that has
  // a run of disables.
  const std::vector<Case> cases = {
      {"one output stays active",
       Layout({Active("P", "0x0"), Active("Q", "0x0"), Active("X", "0x0"), Active("Y", "1920x0")}),
       Layout({Off("P"), Off("Q"), Active("X", "0x0"), Active("Y", "1920x0")}), Version("1.1"), "3840x1080", {},
       {{"D1", "D2"}}, {{"E1", "E2"}}, {{"query", "D1"}, {"D2", "E1"}, {"E2"}}},
      {"no output stays active: the last disable joins the first enable",
       Layout({Active("P", "0x0"), Off("X"), Off("Y")}), Layout({Off("P"), Active("X", "0x0"), Active("Y", "1920x0")}),
       Version("1.1"), "3840x1080", {}, {}, {{"D1", "E1"}, {"E2"}}, {}},
      {"left and top output without top-left", Layout({Active("P", "0x0"), Off("T"), Off("L")}),
       Layout({Off("P"), Active("T", "1920x0"), Active("L", "0x1080")}), Version("1.1"), "3840x2160", {}, {},
       {{"D1", "left"}, {"left", "top"}}, {}},
      {"from 1.3 on a current transform is reset first", Layout({turned}), Layout({Active("X", "0x0")}),
       Version("1.3"), "1920x1080", {{"reset X"}}, {}, {{"E1 with 1.3 defaults"}}, {}},
      {"before 1.3 nothing is reset", Layout({turned}), Layout({Active("X", "0x0")}), Version("1.2.9"), "1920x1080",
       {}, {}, {{"E1 with 1.2 defaults"}}, {}},
  };
  const std::map<std::string, platform::Argv> more = {
      {"reset X", {"--output", "X", "--transform", "none"}},
      {"E1 with 1.3 defaults",
       {"--output", "X", "--gamma", "1.0:1.0:1.0", "--mode", "1920x1080", "--pos", "0x0", "--reflect", "normal",
        "--rotate", "normal", "--transform", "1,0,0,0,1,0,0,0,1"}},
      {"E1 with 1.2 defaults",
       {"--output", "X", "--gamma", "1.0:1.0:1.0", "--mode", "1920x1080", "--pos", "0x0", "--reflect", "normal",
        "--rotate", "normal"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto runs = [&](const std::vector<Ops>& labels) {
      std::vector<platform::Argv> out;
      for (const auto& run : labels) {
        platform::Argv argv{"xrandr", "--fb", c.fb};
        for (const auto& label : run) {
          // The labels of this test are looked up first; the rest fall through to Op(), which
          // throws on an unknown one.
          auto op = more.count(label) ? more.at(label) : Op(label);
          argv.insert(argv.end(), op.begin(), op.end());
        }
        out.push_back(argv);
      }
      return out;
    };
    auto single = [&](const std::vector<Ops>& labels) -> std::optional<platform::Argv> {
      if (labels.empty()) return std::nullopt;
      return runs(labels).front();
    };
    // The target comes before the current layout here, the reverse of the field order in Case.
    const ApplyPlan plan = plan_configuration(c.target, c.current, c.version);
    EXPECT_EQ(plan.resets, single(c.resets));
    EXPECT_EQ(plan.disables, single(c.disables));
    EXPECT_EQ(plan.runs, runs(c.runs));
    EXPECT_EQ(plan.runs_after_failed_disables, runs(c.runs_after_failed_disables));
  }
}

TEST(ApplyTest, ProgramThatCannotStartIsNotRetried) {
  RecordingRunner runner;
  // Throwing stands for a program that never started, unlike a run that ends with status 1. The
  // status earns a second attempt; the exception must come through unchanged after one call.
  runner.SetResponder([](const RecordedCall&) -> platform::CaptureResult {
    throw platform::ProcessError("cannot run 'xrandr': No such file or directory");
  });
  Configuration current = Layout({Active("X", "0x0")});
  Configuration target = Layout({Active("X", "0x0")});
  EXPECT_THROW(apply_configuration(target, current, kPlainVersion, false,
                                   XrandrInvoker{runner, std::chrono::milliseconds(0)}),
               platform::ProcessError);
  EXPECT_EQ(runner.calls().size(), 1u);
}

TEST(ApplyTest, DryRunPrintsEveryPlannedRunAndRunsNothing) {
  RecordingRunner runner;
  testing::internal::CaptureStdout();
  // The fourth argument asks for a dry run. The listing takes the disables as successful, so the
  // fallback runs with "query" are not printed.
  apply_configuration(Layout({Off("P"), Off("Q"), Active("X", "0x0"), Active("Y", "1920x0")}),
                      Layout({Active("P", "0x0"), Active("Q", "0x0"), Active("X", "0x0"),
                              Active("Y", "1920x0")}),
                      kPlainVersion, true, XrandrInvoker{runner});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(runner.calls().empty());
  // A space follows each argument, the last one too, so the lines end in a blank.
  EXPECT_EQ(out,
            "xrandr --fb 3840x1080 --output P --off --output Q --off \n"
            "xrandr --fb 3840x1080 --output X --mode 1920x1080 --pos 0x0 --output Y --mode "
            "1920x1080 --pos 1920x0 \n");
}

TEST(DryRunLine, QuotesEachArgumentForTheShell) {
  // A single quote cannot be escaped inside single quotes, so it's becomes 'it', then "'" in
  // double quotes, then 's'. The last argument holds the punctuation that needs no quotes.
  EXPECT_EQ(dry_run_line({"xrandr", "--set", "Broadcast RGB", "Full", "it's", "", "a_b@c%d+e=f:g,h./-"}),
            "xrandr --set 'Broadcast RGB' Full 'it'\"'\"'s' '' a_b@c%d+e=f:g,h./- ");
}

TEST(ApplyWithDefaultsTest, CurrentTransformIsResetFirstAndTargetKeepsItsOwn) {
  RecordingRunner runner;
  Configuration current = Layout({XrandrOutput(
      "X", "edid-X", {{"mode", "1920x1080"}, {"pos", "0x0"}, {"transform", "1.5,0,0,0,1.5,0,0,0,1"}})});
  Configuration target = Layout({XrandrOutput(
      "X", "edid-X", {{"mode", "1920x1080"}, {"pos", "0x0"}, {"transform", "2,0,0,0,2,0,0,0,1"}})});
  // Both runs carry the size of the target: 1920 * 2 = 3840 by 1080 * 2 = 2160. Using the current
  // factor of 1.5 would give 2880x1620 instead.
  apply_configuration(target, current, kDefaultsVersion, false, XrandrInvoker{runner, std::chrono::milliseconds(0)});
  std::vector<platform::Argv> expected = {
      {"xrandr", "--fb", "3840x2160", "--output", "X", "--transform", "none"},
      {"xrandr", "--fb", "3840x2160", "--output", "X", "--gamma", "1.0:1.0:1.0", "--mode",
       "1920x1080", "--pos", "0x0", "--reflect", "normal", "--rotate", "normal", "--transform",
       "2,0,0,0,2,0,0,0,1"},
  };
  EXPECT_EQ(Runs(runner), expected);
}

TEST(ApplyWithDefaultsTest, IdentityTransformAndZeroPanningAreLeftOutWhenNothingToReset) {
  RecordingRunner runner;
  Configuration current = Layout({Active("X", "0x0")});
  Configuration target = Layout({Active("X", "0x0")});
  apply_configuration(target, current, kDefaultsVersion, false, XrandrInvoker{runner, std::chrono::milliseconds(0)});
  // The version is the same as in the test above, but the current output has no transform or
  // panning, so neither argument appears, not even with its default value.
  std::vector<platform::Argv> expected = {
      {"xrandr", "--fb", "1920x1080", "--output", "X", "--gamma", "1.0:1.0:1.0", "--mode",
       "1920x1080", "--pos", "0x0", "--reflect", "normal", "--rotate", "normal"},
  };
  EXPECT_EQ(Runs(runner), expected);
}

TEST(ApplyWithDefaultsTest, AuxiliaryResetFailingTwiceStopsBeforeAnyOtherRun) {
  RecordingRunner runner;
  // Calls 0 and 1 are the panning reset and its retry. A failed run of disables has other runs to
  // fall back on; a failed reset has none and ends in an error.
  FailCalls(runner, {0, 1});
  Configuration current = Layout({XrandrOutput(
      "X", "edid-X", {{"mode", "1920x1080"}, {"pos", "0x0"}, {"panning", "2560x1440+0+0"}})});
  Configuration target = Layout({Active("X", "0x0")});
  try {
    apply_configuration(target, current, kDefaultsVersion, false,
                        XrandrInvoker{runner, std::chrono::milliseconds(0)});
    FAIL() << "no error";
  } catch (const LumasetException& e) {
    EXPECT_EQ(e.message, "Command failed: xrandr --fb 1920x1080 --output X --panning 0x0");
  }
  EXPECT_EQ(runner.calls().size(), 2u);
}

TEST(FrameBufferSize, OfLayouts) {
  struct Case {
    const char* name;
    std::vector<XrandrOutput> outputs;
    // Two results must be told apart: (0, 0) when no output counts, and no value when a mode has
    // no readable size.
    std::optional<std::pair<int, int>> size;
  };
  // Each output reaches to its position plus its size, and the largest reach in each direction
  // wins: 1920 + 1280 = 3200 wide, max(1080, 1024) = 1080 high. Scaling by 1.5 turns 1366x768 into
  // 2049x1152. Of a panning value the first area counts, with its offsets: 1920 + 1920 = 3840 and
  // 1080 + 10 = 1090. An output at -1920 reaches just to 0, so the width is the other output's
  // 1280. One unreadable mode leaves the whole layout without a size.
  const std::vector<Case> cases = {
      {"side by side, the taller height wins",
       {XrandrOutput("A", "e", {{"mode", "1920x1080"}, {"pos", "0x0"}}),
        XrandrOutput("B", "e", {{"mode", "1280x1024"}, {"pos", "1920x0"}})},
       std::make_pair(3200, 1080)},
      {"scaling transform, truncated",
       {XrandrOutput("A", "e", {{"mode", "1366x768"}, {"transform", "1.5,0,0,0,1.5,0,0,0,1"}})},
       std::make_pair(2049, 1152)},
      {"panning replaces mode and position",
       {XrandrOutput("A", "e",
                     {{"mode", "1920x1080"}, {"pos", "100x100"}, {"panning", "2560x1440+0+0/1920x1080+0+0"}})},
       std::make_pair(2560, 1440)},
      {"panning offsets count",
       {XrandrOutput("A", "e", {{"mode", "1920x1080"}, {"panning", "1920x1080+1920+10"}})},
       std::make_pair(3840, 1090)},
      {"rotation swaps width and height",
       {XrandrOutput("A", "e", {{"mode", "1920x1080"}, {"rotate", "left"}, {"pos", "0x0"}})},
       std::make_pair(1080, 1920)},
      {"negative position",
       {XrandrOutput("A", "e", {{"mode", "1920x1080"}, {"pos", "-1920x0"}}),
        XrandrOutput("B", "e", {{"mode", "1280x720"}, {"pos", "0x0"}})},
       std::make_pair(1280, 1080)},
      {"outputs that are off or have no EDID are skipped",
       {XrandrOutput("A", "e", {{"off", std::nullopt}}),
        XrandrOutput("B", std::nullopt, {{"mode", "4096x2160"}}),
        XrandrOutput("C", "", {{"mode", "4096x2160"}})},
       std::make_pair(0, 0)},
      {"a mode without the digits pattern gives no size",
       {XrandrOutput("A", "e", {{"mode", "1920x1080"}}), XrandrOutput("B", "e", {{"mode", "custom60x50"}})},
       std::nullopt},
      {"mode found inside a longer name",
       {XrandrOutput("A", "e", {{"mode", "1920x1080_60.00"}})},
       std::make_pair(1920, 1080)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_fb_dimensions(Layout(c.outputs)), c.size);
  }
}

TEST(FrameBufferSize, UnreadableValuesFail) {
  struct Case {
    const char* name;
    Options options;
  };
  // These values throw, unlike a mode without the digits pattern, which merely gives no size. In
  // the fourth entry the last row of the matrix is all zeros, so the divisor of the projected
  // point is 0.
  const std::vector<Case> cases = {
      {"active output without mode", {{"pos", "0x0"}}},
      {"transform of eight numbers", {{"mode", "1920x1080"}, {"transform", "1,0,0,0,1,0,0,0"}}},
      {"transform that is not numbers", {{"mode", "1920x1080"}, {"transform", "a,0,0,0,1,0,0,0,1"}}},
      {"transform dividing by zero", {{"mode", "1920x1080"}, {"transform", "1,0,0,0,1,0,0,0,0"}}},
      {"position not two integers", {{"mode", "1920x1080"}, {"pos", "1.5x0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(get_fb_dimensions(Layout({XrandrOutput("A", "e", c.options)})), std::invalid_argument);
  }
}

TEST(TargetEdits, UnusedOutputsAreAddedOffAndIrrelevantOnesDropped) {
  Configuration current = Layout({Active("A", "0x0"), Off("B"), XrandrOutput("C", std::nullopt, {{"off", std::nullopt}})});
  Configuration target = Layout({Active("A", "0x0")});
  // The target is edited in place: outputs known just to the current layout join it as off, with
  // the EDID they have there, or none in the case of C.
  add_unused_outputs(current, target);
  ASSERT_EQ(target.keys(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(target.at("B").is_off());
  EXPECT_EQ(target.at("B").edid, "edid-B");
  EXPECT_EQ(target.at("C").edid, std::nullopt);

  Configuration off_target = Layout({Off("A"), Off("B"), Active("C", "0x0")});
  // Being off in the target is not enough to be dropped: A must stay, or nothing would switch it
  // off.
  remove_irrelevant_outputs(current, off_target);
  // B is off on both sides and goes; A is switched off now and stays; C is
  // switched on and stays.
  EXPECT_EQ(off_target.keys(), (std::vector<std::string>{"A", "C"}));
}

}  // namespace
}  // namespace lumaset
