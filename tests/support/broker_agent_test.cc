/*
 * Subscribes to the test's broker and ties stub programs to the agent's settings through env_ and
 * a .calls file per stub. Stub changes only env_, so it must come before an agent is started from
 * that map.
 */
#include "tests/support/broker_agent_test.h"

#include <chrono>
#include <thread>

#include "tests/support/stub_program.h"

namespace testing_support {

BrokerAgentTest::BrokerAgentTest() {
  sub_ = std::make_unique<MqttSubscriber>(broker_.port(), broker_.user(), broker_.password(), "#");
}

void BrokerAgentTest::Stub(const std::string& setting, const std::string& name, const std::string& body) {
  WriteStub(dir_.Sub(name), dir_.Sub(name + ".calls"), body);
  env_["RELAYMON_" + setting] = dir_.Sub(name);
}

BrokerAgentTest::Calls BrokerAgentTest::CallsOf(const std::string& name) const {
  return ReadInvocations(dir_.Sub(name + ".calls"));
}

BrokerAgentTest::Calls BrokerAgentTest::WaitForCalls(const std::string& name, size_t count) const {
  Calls calls;
  // 300 rounds of 50 ms make the 15 s. On timeout the result is shorter than count, so the caller
  // must check its size.
  for (int i = 0; i < 300 && (calls = CallsOf(name)).size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return calls;
}

}  // namespace testing_support
