#include "platform/account_child.h"

#include <cerrno>

namespace platform {

// Windows has no user to switch to this way: the agent refuses a command
// entry with a user before anything runs.
long SpawnAsAccount(const std::string&, const std::vector<std::string>&, const Account&,
                    const std::vector<std::string>&, int, int, AccountChildFailure) {
  errno = ENOSYS;
  return -1;
}

}  // namespace platform
