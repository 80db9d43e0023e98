// AgentEnvTest: the fixture of the agent's unit tests, an Env over recording
// parts (console, log, runner, publisher, registry, status record) with the
// built-in settings, the two mail hosts on test addresses, and a temporary
// folder.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace testing_support {

class AgentEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.MAIL_NAS_HOST = "10.9.8.7";
    settings_.MAIL_RASP_HOST = "10.9.8.6";
  }
  void SetHost(const std::string& host, const std::string& ip = "10.0.0.5",
               const std::string& mac = "aa:bb:cc:dd:ee:ff") {
    t_.SetHost(host, ip, mac);
  }
  // The log's messages, without their levels.
  std::vector<std::string> LogMessages() const { return t_.log.messages(); }
  const agent::Env& env() const { return t_.env; }

  TempDir dir_;
  TestEnv t_;
  agent::Settings& settings_ = t_.env.settings;
  RecordingPublisher& publisher_ = t_.session;
  RecordingRunner& runner_ = t_.runner;
  RecordingConsole& console_ = t_.console;
};

}  // namespace testing_support
