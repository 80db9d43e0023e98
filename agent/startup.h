// The agent's start-up, in its fixed order: settings and identity, the
// single-instance guard, the first log lines, FILE_TIMESTAMP, the command
// line and its one-shot modes, address and MAC, the broker session and its
// first connection; then the periodic loop for the rest of the process's
// life.
//
// Start-up is the only part of the agent that reads process-wide state (the
// environment variables, the system's names, standard output): it builds the
// process's one Env from them and passes it to every part.
//
// Runs on the main thread; the network thread is started by the periodic
// loop after everything it reads without a lock has been fixed.
#pragma once

#include <functional>
#include <string>

#include "agent/env.h"

namespace agent {

// Called on the message worker (agent/message_worker.h) for every message
// on the command topic, in the order of arrival, one at a time.
using AgentMessageHandler =
    std::function<void(const Env& env, const std::string& topic, const std::string& payload)>;

// Returns the exit status of a start-up that ends (0: another copy runs, a
// one-shot mode ran; 1: the settings could not be read or the first
// connection failed; 2: an option error, or a setting or a command file that
// cannot be used);
// otherwise it never returns.
int run_agent(int argc, char** argv, const AgentMessageHandler& on_message);

// The node name as the system reports it (not yet lower-cased).
std::string SystemNodeName();
// The operating-system name as the platform reports it ("Linux", ...).
std::string SystemOsName();

}  // namespace agent
