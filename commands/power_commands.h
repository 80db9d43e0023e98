// "suspend": puts the machine to sleep or powers it off, chosen by operating
// system and node name (shutdown or suspend through the shell on Windows;
// poweroff started on the NAS-like machines; pm-suspend elsewhere).
//
// Thread-safe: runs on the message worker; waits for every action except
// the poweroff starts.
#pragma once

#include "agent/env.h"
#include "commands/command_message.h"

namespace commands {

void handle_suspend(const CommandMessage& msg, const agent::Env& env);

}  // namespace commands
