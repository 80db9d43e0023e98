// The agent's start-up, in its fixed order: settings and identity, the
// single-instance guard, the first log lines, FILE_TIMESTAMP, the command
// line and its one-shot modes, address and MAC, the broker session and its
// first connection; then the periodic loop for the rest of the process's
// life. Two options are looked at before all of that: --settings-file,
// whose variables stand in for the environment's, and --verify, which
// checks the set-up (verify.h) in place of the rest; "--version" answers
// before anything else. Every RELAYMON_ name of the environment (or the
// settings file) that is no setting is warned about (unknown_settings.h) on
// standard error before the settings are checked, and in the log once it is
// known; the start goes on.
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
#include <vector>

#include "agent/env.h"

namespace agent {

// Called on the message worker (agent/message_worker.h) for every message
// on the command topic, in the order of arrival, one at a time.
using AgentMessageHandler =
    std::function<void(const Env& env, const std::string& topic, const std::string& payload)>;

// Returns the exit status of a start-up that ends (0: another copy runs, a
// one-shot mode or --version ran, --verify found everything in order; 1: the
// settings could not be read, the first connection failed or --verify found
// a problem; 2: an option error, a setting or a command file that cannot be
// used, or a settings file that cannot be read); otherwise it never returns.
int run_agent(int argc, char** argv, const AgentMessageHandler& on_message);

// The node name as the system reports it (not yet lower-cased).
std::string SystemNodeName();
// The operating-system name as the platform reports it ("Linux", ...).
std::string SystemOsName();

}  // namespace agent
