// The lumaset executable: lumaset's front end, or its watcher when started
// under the name lumaset-watch (a link to this executable).
#include <string>
#include <vector>

#include "lumaset/cli/entry.h"
#include "lumaset/watch/watcher.h"

int main(int argc, char** argv) {
  const std::string name = argc > 0 && argv[0] ? argv[0] : "";
  if (name.substr(name.rfind('/') + 1) == lumaset::WATCH_PROGRAM_NAME)
    return lumaset::lumaset_watch_main(std::vector<std::string>(argv, argv + argc));
  return lumaset::lumaset_entry(argc, argv);
}
