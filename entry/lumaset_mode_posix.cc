/*
 * Chooses the front end from the last path component of argv[0], so "/usr/bin/lumaset" counts as
 * "lumaset"; another name, or an empty argument list, returns nothing.
 */
#include <optional>
#include <string>
#include <vector>

#include "lumaset/cli/entry.h"
#include "lumaset/watch/watcher.h"

std::optional<int> RunLumasetMode(int argc, char** argv) {
  std::string self = argc > 0 ? argv[0] : "";
  auto slash = self.rfind('/');
  const std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
  if (name == lumaset::WATCH_PROGRAM_NAME)
    return lumaset::lumaset_watch_main(std::vector<std::string>(argv, argv + argc));
  if (name != "lumaset") return std::nullopt;
  return lumaset::lumaset_entry(argc, argv);
}
