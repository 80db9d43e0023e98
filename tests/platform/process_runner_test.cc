#include "platform/process_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/stub_program.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ProcessRunner;
using testing_support::TempDir;

TEST(ProcessRunner, CaptureJoinsOutputAndErrorAndDropsOneNewline) {
  ProcessRunner runner;
  auto r = runner.ShellCapture("echo out; echo err >&2; printf 'x\\n\\n'; exit 3");
  EXPECT_EQ(r.output, "out\nerr\nx\n");
  EXPECT_EQ(r.status, 3);
}

TEST(ProcessRunner, ArgumentVectorNeverReachesAShell) {
  TempDir dir;
  std::string record = dir.Sub("calls");
  testing_support::WriteStub(dir.Sub("stub"), record);
  ProcessRunner runner;
  const std::string hostile[] = {"a b", "$(touch " + dir.Sub("pwned") + ")", "`id`", "x;y", "line1\nline2", "'\""};
  for (const auto& h : hostile) EXPECT_EQ(runner.RunAndWait({dir.Sub("stub"), h}), 0);
  auto calls = testing_support::ReadInvocations(record);
  ASSERT_EQ(calls.size(), std::size(hostile));
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], std::vector<std::string>{hostile[i]});
  EXPECT_NE(access(dir.Sub("pwned").c_str(), F_OK), 0);
}

TEST(ProcessRunner, MissingProgramThrowsAndProgramFoundThroughPath) {
  ProcessRunner runner;
  EXPECT_THROW(runner.Start({"/nonexistent/program"}), platform::ProcessError);
  EXPECT_THROW(runner.RunAndCapture({"no-such-program-anywhere"}), platform::ProcessError);
  EXPECT_EQ(runner.RunAndCapture({"echo", "hi"}).output, "hi");
}

TEST(ProcessRunner, SignalEndsWithStatus128PlusSignal) {
  ProcessRunner runner;
  EXPECT_EQ(runner.ShellWait("kill -9 $$"), 137);
}

TEST(ProcessRunner, StartedProgramsAreReapedWithoutStealingWaitedStatuses) {
  ProcessRunner runner;
  for (int i = 0; i < 20; ++i) runner.Start({"true"});
  // A waited-for run keeps its own status while started children end around it.
  EXPECT_EQ(runner.ShellWait("sleep 0.2; exit 7"), 7);
  size_t running = runner.ReapStarted();
  EXPECT_EQ(running, 0u);
}

TEST(ProcessRunner, PipelineFeedsEachStageIntoTheNext) {
  ProcessRunner runner;
  EXPECT_EQ(runner.RunPipeline({{"printf", "a\\nb\\nc\\n"}, {"grep", "-v", "b"}, {"wc", "-l"}}), "2\n");
  EXPECT_THROW(runner.RunPipeline({{"printf", "a"}, {"/nonexistent"}}), platform::ProcessError);
}

TEST(ProcessRunner, ShellReadTakesStandardOutputOnly) {
  ProcessRunner runner;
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

TEST(ShellQuote, QuotesOnlyWhatTheShellWouldRead) {
  EXPECT_EQ(platform::ShellQuote(""), "''");
  EXPECT_EQ(platform::ShellQuote("--fb"), "--fb");
  EXPECT_EQ(platform::ShellQuote("1920x1080"), "1920x1080");
  EXPECT_EQ(platform::ShellQuote("Broadcast RGB"), "'Broadcast RGB'");
  EXPECT_EQ(platform::ShellQuote("it's"), "'it'\"'\"'s'");
}

}  // namespace
