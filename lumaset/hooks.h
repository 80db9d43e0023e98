// Hook scripts: finds and runs the scripts of one hook ("predetect",
// "preswitch", "postswitch", "postsave", "block") from the profile folder,
// the user folder and the system folders, each folder's script named after
// the hook first and then its "<hook>.d" folder, each script at most once per
// call. Scripts run by path through the context's runner, without a shell,
// with the context's environment (lumaset's own) plus one "LUMASET_<KEY>"
// variable per metadata entry; the folders are those of the context's store
// environment.
//
// Single-threaded: each script is waited for before the next starts.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumaset/context.h"
#include "lumaset/profile_store.h"

namespace lumaset {

// Metadata for the scripts: key -> value, in order; each entry becomes the
// variable "LUMASET_" + the key in upper case.
using HookMetadata = std::vector<std::pair<std::string, std::string>>;

// The folders searched for one call, in order: the profile folder (when
// given), the user folder, then the system folders in XDG_CONFIG_DIRS order.
std::vector<std::string> candidate_directories(const std::optional<std::string>& profile_path,
                                               const StoreEnvironment& env);

// Runs the scripts of hook `script_name`; true when no script that ran exited
// with status 0 (also when none ran). Throws LumasetException "Failed to
// execute user command: <path>" when a script cannot be started.
bool exec_scripts(const Context& context, const std::optional<std::string>& profile_path,
                  const std::string& script_name, const HookMetadata& meta_information = {});

// True when at least one "block" script of the profile ran and exited 0.
bool profile_blocked(const Context& context, const std::string& profile_path,
                     const HookMetadata& meta_information = {});

}  // namespace lumaset
