// The relaymon executable: runs the agent with the command dispatch as its
// message handler, or lumaset's front end when started under that name.
//
// commands::on_message answers every failure itself ("not a json!"), and
// the message worker that calls it catches whatever might still escape, so
// the handler is passed on as it is.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "agent/error_output.h"
#include "agent/notification_child.h"
#include "agent/startup.h"
#include "commands/dispatch_table.h"
#include "commands/on_message.h"

// Runs lumaset's front end when started under the name lumaset, or its
// watcher under the name lumaset-watch (links to this executable), and
// returns its status; nothing otherwise, and always nothing where there is
// no lumaset (Windows). Each system's is in lumaset_mode_<system>.cc.
std::optional<int> RunLumasetMode(int argc, char** argv);

// The commands on_message carries out, in the order of the dispatch table,
// as "relaymon --verify" lists them. Wiring point for the allow-list of
// commands: only the names it lets through belong here.
std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const auto& entry : commands::CommandTable()) names.emplace_back(entry.name);
  return names;
}

int main(int argc, char** argv) {
  if (auto status = RunLumasetMode(argc, argv)) return *status;
  // The notifier's child in a desktop session: its request comes on
  // standard input, never on the command line.
  if (argc == 2 && std::strcmp(argv[1], agent::kNotificationChildOption) == 0) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return agent::RunNotificationChild(std::cin, std::cout, bus ? bus : "");
  }

  try {
    return agent::run_agent(argc, argv, commands::on_message, CommandNames());
  } catch (const std::exception& e) {
    agent::PrintError(std::string("relaymon: ") + e.what());
    return 1;
  }
}
