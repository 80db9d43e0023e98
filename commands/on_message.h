// on_message: the agent's only entry for remote commands. Decodes one
// payload into a CommandMessage, reports its members on the console and in
// the agent log, and dispatches it to the handler its `cmd` names. Every
// failure ends in the console line "not a json!"; nothing ever escapes.
//
// Thread-safe in the sense the session needs: called on the network thread,
// one message at a time.
#pragma once

#include <string>

#include "agent/host_identity.h"
#include "agent/publisher.h"
#include "agent/settings.h"
#include "platform/command_runner.h"
#include "platform/windows_facilities.h"

namespace commands {

// What a handler works with: the session that delivered the message, the
// machine's identity, the program runner, the Windows facilities and the
// settings.
struct CommandContext {
  agent::Publisher& session;
  const agent::HostIdentity& identity;
  platform::CommandRunner& runner;
  platform::WindowsFacilities& windows;
  const agent::Settings& settings;
};

void on_message(const CommandContext& ctx, const std::string& topic, const std::string& payload);

}  // namespace commands
