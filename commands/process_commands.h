// Process commands: "command" hands its cmd_line to the system shell (its
// whole purpose: the one command whose message text reaches a shell), or,
// where the machine has a command file, runs the named command it names
// (named_command.h); "distrib" restarts the systemd unit "mqtt".
//
// Thread-safe: run on the message worker. Neither waits for what it starts;
// the Windows message box of a failed "command" blocks until closed.
#pragma once

#include "agent/env.h"
#include "commands/command_message.h"

namespace commands {

void handle_command(const CommandMessage& msg, const agent::Env& env);
void handle_distrib(const CommandMessage& msg, const agent::Env& env);

}  // namespace commands
