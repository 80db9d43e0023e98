// The dispatch table: every command name with its handler, in the order the
// names are compared. on_message runs the first (and only) entry whose name
// equals the message's `cmd`.
//
// Thread-safe: the table is constant.
#pragma once

#include <span>
#include <string_view>

#include "agent/env.h"
#include "commands/command_message.h"

namespace commands {

// A command handler. It reports a failure it does not handle itself by
// throwing; on_message catches everything.
using Handler = void (*)(const CommandMessage& msg, const agent::Env& env);

struct CommandEntry {
  std::string_view name;
  Handler handler;
};

std::span<const CommandEntry> CommandTable();

// The handler for `msg`'s cmd, or nullptr when cmd is not text or names no
// command. REQUIRES: msg.Get(Member::cmd) is present.
Handler FindHandler(const CommandMessage& msg);

}  // namespace commands
