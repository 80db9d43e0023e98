#include <cstring>
#include <string>

#include "lumaset/cli/entry.h"

int main(int argc, char** argv) {
  // Started under the name lumaset (a link to this executable): be lumaset.
  std::string self = argc > 0 ? argv[0] : "";
  auto slash = self.rfind('/');
  if ((slash == std::string::npos ? self : self.substr(slash + 1)) == "lumaset")
    return lumaset::lumaset_entry(argc, argv);
  return 0;
}
