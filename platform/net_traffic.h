// The traffic of a network interface from a Linux /proc tree: the byte
// counters of <proc_root>/net/dev and the interface of the default route
// (<proc_root>/net/route), for figures in bytes per second between two
// readings. A figure that cannot be read comes back empty; nothing here
// throws for a missing or malformed file. On Windows there is no such tree
// and every figure is empty.
//
// Thread-safe: reads the file system only; the pure functions hold no state.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Bytes received and sent by one interface since it came up.
struct InterfaceBytes {
  unsigned long long rx = 0;
  unsigned long long tx = 0;
};

// Every interface of <proc_root>/net/dev with its counters, in file order.
std::vector<std::pair<std::string, InterfaceBytes>> ReadInterfaceBytes(const std::string& proc_root);

// The interface of the default route that is up (destination and mask
// 0.0.0.0) with the lowest metric, the first of those on a tie; empty when
// there is none.
std::optional<std::string> DefaultRouteInterface(const std::string& proc_root);

// Bytes per second from `before` to `now` over `seconds`, rounded to a whole
// number. A counter that went back wrapped at 32 bits when it was below
// 2^32 (the counters of 32-bit kernels), else it was reset (the interface
// came up again): empty then, as for an interval that is not positive.
std::optional<long long> BytesPerSecond(unsigned long long before, unsigned long long now, double seconds);

}  // namespace platform
