// The environment file of one process, as the batch dispatch reads it: the
// platform's ProcessEnviron (platform/process_environ.h), which the desktop
// session finder shares.
//
// Not thread-safe: one object per thread.
#pragma once

#include "platform/process_environ.h"

namespace lumaset {

using platform::MAX_ENVIRON_BYTES;
using platform::ProcessEnviron;

}  // namespace lumaset
