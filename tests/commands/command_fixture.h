// CommandTest: the fixture of the command unit tests. It points the agent log
// at a temporary folder, gives on_message a recording runner, a recording
// publisher and a fake registry, and captures what one message prints.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/host_identity.h"
#include "agent/settings.h"
#include "commands/on_message.h"
#include "tests/support/fake_windows.h"
#include "tests/support/recording_publisher.h"
#include "tests/support/recording_runner.h"
#include "tests/support/temp_dir.h"

namespace commands_test {

// What handling one message left behind.
struct Outcome {
  std::vector<std::string> console;  // lines printed on standard output
  std::vector<std::string> log;      // agent log lines as "LEVEL | message"
};

// Runs `fn` with standard output redirected to `scratch_file`; returns the
// lines it printed.
std::vector<std::string> CaptureConsoleOf(const std::string& scratch_file, const std::function<void()>& fn);

class CommandTest : public ::testing::Test {
 protected:
  CommandTest();
  ~CommandTest() override;

  commands::CommandContext ctx() {
    return {session, identity, runner, windows, settings};
  }
  // Hands `payload` to on_message as if it had arrived on the command topic.
  Outcome Send(const std::string& payload);

  // The argument vectors of every Start, in order.
  std::vector<platform::Argv> Started() const;

  testing_support::TempDir dir;
  agent::Settings settings;
  agent::HostIdentity identity;
  testing_support::RecordingRunner runner;
  testing_support::RecordingPublisher session;
  testing_support::FakeWindowsFacilities windows;
};

// The log lines written since the file was last cleared, "LEVEL | message".
std::vector<std::string> LogLines(const std::string& path);

bool Contains(const std::vector<std::string>& lines, const std::string& line);

}  // namespace commands_test
