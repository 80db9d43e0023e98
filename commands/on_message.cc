/*
 * Takes a payload through parsing, the member report, the gate and its handler, in that order; the
 * first step that throws ends the rest. The report precedes the gate, so a message that gets no
 * further still leaves its members in the log.
 */
#include "commands/on_message.h"

#include "commands/command_error.h"
#include "commands/command_gate.h"
#include "commands/command_message.h"
#include "commands/dispatch_table.h"
#include "commands/utf8_text.h"

namespace commands {

namespace {

struct AbsentLine {
  const char* message;
  const char* level;
};

AbsentLine AbsentLineFor(Member m) {
  // Without a default case, a compiler can warn when a new Member has no line here.
  switch (m) {
    case Member::action: return {"Action not set", "WARNING"};
    case Member::cmd: return {"Cmd not set", "WARNING"};
    case Member::target: return {"Target Not Set", "WARNING"};
    case Member::status: return {"Status Not Set", "INFO"};
    case Member::command: return {"Command Not Set", "INFO"};
    case Member::cmd_line: return {"Cmd_line Not Set", "INFO"};
  }
  return {"", "INFO"};
}

// One console line and one log line per member, present or not.
void ReportMembers(const agent::Env& env, const CommandMessage& msg) {
  for (Member m : kMembers) {
    if (const auto& v = msg.Get(m)) {
      env.print(v->printed);
      env.writeLog(v->printed, "INFO");
    } else {
      AbsentLine line = AbsentLineFor(m);
      env.print(line.message);
      env.writeLog(line.message, line.level);
    }
  }
}

}  // namespace

void on_message(const agent::Env& env, const std::string& topic, const std::string& payload) {
  try {
    env.print(topic);
    env.print(PrintableBytes(payload));
    CommandMessage msg = CommandMessage::Parse(payload);
    ReportMembers(env, msg);
    if (!msg.is_object() || !msg.Get(Member::cmd)) throw CommandError("no cmd");
    PassGate(msg, env);
    // A `cmd` without a handler ends quietly, without the failure line.
    if (Handler handler = FindHandler(msg)) handler(msg, env);
  } catch (...) {
    // Whatever went wrong, the message worker must live on.
    try {
      // Printing can itself throw, and an exception leaving the outer handler would reach the
      // message worker.
      env.print("not a json!");
    } catch (...) {
    }
  }
}

}  // namespace commands
