#include <cstdio>
#include <exception>
#include <string>

#include "agent/host_identity.h"
#include "agent/settings.h"
#include "agent/startup.h"
#include "commands/on_message.h"
#ifndef _WIN32
#include "lumaset/cli/entry.h"
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  // Started under the name lumaset (a link to this executable): be lumaset.
  // (The Windows build has no lumaset.)
  std::string self = argc > 0 ? argv[0] : "";
  auto slash = self.rfind('/');
  if ((slash == std::string::npos ? self : self.substr(slash + 1)) == "lumaset")
    return lumaset::lumaset_entry(argc, argv);
#endif

  try {
    return agent::run_agent(argc, argv, [](const agent::AgentParts& parts, const std::string& topic,
                                           const std::string& payload) {
      // The boundary between the client library's callback and the commands:
      // nothing may pass it.
      try {
        commands::CommandContext ctx{parts.session, agent::host_identity(), parts.runner, parts.windows,
                                     agent::settings()};
        commands::on_message(ctx, topic, payload);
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
