// A session the batch dispatch serves: the user database entry its child
// runs as and the session's environment, read from one of the user's
// processes. The dispatch (batch.h) finds them; the child (batch_child.h)
// runs with them.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include <sys/types.h>

#include "platform/desktop_sessions.h"

namespace lumaset {

// A session environment: variable name to value.
using SessionEnvironment = platform::SessionEnvironment;

// The user database entry the child runs as.
struct UserEntry {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

}  // namespace lumaset
