// Waits until a running agent's command subscription is live: a message
// {"cmd": "probe"} (no command: the agent prints its cmd and refuses it) is
// published on the command topic again until the agent prints "probe".
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <string>

#include "tests/support/agent_process.h"
#include "tests/support/mqtt_subscriber.h"

namespace testing_support {

// True once the agent printed the probe; false after `tries` probes, 200 ms
// apart.
bool WaitForCommandSubscription(MqttSubscriber& sub, const AgentProcess& agent, const std::string& command_topic,
                                int tries = 100);

}  // namespace testing_support
