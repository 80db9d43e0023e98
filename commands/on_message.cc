#include "commands/on_message.h"

#include "agent/console.h"

namespace commands {

void on_message(const CommandContext&, const std::string& topic, const std::string& payload) {
  agent::print(topic);
  agent::print(payload);
}

}  // namespace commands
