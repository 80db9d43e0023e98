// BrokerAgentTest: the fixture of end-to-end tests that run the real relaymon
// against a real mosquitto: a broker on a free loopback port, a subscriber to
// every topic, a temporary folder for stub programs and the settings to
// start the agent with (env_, RELAYMON_<NAME> -> value).
//
// Not thread-safe: a test's own thread only.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/agent_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class BrokerAgentTest : public ::testing::Test {
 protected:
  using Calls = std::vector<std::vector<std::string>>;

  BrokerAgentTest();

  // A stub at dir/<name>, recording into dir/<name>.calls; its path goes to
  // the agent as RELAYMON_<setting>.
  void Stub(const std::string& setting, const std::string& name, const std::string& body = "");
  Calls CallsOf(const std::string& name) const;
  // Waits up to 15 s until the stub has been called `count` times (started
  // programs run on their own schedule); returns the calls seen.
  Calls WaitForCalls(const std::string& name, size_t count) const;

  MosquittoBroker broker_;
  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<MqttSubscriber> sub_;
  std::unique_ptr<AgentProcess> agent_;
};

}  // namespace testing_support
