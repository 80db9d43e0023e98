/*
 * Checks that checkIfProcessRunning finds a process by part of its name, first in a made-up
 * process folder and then in the real /proc.
 */
#include "agent/process_check.h"

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

#include "tests/support/emulation.h"
#include "tests/support/proc_tree.h"

namespace {


TEST(CheckIfProcessRunning, NameFragmentWithoutRegardToCase) {
  testing_support::ProcTree proc;
  proc.Process("1", "systemd");
  proc.Process("77", "AIDA64.EXE");
  proc.File("78", "status", "");  // ended while the list was read
  proc.File("self", "status", "Name:\tnot-a-pid-folder\n");
  struct Case {
    const char* wanted;
    bool found;
  };
  // The wanted text must lie within the process name, not the other way round: "64.ex" is found
  // inside AIDA64.EXE, but "systemd2" is longer than "systemd" and fails.
  const Case cases[] = {
      {"aida64.exe", true}, {"AIDA64", true},  {"64.ex", true},
      {"systemd", true},    {"systemd2", false}, {"not-a-pid", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_EQ(agent::checkIfProcessRunning(c.wanted, proc.path()), c.found);
  }
  // A missing process folder means nothing is running; it is no error.
  EXPECT_FALSE(agent::checkIfProcessRunning("systemd", proc.path() + "/absent"));
}

TEST(CheckIfProcessRunning, FindsThisTestOnTheRealSystem) {
  // This test's own name (agent_tests, or under emulation the emulator's) in
  // capitals: the match ignores case.
  std::string own = testing_support::OwnProcessName();
  ASSERT_FALSE(own.empty());
  // The lambda takes unsigned char because toupper is undefined for negative char values.
  std::transform(own.begin(), own.end(), own.begin(), [](unsigned char c) { return std::toupper(c); });
  EXPECT_TRUE(agent::checkIfProcessRunning(own, "/proc"));
  EXPECT_FALSE(agent::checkIfProcessRunning("no-such-process-here", "/proc"));
}

}  // namespace
