#include <optional>
#include <string>

#include "lumaset/cli/entry.h"

std::optional<int> RunLumasetMode(int argc, char** argv) {
  std::string self = argc > 0 ? argv[0] : "";
  auto slash = self.rfind('/');
  const std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
  if (name != "lumaset" && name != "lumaset-watch") return std::nullopt;
  return lumaset::lumaset_entry(argc, argv);
}
