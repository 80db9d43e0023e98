/*
 * Builds a policy request from the message, then either returns or reports the refusal and throws;
 * with no policy set it returns at once.
 */
#include "commands/command_gate.h"

#include "agent/command_policy.h"
#include "commands/command_error.h"

namespace commands {

void PassGate(const CommandMessage& msg, const agent::Env& env) {
  if (env.commands == nullptr) return;
  agent::GateRequest request;
  request.cmd = msg.Printed(Member::cmd);
  // The dereference relies on Printed above, which throws when cmd is absent.
  request.cmd_is_text = msg.Get(Member::cmd)->is_text();
  if (const auto& line = msg.Get(Member::cmd_line); line && line->is_text()) request.cmd_line = line->printed;
  if (const auto& target = msg.Get(Member::target)) request.target = target->printed;
  if (auto refusal = env.commands->Refusal(request)) {
    env.print(*refusal);
    env.writeLog(*refusal, "WARNING");
    throw CommandError(*refusal);
  }
}

}  // namespace commands
