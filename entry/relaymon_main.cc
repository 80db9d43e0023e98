// The relaymon executable: runs the agent with the command dispatch as its
// message handler, or lumaset's front end when started under that name.
#include <cstdio>
#include <exception>
#include <string>

#include "agent/startup.h"
#include "commands/on_message.h"
#include "lumaset/cli/entry.h"

int main(int argc, char** argv) {
  // Started under the name lumaset (a link to this executable): be lumaset.
  std::string self = argc > 0 ? argv[0] : "";
  auto slash = self.rfind('/');
  if ((slash == std::string::npos ? self : self.substr(slash + 1)) == "lumaset")
    return lumaset::lumaset_entry(argc, argv);

  try {
    return agent::run_agent(argc, argv, [](const agent::Env& env, const std::string& topic,
                                           const std::string& payload) {
      // The boundary between the client library's callback and the commands:
      // nothing may pass it.
      try {
        commands::on_message(env, topic, payload);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "message handler failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "message handler failed\n");
      }
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relaymon: %s\n", e.what());
    return 1;
  }
}
