/*
 * Exercises the environment filter on its own and then through the agent's runner policy, which
 * must hand on the same filtered list, and drains a time budget with real sleeps, so that test
 * depends on the clock.
 */
#include "agent/child_processes.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(ChildEnvironment, WithholdsSecretsAndServiceManagerVariables) {
  // Near misses sit beside the withheld names: RELAYMON_MQTT_PASSWORDS begins with one and
  // MY_NOTIFY_SOCKET ends with one, yet both must survive, so matching by prefix or substring
  // would fail here.
  const std::vector<std::string> ours = {
      "PATH=/usr/bin:/bin",
      "RELAYMON_MQTT_PASSWORD=hunter2",
      "RELAYMON_MQTT_PASSWORD_FILE=/etc/relaymon/password",
      "RELAYMON_MQTT_USER=tobryn",
      "NOTIFY_SOCKET=/run/systemd/notify",
      "WATCHDOG_USEC=60000000",
      "WATCHDOG_PID=42",
      "LISTEN_FDS=1",
      "LISTEN_PID=42",
      "LISTEN_FDNAMES=mqtt",
      "CREDENTIALS_DIRECTORY=/run/credentials/relaymon.service",
      "LANG=de_DE.UTF-8",
      "RELAYMON_MQTT_PASSWORDS=not the setting",
      "MY_NOTIFY_SOCKET=kept",
  };
  EXPECT_EQ(agent::ChildEnvironment(ours),
            (std::vector<std::string>{"PATH=/usr/bin:/bin", "RELAYMON_MQTT_PASSWORD_FILE=/etc/relaymon/password",
                                      "RELAYMON_MQTT_USER=tobryn", "LANG=de_DE.UTF-8",
                                      "RELAYMON_MQTT_PASSWORDS=not the setting", "MY_NOTIFY_SOCKET=kept"}));
  auto policy = agent::AgentRunnerPolicy(ours);
  EXPECT_EQ(policy.environment, agent::ChildEnvironment(ours));
  EXPECT_EQ(policy.deadline, std::chrono::milliseconds(agent::kProgramDeadline));
}

TEST(ProgramBudget, DeadlinesStayWithinTheBudgetAndEndWithIt) {
  // 400 ms in total and 300 ms for one program: after 200 ms of sleep at most 200 ms remain, less
  // than a share, and after 250 ms more the 400 ms are spent.
  agent::ProgramBudget budget(400ms, 300ms);
  auto first = budget.Next();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->c_locale);
  EXPECT_EQ(first->deadline, std::chrono::milliseconds(300)) << "no program takes more than its share";
  std::this_thread::sleep_for(200ms);
  auto second = budget.Next();
  ASSERT_TRUE(second);
  EXPECT_LE(*second->deadline, 200ms) << "only what is left";
  std::this_thread::sleep_for(250ms);
  EXPECT_FALSE(budget.Next()) << "a spent budget runs nothing more";
}

}  // namespace
