// CommandTest: the fixture of the command unit tests. It gives on_message an
// Env over recording parts (console, log, runner, publisher, fake registry,
// status record, pauses that return at once) and collects what one message
// printed and logged.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/on_message.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace commands_test {

// What handling one message left behind.
struct Outcome {
  std::vector<std::string> console;  // lines printed
  std::vector<std::string> log;      // agent log lines as "LEVEL | message"
};

class CommandTest : public ::testing::Test {
 protected:
  CommandTest();

  // Hands `payload` to on_message as if it had arrived on the command topic.
  Outcome Send(const std::string& payload);

  // The argument vectors of every Start, in order.
  std::vector<platform::Argv> Started() const;

  testing_support::TempDir dir;
  testing_support::TestEnv t;
  agent::Env& env = t.env;
  agent::Settings& settings = t.env.settings;
  agent::HostIdentity& identity = t.env.identity;
  agent::Stats& stats = t.stats;
  testing_support::RecordingRunner& runner = t.runner;
  testing_support::RecordingPublisher& session = t.session;
  testing_support::FakeWindowsFacilities& windows = t.windows;
  std::vector<int> pauses;  // seconds of every pause a handler made
};

bool Contains(const std::vector<std::string>& lines, const std::string& line);

}  // namespace commands_test
