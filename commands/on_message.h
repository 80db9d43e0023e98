// on_message: the agent's only entry for remote commands. Decodes one
// payload into a CommandMessage, reports its members on the console and in
// the agent log, passes it through the command gate (command_gate.h) and
// dispatches it to the handler its `cmd` names. Every
// failure ends in the console line "not a json!"; nothing ever escapes.
//
// Thread-safe in the sense the session needs: called on the message worker,
// one message at a time, and only for messages on the machine's command
// topic.
#pragma once

#include <string>

#include "agent/env.h"

namespace commands {

// Handles one message with `env`'s session, identity, runner, Windows
// facilities, settings, status record and sinks. REQUIRES: env.session is set.
void on_message(const agent::Env& env, const std::string& topic, const std::string& payload);

}  // namespace commands
