// Installs settings and a host identity for unit tests of the agent, with
// the log in a temporary folder, and restores the defaults afterwards.
#pragma once

#include <gtest/gtest.h>

#include "agent/host_identity.h"
#include "agent/settings.h"
#include "agent/stats.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// Keeps a working copy in settings_ that the agent sees only once Install has run: SetUp installs
// it, and a test that changes settings_ afterwards must call Install again. SetHost replaces the
// whole identity at once, with "Linux" as its system. The statistics are cleared both before and
// after each test, so counts do not carry over.
class AgentSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = agent::LoadSettings("Linux");
    settings_.LOG_PATH = dir_.Sub("relaymon.log");
    settings_.MAIL_NAS_HOST = "10.9.8.7";
    settings_.MAIL_RASP_HOST = "10.9.8.6";
    Install();
    agent::stats().Clear();
  }
  void TearDown() override {
    agent::InstallSettings(agent::Settings{});
    agent::InstallHostIdentity(agent::HostIdentity{});
    agent::stats().Clear();
  }
  void Install() { agent::InstallSettings(settings_); }
  void SetHost(const std::string& host, const std::string& ip = "10.0.0.5",
               const std::string& mac = "aa:bb:cc:dd:ee:ff") {
    agent::HostIdentity id;
    id.curos = "Linux";
    id.host = host;
    id.IP = ip;
    id.mac = mac;
    agent::InstallHostIdentity(id);
  }
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> out;
    for (const auto& line : ReadLines(settings_.LOG_PATH)) {
      // Cuts after the second separator only: "t | INFO | a | b" gives "a | b". Without any
      // separator npos + 3 wraps round to 2, the second search also fails, and the line is kept
      // whole.
      auto second = line.find(" | ", line.find(" | ") + 3);
      out.push_back(second == std::string::npos ? line : line.substr(second + 3));
    }
    return out;
  }

  TempDir dir_;
  agent::Settings settings_;
};

}  // namespace testing_support
