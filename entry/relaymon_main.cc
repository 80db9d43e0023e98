// The relaymon executable: runs the agent with the command dispatch as its
// message handler, or lumaset's front end when started under that name.
//
// commands::on_message answers every failure itself ("not a json!"), and
// the message worker that calls it catches whatever might still escape, so
// the handler is passed on as it is.
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "agent/error_output.h"
#include "agent/notification_child.h"
#include "agent/startup.h"
#include "commands/on_message.h"
#include "platform/environment_variables.h"

// Runs lumaset's front end when started under the name lumaset, or its
// watcher under the name lumaset-watch (links to this executable), and
// returns its status; nothing otherwise, and always nothing where there is
// no lumaset (Windows). Each system's is in lumaset_mode_<system>.cc.
std::optional<int> RunLumasetMode(int argc, char** argv);

int main(int argc, char** argv) {
  if (auto status = RunLumasetMode(argc, argv)) return *status;
  // The notifier's child in a desktop session: its request comes on
  // standard input, never on the command line.
  if (argc == 2 && std::strcmp(argv[1], agent::kNotificationChildOption) == 0) {
    return agent::RunNotificationChild(std::cin, std::cout,
                                       platform::GetEnv("DBUS_SESSION_BUS_ADDRESS").value_or(""));
  }

  try {
    return agent::run_agent(argc, argv, commands::on_message);
  } catch (const std::exception& e) {
    agent::PrintError(std::string("relaymon: ") + e.what());
    return 1;
  }
}
