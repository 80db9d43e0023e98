// The command gate: every message with a cmd passes the machine's command
// policy (agent/command_policy.h) before the dispatcher looks for its
// handler, so that no handler ever sees a message the policy refuses.
//
// Thread-safe: the policy is fixed before the network thread exists.
#pragma once

#include "agent/env.h"
#include "commands/command_message.h"

namespace commands {

// Returns when `msg` may reach its handler. Otherwise prints the refusal,
// writes it to the agent log at "WARNING" and throws CommandError, which
// ends the message in the catch-all. REQUIRES: msg has a cmd.
void PassGate(const CommandMessage& msg, const agent::Env& env);

}  // namespace commands
