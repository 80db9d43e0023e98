#include "commands/nas_commands.h"

#include "agent/topic_syntax.h"
#include "agent/topics.h"
#include "commands/handler_support.h"
#include "platform/text.h"

namespace commands {

void handle_nas_cmd(const CommandMessage& msg, const agent::Env& env) {
  env.print("Executing NAS");
  const std::string& virsh = env.settings.VIRSH_PATH;
  const std::string& target = msg.Printed(Member::target);
  // virsh would take "-..." as one of its own options (another connection, say).
  if (LooksLikeOption(target)) Refuse(env, "nas_cmd target", target, "begins with \"-\"");
  // It becomes the last level of the VM's state topic.
  if (!agent::IsOneTopicLevel(target)) Refuse(env, "nas_cmd target", target, agent::kNotOneTopicLevel);

  // The state decides between resuming a paused machine and starting it.
  platform::Argv query = {virsh, "domstate", target};
  platform::CaptureResult state = env.runner->RunAndCapture(Checked(query), platform::ParsedOutput());
  env.print(JoinWords(query));
  env.print(state.output);

  msg.Printed(Member::command);  // absent: nothing but the query has run
  std::string verb;
  if (msg.Is(Member::command, "start")) {
    if (platform::Trim(state.output) == "paused") {
      env.print("System suspended");
      verb = "resume";
    } else {
      env.print("System Off");
      verb = "start";
    }
  } else if (msg.Is(Member::command, "suspend")) {
    verb = "shutdown";
  } else {
    verb = msg.Text(Member::command);
    if (!LooksLikeVerb(verb)) Refuse(env, "nas_cmd command", verb, "not a virsh verb");
  }

  platform::Argv action = {virsh, verb, target};
  env.runner->Start(Checked(action));
  env.print(JoinWords(action));

  // The requested state, published at once: virsh's outcome is not awaited.
  env.print("sending");
  std::string topic = agent::VmStateTopic(env.settings.TOPIC_ROOT, target);
  if (!Publish(env, topic, msg.Is(Member::command, "start") ? "1" : "0", false)) {
    env.print("failed to execute!");
    PublishOrFail(env, topic, "failed", false);
  }
}

}  // namespace commands
