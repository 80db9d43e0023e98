#include "commands/nas_commands.h"

#include "agent/console.h"
#include "commands/handler_support.h"

namespace commands {

void handle_nas_cmd(const CommandMessage& msg, const CommandContext& ctx) {
  agent::print("Executing NAS");
  const std::string& virsh = ctx.settings.VIRSH_PATH;
  const std::string& target = msg.Printed(Member::target);
  // virsh would take "-..." as one of its own options (another connection, say).
  if (LooksLikeOption(target)) Refuse("nas_cmd target", target, "begins with \"-\"");

  // The state decides between resuming a paused machine and starting it.
  platform::Argv query = {virsh, "domstate", target};
  platform::CaptureResult state = ctx.runner.RunAndCapture(Checked(query), platform::ParsedOutput());
  agent::print(JoinWords(query));
  agent::print(state.output);

  msg.Printed(Member::command);  // absent: nothing but the query has run
  std::string verb;
  if (msg.Is(Member::command, "start")) {
    if (Trim(state.output) == "paused") {
      agent::print("System suspended");
      verb = "resume";
    } else {
      agent::print("System Off");
      verb = "start";
    }
  } else if (msg.Is(Member::command, "suspend")) {
    verb = "shutdown";
  } else {
    verb = msg.Text(Member::command);
    if (!LooksLikeVerb(verb)) Refuse("nas_cmd command", verb, "not a virsh verb");
  }

  platform::Argv action = {virsh, verb, target};
  ctx.runner.Start(Checked(action));
  agent::print(JoinWords(action));

  // The requested state, published at once: virsh's outcome is not awaited.
  agent::print("sending");
  std::string topic = AgentTopic(ctx, "systems/nas/" + target);
  if (!Publish(ctx, topic, msg.Is(Member::command, "start") ? "1" : "0", false)) {
    agent::print("failed to execute!");
    PublishOrFail(ctx, topic, "failed", false);
  }
}

}  // namespace commands
