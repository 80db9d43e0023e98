// The front end run in-process over a Context of its own, with a recording
// runner that answers the layout query with a recorded laptop-and-monitor
// layout: the folders, the lid-state files, the batch decision and the user
// come from the context and not from the process's environment, and the
// xrandr version is asked at most once per run, only when a run needs it.
#include "lumaset/cli/front_end.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lumaset/context.h"
#include "lumaset/lumaset_exception.h"
#include "tests/support/recording_runner.h"
#include "tests/support/temp_dir.h"

namespace lumaset {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RecordedCall;
using testing_support::RecordingRunner;
using testing_support::TempDir;
using testing_support::WriteFile;

// The responder and VersionQueries compare whole argument lists, so these must equal the front
// end's calls word for word. A call that differs gets an empty result and is not counted.
const platform::Argv kLayoutQuery = {"xrandr", "-q", "--verbose"};
const platform::Argv kVersionQuery = {"xrandr", "-v"};

// status stays -1 when an exception ends the run, as lumaset_main then returns nothing to store.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
  std::string failure;  // the text of a LumasetException that ended the run
};

// Sets a variable of the process for the life of the object, so that a run
// could only take it from there.
class ProcessVariable {
 public:
  // name is kept as a pointer and must outlive the object. The old value is copied into a string,
  // because the pointer from getenv may no longer hold it after setenv.
  ProcessVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ProcessVariable() {
    // A variable that was set but empty is put back as empty; one that did not exist is removed
    // again.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class FrontEndContext : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string layout = ReadFile(std::string(RELAYMON_TEST_FIXTURES) + "/xrandr/real/amd-laptop-sample_1.txt");
    // layout is captured by value because the responder is used long after SetUp has returned.
    // Calls other than the two queries get a default CaptureResult.
    runner_.SetResponder([layout](const RecordedCall& call) {
      platform::CaptureResult result;
      if (call.way == "pipeline" && call.stages == std::vector<platform::Argv>{kLayoutQuery}) result.output = layout;
      if (call.way == "pipeline" && call.stages == std::vector<platform::Argv>{kVersionQuery})
        result.output = "xrandr program version       1.5.0\n";
      return result;
    });
    context_ = context_from_environment({"PATH=/usr/bin:/bin", "DISPLAY=:99"});
    // Copies of the context keep this pointer, so the calls of every run made from them end up in
    // the one runner_.
    context_.runner = &runner_;
    context_.uid = 1000;
    context_.store = {dir_.Sub("home"), dir_.Sub("system"), dir_.Sub("config"), std::nullopt};
    // No file matches this pattern yet, so the laptop panel counts as usable until a test writes a
    // lid state.
    context_.lid_state_glob = dir_.Sub("lid/*/state");

    // The fingerprint and configuration are taken from the front end itself, so profiles written
    // from setup_ and config_ match the recorded layout exactly.
    Ran fingerprint = Run({"--fingerprint"});
    ASSERT_EQ(fingerprint.status, 0) << fingerprint.err << fingerprint.failure;
    setup_ = fingerprint.out;
    Ran config = Run({"--config"});
    ASSERT_EQ(config.status, 0) << config.err << config.failure;
    config_ = config.out;
    // Drops the calls made by the two runs above, which would otherwise show up in a test's
    // record.
    runner_.Clear();
  }

  std::string UserFolder() const { return dir_.Sub("config/lumaset"); }

  // One run with a fresh copy of the context, as one process would have.
  Ran Run(const std::vector<std::string>& args) { return RunWith(context_, args); }
  // Context and arguments are taken by value, so what a run changes in them does not reach the
  // fixture or the next run.
  Ran RunWith(Context context, std::vector<std::string> args) {
    // The program name takes the first place, as in argv.
    args.insert(args.begin(), "lumaset");
    Ran ran;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The exception is caught here so that both captures are closed on this path too. Output
    // printed before the failure is kept in out and err beside the message.
    try {
      ran.status = lumaset_main(args, context);
    } catch (const LumasetException& e) {
      ran.failure = e.message;
    }
    ran.out = testing::internal::GetCapturedStdout();
    ran.err = testing::internal::GetCapturedStderr();
    return ran;
  }

  size_t VersionQueries() const {
    size_t n = 0;
    for (const auto& call : runner_.calls())
      if (call.way == "pipeline" && call.stages == std::vector<platform::Argv>{kVersionQuery}) ++n;
    return n;
  }

  // "laptop": the panel alone, as a profile of the user folder.
  void LaptopProfile() const {
    // Cuts the panel's line out of the fingerprint: from "eDP X\nHDMI-A-0 Y\n" the text from "eDP
    // " on is taken, then ended after its first newline, giving "eDP X\n". Without an "eDP "
    // entry, substr would throw out_of_range.
    const std::string panel_line = setup_.substr(setup_.find("eDP "));
    WriteFile(UserFolder() + "/laptop/config", "output eDP\nmode 1920x1080\npos 0x0\n");
    WriteFile(UserFolder() + "/laptop/setup", panel_line.substr(0, panel_line.find('\n') + 1));
  }

  TempDir dir_;
  RecordingRunner runner_;
  Context context_;
  std::string setup_;
  std::string config_;
};

TEST_F(FrontEndContext, FoldersAndLidStateComeFromTheContextNotTheProcess) {
  // "docked" and the decoy "other" hold the same configuration and setup, so either would match
  // the layout. The name that --current prints therefore tells which folder was read.
  WriteFile(UserFolder() + "/docked/config", config_);
  WriteFile(UserFolder() + "/docked/setup", setup_);
  // The process's own variables point at another profile and a closed lid.
  WriteFile(dir_.Sub("elsewhere/lumaset/other/config"), config_);
  WriteFile(dir_.Sub("elsewhere/lumaset/other/setup"), setup_);
  WriteFile(dir_.Sub("closed/LID0/state"), "state:      closed\n");
  ProcessVariable config_home("XDG_CONFIG_HOME", dir_.Sub("elsewhere"));
  ProcessVariable lid(LID_STATE_VARIABLE, dir_.Sub("closed/*/state"));

  EXPECT_EQ(Run({"--current"}).out, "docked\n");
  // The lid file named by the process's variable says closed and would drop the panel; its
  // presence shows that this file was not consulted.
  EXPECT_NE(Run({"--fingerprint"}).out.find("eDP "), std::string::npos);

  Ran saved = Run({"--save", "desk"});
  EXPECT_EQ(saved.status, 0) << saved.err << saved.failure;
  EXPECT_EQ(ReadFile(UserFolder() + "/desk/setup"), setup_);
  EXPECT_FALSE(fs::exists(dir_.Sub("elsewhere/lumaset/desk")));

  // The context's own lid file, closed, drops the panel.
  WriteFile(dir_.Sub("lid/LID0/state"), "state:      closed\n");
  // The external monitor stays, so the closed lid removes the panel alone and not the whole
  // fingerprint.
  const Ran closed = Run({"--fingerprint"});
  EXPECT_EQ(closed.out.find("eDP "), std::string::npos) << closed.out;
  EXPECT_NE(closed.out.find("HDMI-A-0 "), std::string::npos) << closed.out;
}

TEST_F(FrontEndContext, XrandrVersionIsAskedOncePerRunAndOnlyWhenNeeded) {
  LaptopProfile();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // An answer given in advance; with it set, the load needs no query.
    std::optional<Version> known;
    size_t queries;
  };
  // Reading the layout or listing profiles needs no version. Building an xrandr plan or the
  // metadata for a hook does, and a run that needs it for both still asks once: the plain load
  // expects 1, not 2.
  const std::vector<Case> cases = {
      {"fingerprint", {"--fingerprint"}, std::nullopt, 0},
      {"listing", {}, std::nullopt, 0},
      {"dry run", {"--dry-run", "laptop"}, std::nullopt, 1},
      {"load: hook metadata and plan share one answer", {"laptop"}, std::nullopt, 1},
      {"load with the debug plan printed first", {"--debug", "laptop"}, std::nullopt, 1},
      {"load of a layout all off", {"off"}, std::nullopt, 1},
      {"save: the postsave metadata", {"--save", "new"}, std::nullopt, 1},
      {"load with the version known already", {"laptop"}, Version("1.5.0"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The runner is shared by the cases, so its record is emptied to count this run's queries
    // alone.
    runner_.Clear();
    Context context = context_;
    context.known_xrandr_version = c.known;
    const Ran ran = RunWith(context, c.args);
    EXPECT_EQ(ran.status, 0) << ran.err << ran.failure;
    EXPECT_EQ(VersionQueries(), c.queries);
  }
}

TEST_F(FrontEndContext, BatchDecisionAndBatchUserComeFromTheContext) {
  // Serves as the process table of the batch run: with no entries in it there are no sessions to
  // find, whatever runs on the test machine.
  TempDir empty_proc;
  struct Case {
    const char* name;
    uid_t uid;
    std::map<std::string, std::string> variables;  // set in the context
    std::vector<std::string> args;
    std::string out;
    std::string failure;
  };
  const std::string refusal = "--batch mode can only be used by root and if $DISPLAY is unset\n";
  // An empty DISPLAY counts as unset: root with "" gets past the refusal, root with ":0" does not.
  // The refusal is printed and the run still ends with status 0, whereas the bad deadline ends it
  // with an exception.
  const std::vector<Case> cases = {
      {"not root", 1000, {{"DISPLAY", ""}}, {"--batch"}, refusal, ""},
      {"root with a display", 0, {{"DISPLAY", ":0"}}, {"--batch"}, refusal, ""},
      {"root without a display: no session to serve", 0, {{"DISPLAY", ""}}, {"--batch"}, "", ""},
      {"a deadline that is no number", 0, {{"DISPLAY", ""}, {BATCH_TIMEOUT_VARIABLE, "soon"}}, {"--batch"}, "",
       "Invalid LUMASET_BATCH_TIMEOUT `soon': expected a whole number of seconds from 1 to 999999"},
      {"started by the batch", 0, {{BATCH_PID_VARIABLE, "1"}}, {"--list"},
       "lumaset running as user root (started from batch instance)\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", std::string(PROC_ROOT_VARIABLE) + "=" +
                                                                      empty_proc.path()};
    for (const auto& [name, value] : c.variables) environment.push_back(name + "=" + value);
    // The environment decides DISPLAY, the deadline and the batch marker; user id, folders and lid
    // pattern are then set by hand, so the real user and home of the test process have no part in
    // the result.
    Context context = context_from_environment(environment);
    context.runner = &runner_;
    context.uid = c.uid;
    context.store = context_.store;
    context.lid_state_glob = context_.lid_state_glob;
    const Ran ran = RunWith(context, c.args);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.failure, c.failure);
    // A run ended by an exception has no status of its own and would show -1.
    if (c.failure.empty()) {
      EXPECT_EQ(ran.status, 0) << ran.err;
    }
  }
}

}  // namespace
}  // namespace lumaset
