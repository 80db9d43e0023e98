#include "lumaset/abnormal_end.h"

#include <cstdlib>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace lumaset {

void end_abnormally() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // A core pattern that pipes to a program ignores the limit; this does not.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  std::abort();
}

}  // namespace lumaset
