#include <cstdio>
#include <optional>
#include <string>

#include "lumaset/cli/entry.h"

std::optional<int> RunLumasetMode(int argc, char** argv) {
  std::string self = argc > 0 ? argv[0] : "";
  auto slash = self.rfind('/');
  const std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
  if (name == "lumaset-watch") {
    // The watcher needs libxcb, which the agent's memory is spared: it is
    // the lumaset program's alone.
    std::fputs("relaymon does not carry lumaset-watch: link the name to the lumaset program instead\n", stderr);
    return 1;
  }
  if (name != "lumaset") return std::nullopt;
  return lumaset::lumaset_entry(argc, argv);
}
