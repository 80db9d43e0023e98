#include "agent/single_instance.h"

#include <gtest/gtest.h>

#include "tests/agent/agent_env_test.h"
#include "platform/process_runner.h"
#include "tests/support/temp_dir.h"

#include <filesystem>

namespace {

using testing_support::RecordedCall;

TEST(InstanceCountText, ReadsADecimalWithBlanksAround) {
  const std::pair<const char*, long long> cases[] = {
      {"1", 1}, {"       2", 2}, {" 3 \n", 3}, {"0", 0}, {"", 0},
      {"sh: ps: not found", 0}, {"2 lines", 0}, {"+2", 2},
  };
  for (const auto& [text, count] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(agent::ParseInstanceCount(text), count);
  }
}

class SingleInstance : public testing_support::AgentEnvTest {
 protected:
  // A process tree with one status file per name.
  void WriteProcTree(const std::vector<std::string>& names) {
    settings_.PROC_ROOT = dir_.Sub("proc");
    int pid = 100;
    for (const auto& n : names)
      testing_support::WriteFile(settings_.PROC_ROOT + "/" + std::to_string(pid++) + "/status",
                                 "Name:\t" + n + "\nState:\tS (sleeping)\n");
    testing_support::WriteFile(settings_.PROC_ROOT + "/self-not-a-pid/status", "Name:\trelaymon.exe\n");
  }
};

TEST_F(SingleInstance, ProcessNamePathStopsAtThreeExactNames) {
  SetHost("desktop");
  struct Case {
    const char* name;
    std::vector<std::string> names;
    long long count;
    bool refused;
  } cases[] = {
      {"own copy only", {"relaymon.exe", "bash"}, 1, false},
      {"two copies", {"relaymon.exe", "relaymon.exe", "init"}, 2, false},
      {"three copies", {"relaymon.exe", "relaymon.exe", "relaymon.exe"}, 3, true},
      {"names that only resemble it", {"relaymon", "Relaymon.exe", "relaymon.exe2", "relaymon.exe"}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.Sub("proc"));
    WriteProcTree(c.names);
    auto r = agent::CountRunningInstances(env());
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.log_text, std::to_string(c.count));
    EXPECT_EQ(r.refused, c.refused);
  }
  EXPECT_TRUE(runner_.calls().empty()) << "the process-name path runs no program";
}

TEST_F(SingleInstance, ShellPathCountsPipelineLinesAndStopsAtTwo) {
  settings_.PS = "/opt/bin/ps";
  settings_.GREP = "grep";
  settings_.WC = "wc";
  SetHost("nas");
  for (auto [output, refused] : {std::pair{"       1", false}, {"2", true}, {"sh: 1: ps: not found", false}}) {
    SCOPED_TRACE(output);
    runner_.Clear();
    runner_.SetResponder([out = std::string(output)](const RecordedCall&) { return platform::CaptureResult{out, 0}; });
    auto r = agent::CountRunningInstances(env());
    EXPECT_EQ(r.refused, refused);
    EXPECT_EQ(r.log_text, output) << "the captured text is logged unchanged";
    ASSERT_EQ(runner_.calls().size(), 1u);
    EXPECT_EQ(runner_.calls()[0].way, "shell_capture");
    EXPECT_EQ(runner_.calls()[0].shell, "/opt/bin/ps | grep relaymon | grep -v grep | wc -l");
  }
}

TEST_F(SingleInstance, E2EShellPathAgainstRealPipeline) {
  // A stub ps lists two lines naming relaymon and one grep line: the real
  // shell, grep and wc count 2, which stops the router.
  settings_.PS = dir_.Sub("ps");
  testing_support::WriteFile(settings_.PS,
                             "#!/bin/sh\necho ' 10 root relaymon'\necho ' 11 root grep relaymon'\n"
                             "echo ' 12 root /usr/bin/relaymon -s'\necho ' 13 root bash'\n",
                             0755);
  platform::ProcessRunner runner(settings_.SHELL);
  SetHost("router");
  t_.env.runner = &runner;
  auto r = agent::CountRunningInstances(env());
  EXPECT_EQ(r.count, 2);
  EXPECT_TRUE(r.refused);
}

}  // namespace
