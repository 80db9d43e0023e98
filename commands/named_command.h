// Named commands: with a command file, "command" runs the entry that its
// cmd_line names (agent/command_file.h), never shell text. The entry's
// program runs with its argument vector, the target substituted, as the
// entry's user when it names one (that user's groups and home, and a clean
// environment: HOME, USER, LOGNAME, SHELL and PATH only); otherwise as the
// agent, with the environment of every child (no agent secrets). It runs
// apart from the message worker, without a deadline (its output beyond the
// first 4 KiB read and dropped), and its start and end
// are logged: "Running <name>: <arguments>" (" as <user>"), then
// "<name> ended with status 0", or at "WARNING" the status and the first
// line of its output when it failed, or why it could not start.
//
// Thread-safe: run on the message worker; the wait for the program runs on
// a thread of its own, through the thread-safe runner and log.
#pragma once

#include <string>
#include <vector>

#include "agent/command_file.h"
#include "agent/env.h"
#include "commands/command_message.h"

namespace commands {

// The clean environment of a program run as `user`.
std::vector<std::string> AccountEnvironment(const platform::Account& user);

// Runs the entry `msg` names: "Executing <cmd_line>" and "Executed
// <cmd_line>" are printed and logged around the start, as for shell text.
// REQUIRES: the command gate let `msg` through (the entry exists, its
// target fits).
void RunNamedCommand(const CommandMessage& msg, const agent::Env& env);

}  // namespace commands
