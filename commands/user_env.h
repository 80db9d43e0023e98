// get_user_env: reads a per-user environment value, kept by Windows in the
// current user's registry key "Environment" (created when absent).
//
// Thread-safe as far as the WindowsFacilities implementation is.
#pragma once

#include <string>

#include "platform/windows_facilities.h"

namespace commands {

// The stored text of value `name` (an expandable string unexpanded). Throws
// CommandError when the key cannot be opened (no registry on this system),
// the value is absent, or it holds data that is not text.
std::string get_user_env(platform::WindowsFacilities& windows, const std::string& name);

}  // namespace commands
