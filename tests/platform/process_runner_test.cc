/*
 * Runs real programs through ProcessRunner and checks their output, their exit status and which
 * processes remain afterwards. A run takes its deadline and environment from the call's options,
 * or from the runner's policy where the call names none. Programs started without waiting are
 * collected later through ReapStarted. The deadline tests have their programs report a helper's
 * pid, which is then looked up in /proc to see whether it lives.
 */
#include "platform/process_runner.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/emulation.h"
#include "tests/support/stub_program.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ProcessRunner;
using testing_support::TempDir;

TEST(ProcessRunner, CaptureJoinsOutputAndErrorAndDropsOneNewline) {
  ProcessRunner runner;
  auto r = runner.ShellCapture("echo out; echo err >&2; printf 'x\\n\\n'; exit 3");
  // The output ends in two newlines and only one is dropped.
  EXPECT_EQ(r.output, "out\nerr\nx\n");
  EXPECT_EQ(r.status, 3);
}

TEST(ProcessRunner, ArgumentVectorNeverReachesAShell) {
  TempDir dir;
  std::string record = dir.Sub("calls");
  testing_support::WriteStub(dir.Sub("stub"), record);
  ProcessRunner runner;
  // A shell would split, expand or run these. The one with touch would leave a file behind, which
  // is looked for at the end.
  const std::string hostile[] = {"a b", "$(touch " + dir.Sub("pwned") + ")", "`id`", "x;y", "line1\nline2", "'\""};
  for (const auto& h : hostile) EXPECT_EQ(runner.RunAndWait({dir.Sub("stub"), h}), 0);
  auto calls = testing_support::ReadInvocations(record);
  ASSERT_EQ(calls.size(), std::size(hostile));
  // One argument per call, unchanged, even with a line break inside.
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], std::vector<std::string>{hostile[i]});
  EXPECT_NE(access(dir.Sub("pwned").c_str(), F_OK), 0);
}

TEST(ProcessRunner, MissingProgramThrowsAndProgramFoundThroughPath) {
  ProcessRunner runner;
  EXPECT_EQ(runner.RunAndCapture({"echo", "hi"}).output, "hi");
  // GTEST_SKIP leaves the test, so the check that works everywhere comes before it.
  if (testing_support::UnderEmulation()) GTEST_SKIP() << testing_support::kSpawnErrorsLost;
  EXPECT_THROW(runner.Start({"/nonexistent/program"}), platform::ProcessError);
  EXPECT_THROW(runner.RunAndCapture({"no-such-program-anywhere"}), platform::ProcessError);
}

TEST(ProcessRunner, SignalEndsWithStatus128PlusSignal) {
  ProcessRunner runner;
  // $$ is the shell's own pid, so it kills itself: 128 + 9 = 137.
  EXPECT_EQ(runner.ShellWait("kill -9 $$"), 137);
}

TEST(ProcessRunner, StartedProgramsAreReapedWithoutStealingWaitedStatuses) {
  ProcessRunner runner;
  // These end during the sleep below. If collecting them took just any child that had ended, the
  // status 7 could be lost.
  for (int i = 0; i < 20; ++i) runner.Start({"true"});
  // A waited-for run keeps its own status while started children end around it.
  EXPECT_EQ(runner.ShellWait("sleep 0.2; exit 7"), 7);
  size_t running = runner.ReapStarted();
  EXPECT_EQ(running, 0u);
}

TEST(ProcessRunner, PipelineFeedsEachStageIntoTheNext) {
  ProcessRunner runner;
  // grep drops b, and wc counts the two lines left. The final newline stays, unlike in a capture.
  EXPECT_EQ(runner.RunPipeline({{"printf", "a\\nb\\nc\\n"}, {"grep", "-v", "b"}, {"wc", "-l"}}), "2\n");
  if (testing_support::UnderEmulation()) GTEST_SKIP() << testing_support::kSpawnErrorsLost;
  EXPECT_THROW(runner.RunPipeline({{"printf", "a"}, {"/nonexistent"}}), platform::ProcessError);
}

TEST(ProcessRunner, ShellReadTakesStandardOutputOnly) {
  ProcessRunner runner;
  // Unlike ShellCapture this keeps the last newline, and the exit status 1 does not keep the
  // output from being returned.
  EXPECT_EQ(runner.ShellRead("echo out; echo err >&2; exit 1"), "out\n");
}

TEST(ProcessRunner, ChildrenInheritNoExtraDescriptors) {
  TempDir dir;
  int fd = open(dir.Sub("held").c_str(), O_CREAT | O_WRONLY, 0644);  // not close-on-exec
  ASSERT_GE(fd, 3);
  ProcessRunner runner;
  auto r = runner.RunAndCapture({"ls", "/proc/self/fd"});
  close(fd);
  EXPECT_EQ(r.output.find(std::to_string(fd) + "\n"), std::string::npos) << r.output;
}

// True while `pid` runs (a zombie has ended).
bool Alive(pid_t pid) {
  // The program name stands in parentheses and may itself hold spaces or a ")", so the last one is
  // searched for: in "12 (a) b) S" the state is two characters after it. A text without one counts
  // as ended.
  std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// A killed process needs a moment to go; true once it has.
bool EventuallyGone(pid_t pid) {
  // Waits up to 200 times 25 ms, about five seconds.
  for (int i = 0; i < 200; ++i, usleep(25000))
    if (!Alive(pid)) return true;
  return false;
}

platform::RunOptions WithDeadline(std::chrono::milliseconds limit) {
  platform::RunOptions options;
  options.deadline = limit;
  return options;
}

TEST(ProcessRunnerDeadline, EveryWaitedWayKillsTheWholeGroupAtTheDeadline) {
  using namespace std::chrono_literals;
  TempDir dir;
  ProcessRunner runner;
  const auto options = WithDeadline(1s);
  // The program leaves a helper behind holding its output and then hangs;
  // the helper writes its pid first.
  const std::string hang = "sleep 60 & echo $! > " + dir.Sub("helper") + "; echo partial; sleep 60";
  // All the ways run the same hanging command. Those that return only a status send its output to
  // /dev/null; of the others, the capture loses the last newline while read and pipeline keep it.
  struct Case {
    const char* way;
    std::function<void()> run;
  } cases[] = {
      {"capture",
       [&] {
         auto r = runner.ShellCapture(hang, options);
         EXPECT_EQ(r.status, 137);
         EXPECT_TRUE(r.timed_out);
         EXPECT_EQ(r.output, "partial") << "what came before the deadline is kept";
       }},
      {"wait", [&] { EXPECT_EQ(runner.ShellWait("{ " + hang + "; } >/dev/null", options), 137); }},
      {"read", [&] { EXPECT_EQ(runner.ShellRead(hang, options), "partial\n"); }},
      {"argv", [&] { EXPECT_EQ(runner.RunAndWait({"/bin/sh", "-c", "{ " + hang + "; } >/dev/null"}, options), 137); }},
      {"pipeline",
       [&] { EXPECT_EQ(runner.RunPipeline({{"/bin/sh", "-c", hang}, {"cat"}}, options), "partial\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    // Removes the pid of the previous way, which would otherwise pass for this one's helper.
    std::remove(dir.Sub("helper").c_str());
    auto start = std::chrono::steady_clock::now();
    c.run();
    // Far above the one second deadline, for slow machines, but well below the 60 seconds of the
    // sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the deadline was not kept";
    pid_t helper = std::atoi(testing_support::ReadFile(dir.Sub("helper")).c_str());
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(EventuallyGone(helper)) << "the helper in the program's group was not killed";
  }
}

TEST(ProcessRunnerDeadline, OutputIsReadFromTheProgramNotFromWhatItLeftRunning) {
  using namespace std::chrono_literals;
  // A program that starts a daemon holding its output and ends at once,
  // without and with a deadline: the run ends with the program, the daemon
  // is left alone.
  for (bool with_deadline : {false, true}) {
    SCOPED_TRACE(with_deadline ? "deadline" : "no deadline");
    ProcessRunner runner;
    auto start = std::chrono::steady_clock::now();
    auto r = runner.ShellCapture("echo started; sleep 60 & echo $!; exit 4",
                                 with_deadline ? WithDeadline(30s) : platform::RunOptions{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(r.status, 4);
    EXPECT_FALSE(r.timed_out);
    ASSERT_EQ(r.output.rfind("started\n", 0), 0u) << r.output;
    // "started\n" is 8 characters long, so the daemon's pid begins at position 8.
    pid_t daemon = std::atoi(r.output.substr(8).c_str());
    // Must stop the test here: atoi gives 0 for a text without a number, and kill with pid 0 would
    // signal the test's own process group.
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(Alive(daemon)) << "a program that ended in time keeps its daemon";
    kill(daemon, SIGKILL);
  }
}

TEST(ProcessRunnerPolicy, ChildrenGetThePolicyEnvironmentAndParsedOutputTheCLocale) {
  using namespace std::chrono_literals;
  TempDir dir;
  // The policy's list is the child's whole environment, not an addition to the test's own. PATH is
  // in it so that env and grep can be found.
  ProcessRunner runner("/bin/sh", {std::vector<std::string>{"KEPT=1", "LC_ALL=de_DE.UTF-8", "PATH=/usr/bin:/bin"},
                                   300ms});
  EXPECT_EQ(runner.RunAndCapture({"env"}).output, "KEPT=1\nLC_ALL=de_DE.UTF-8\nPATH=/usr/bin:/bin");
  // LC_ALL is replaced where it stands, so output meant for parsing does not change with the
  // user's language.
  EXPECT_EQ(runner.RunAndCapture({"env"}, platform::ParsedOutput()).output, "KEPT=1\nLC_ALL=C\nPATH=/usr/bin:/bin");
  EXPECT_EQ(runner.RunPipeline({{"env"}, {"grep", "LC_ALL"}}, platform::ParsedOutput()), "LC_ALL=C\n");
  platform::RunOptions own;
  // A call's own list replaces the policy's entirely. It has no PATH, so the program is named by
  // its full path.
  own.env = std::vector<std::string>{"ONLY=this"};
  EXPECT_EQ(runner.RunAndCapture({"/usr/bin/env"}, own).output, "ONLY=this");
  // Programs started without waiting get the policy's environment too.
  runner.Start({"/bin/sh", "-c", "env | grep -v -e ^PWD= -e ^SHLVL= -e ^_= | sort > " + dir.Sub("started.env")});
  // Polls for up to five seconds until no started program is left; read earlier, the file could be
  // absent or incomplete.
  for (int i = 0; i < 500 && runner.ReapStarted() > 0; ++i) usleep(10000);
  // The shell sets PWD, SHLVL and _ by itself, which is why the command filters them out before
  // this comparison.
  EXPECT_EQ(testing_support::ReadFile(dir.Sub("started.env")), "KEPT=1\nLC_ALL=de_DE.UTF-8\nPATH=/usr/bin:/bin\n");
  // The policy's deadline holds where a call names none.
  EXPECT_EQ(runner.ShellWait("sleep 60"), 137);
}

// A capture with an output limit keeps the beginning and reads the rest
// away: a program writing far more than a pipe holds ends normally. A run
// without a deadline is not stopped by the policy's.
TEST(ProcessRunnerPolicy, OutputLimitKeepsTheBeginningAndNoDeadlineOutlastsThePolicys) {
  using namespace std::chrono_literals;
  ProcessRunner runner("/bin/sh", {std::nullopt, 200ms});
  platform::RunOptions options;
  // Exactly the length of "first line", so the newline after it is already cut.
  options.output_limit = 10;
  options.no_deadline = true;
  // Two million bytes are far more than a pipe buffers, so the program would block if reading
  // stopped at the limit. The half second of sleep then outlasts the policy's 200 ms.
  auto r = runner.RunAndCapture({"/bin/sh", "-c", "echo first line; head -c 2000000 /dev/zero; sleep 0.5; exit 5"},
                                options);
  EXPECT_EQ(r.output, "first line");
  EXPECT_EQ(r.status, 5) << "stopped at the policy's deadline, or blocked on its pipe";
  EXPECT_FALSE(r.timed_out);
}

TEST(ShellQuote, QuotesOnlyWhatTheShellWouldRead) {
  // Without the quotes an empty argument would vanish from the command line.
  EXPECT_EQ(platform::ShellQuote(""), "''");
  EXPECT_EQ(platform::ShellQuote("--fb"), "--fb");
  EXPECT_EQ(platform::ShellQuote("1920x1080"), "1920x1080");
  EXPECT_EQ(platform::ShellQuote("Broadcast RGB"), "'Broadcast RGB'");
  // Single quotes cannot hold a single quote, so the text is closed, the quote is added in double
  // quotes and the text is opened again: 'it', then "'", then 's'.
  EXPECT_EQ(platform::ShellQuote("it's"), "'it'\"'\"'s'");
}

}  // namespace
