// Display and desktop commands: "display" (a named monitor layout through
// DisplayFusion on Windows or xrandr elsewhere), "display2" (the monitor
// switcher script between a save and a reload of the monitor configuration,
// with feedback on <root>/feedback), "displ" (one output off), "xrandr"
// (all monitors on, or a plain xrandr run) and "vnc" (a saved viewer
// connection). Programs are started, never waited for. The feedback of
// "display2" carries its target and status bare, so a value that is not a
// number or a plain word (letters, digits, "_") is refused before anything
// starts.
//
// Thread-safe: run on the message worker; no shared state but the log and
// the session. "display2" pauses the thread for one second (the Env's pause).
#pragma once

#include <string>

#include "agent/env.h"
#include "commands/command_message.h"
#include "platform/command_runner.h"

namespace commands {

void handle_display(const CommandMessage& msg, const agent::Env& env);
void handle_display2(const CommandMessage& msg, const agent::Env& env);
void handle_displ(const CommandMessage& msg, const agent::Env& env);
void handle_xrandr(const CommandMessage& msg, const agent::Env& env);
void handle_vnc(const CommandMessage& msg, const agent::Env& env);

// The program and arguments that switch to `layout` on this system (Windows
// or not), or an empty vector when the name is not a layout there.
platform::Argv DisplayCommand(const std::string& layout, bool windows, const agent::Settings& settings);

}  // namespace commands
