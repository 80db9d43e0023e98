#include "agent/periodic_loop.h"

#include <cstdlib>

namespace agent {

void run_periodic_loop(const LoopContext& ctx) {
  ctx.start_network_thread();
  std::exit(0);
}

}  // namespace agent
