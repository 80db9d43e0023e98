// "nas_cmd": starts (or resumes), shuts down or otherwise acts on a virtual
// machine through virsh, and publishes the requested state, not retained, on
// the VM's state topic (topics.h). A target that virsh would read as an option
// (it begins with "-") or that is not one topic level (it holds "/", "+",
// "#" or NUL) is refused before virsh runs.
//
// Thread-safe: runs on the message worker; touches no shared state but the
// session. Waits for the state query only.
#pragma once

#include "agent/env.h"
#include "commands/command_message.h"

namespace commands {

void handle_nas_cmd(const CommandMessage& msg, const agent::Env& env);

}  // namespace commands
