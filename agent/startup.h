// The agent's entry: start-up in its fixed order (identity, single-instance
// guard, first log lines, FILE_TIMESTAMP, command line, address, MAC, the
// broker session and its first connection), then the periodic loop for the
// rest of the process's life.
//
// Runs on the main thread; the network thread is started by the periodic
// loop after everything it reads without a lock has been fixed.
#pragma once

#include <functional>
#include <string>

#include "agent/publisher.h"
#include "platform/command_runner.h"
#include "platform/windows_facilities.h"

namespace agent {

// What a message handler works with besides the message.
struct AgentParts {
  Publisher& session;
  platform::CommandRunner& runner;
  platform::WindowsFacilities& windows;
};

// Called on the network thread for every message on the command topic.
using AgentMessageHandler =
    std::function<void(const AgentParts& parts, const std::string& topic, const std::string& payload)>;

// Returns the exit status of a start-up that ends (0: another copy runs, a
// one-shot mode ran; 1: the first connection failed; 2: an option error or a
// setting that cannot be used);
// otherwise it never returns.
int run_agent(int argc, char** argv, const AgentMessageHandler& on_message);

// The node name as the system reports it (not yet lower-cased).
std::string SystemNodeName();
// The operating-system name as the platform reports it ("Linux", ...).
std::string SystemOsName();

}  // namespace agent
