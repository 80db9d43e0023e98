/*
 * Runs agent::CountRunningInstances against a process table built on disk, so the result does not
 * depend on what the machine is running. Each test fills the tree, which also points PROC_ROOT at
 * it, then sets the host and asks for a name. The host matters as much as the table, because it
 * decides which name is counted and how many copies are too many.
 */
#include "agent/single_instance.h"

#include <gtest/gtest.h>

#include "tests/agent/agent_env_test.h"
#include "tests/support/proc_tree.h"
#include "tests/support/temp_dir.h"

namespace {

struct Proc {
  std::string name;     // the kernel's name ("Name:" of status)
  std::string cmdline;  // what ps would show; never counted
};

class SingleInstance : public testing_support::AgentEnvTest {
 protected:
  // A recorded process table, with entries that are not processes.
  void WriteProcTree(const std::vector<Proc>& procs) {
    // The cases of one test share this tree, so entries left from the case before would be added
    // to the next count.
    proc_.Clear();
    settings_.PROC_ROOT = proc_.path();
    // Each process gets its own number from 100 up, so two entries with the same name stay two
    // processes.
    int pid = 100;
    for (const auto& p : procs) proc_.Process(std::to_string(pid++), p.name, p.cmdline);
    // The status here carries the counted name under a folder that is no number. If it were taken
    // for a process, the case of the router alone would give 2 instead of 1.
    proc_.File("self-not-a-pid", "status", "Name:\trelaymon\n");
    testing_support::WriteFile(proc_.path() + "/meminfo", "MemTotal: 1 kB\n");
  }

  testing_support::ProcTree proc_;
};

TEST_F(SingleInstance, CountsWholeProcessNamesOfTheRole) {
  const Proc agent{"relaymon", "/usr/bin/relaymon"};
  const Proc tail{"tail", "tail -f /tmp/relaymon.log"};
  const Proc editor{"vi", "vi /usr/bin/relaymon"};
  const Proc exe{"relaymon.exe", "relaymon.exe"};
  // Router and nas are refused at a count of 2, while desktop still starts at 2 and is refused at
  // 3.
  struct Case {
    const char* name;
    const char* host;
    std::vector<Proc> procs;
    long long count;
    bool refused;
  } cases[] = {
      {"router alone, beside lines that mention it", "router", {agent, tail, editor, {"bash", "bash"}}, 1, false},
      {"router beside another copy", "router", {agent, tail, {"relaymon", "relaymon -s"}}, 2, true},
      {"nas beside another copy", "nas", {agent, agent}, 2, true},
      {"names that only resemble it", "nas", {agent, {"relaymon2", ""}, {"Relaymon", ""}, exe}, 1, false},
      {"other roles keep counting relaymon.exe", "desktop", {exe, exe, agent, agent}, 2, false},
      {"three of them stop the others", "desktop", {exe, exe, exe}, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteProcTree(c.procs);
    SetHost(c.host);
    auto r = agent::CountRunningInstances(env(), "relaymon");
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.log_text, std::to_string(c.count));
    EXPECT_EQ(r.refused, c.refused);
  }
}

TEST_F(SingleInstance, RouterCountsTheNameItRunsUnder) {
  WriteProcTree({{"relaymon", ""}, {"rm-agent", ""}, {"rm-agent", ""}});
  SetHost("router");
  EXPECT_EQ(agent::CountRunningInstances(env(), "rm-agent").count, 2);
  // No process table at all: nothing counted, the agent starts.
  settings_.PROC_ROOT = dir_.Sub("missing");
  EXPECT_FALSE(agent::CountRunningInstances(env(), "relaymon").refused);
}

}  // namespace
