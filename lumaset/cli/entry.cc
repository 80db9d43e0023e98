#include "lumaset/cli/entry.h"

#include <cstdio>

namespace lumaset {

int lumaset_entry(int, char**) {
  std::fputs("lumaset: not built yet\n", stderr);
  return 1;
}

}  // namespace lumaset
