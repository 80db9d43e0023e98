#include <optional>
#include <string>

#include "lumaset/cli/entry.h"

std::optional<int> RunLumasetMode(int argc, char** argv) {
  std::string self = argc > 0 ? argv[0] : "";
  auto slash = self.rfind('/');
  if ((slash == std::string::npos ? self : self.substr(slash + 1)) != "lumaset") return std::nullopt;
  return lumaset::lumaset_entry(argc, argv);
}
