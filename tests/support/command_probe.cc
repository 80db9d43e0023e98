/*
 * Publishes the probe anew on each try, since one sent before the agent subscribed may be lost,
 * and uses WaitForLine's timeout as the pause.
 */
#include "tests/support/command_probe.h"

#include <chrono>

namespace testing_support {

bool WaitForCommandSubscription(MqttSubscriber& sub, const AgentProcess& agent, const std::string& command_topic,
                                int tries) {
  for (int i = 0; i < tries; ++i) {
    sub.Publish(command_topic, R"({"cmd": "probe"})");
    if (agent.WaitForLine("probe", AgentProcess::Stream::kStdout, std::chrono::milliseconds(200))) return true;
  }
  return false;
}

}  // namespace testing_support
