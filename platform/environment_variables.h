// Reading the process environment (as UTF-8 on Windows too).
//
// Thread-safe as long as nobody changes the environment concurrently (the
// agent fixes its settings before the network thread starts).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value of an environment variable, or nothing when unset.
std::optional<std::string> GetEnv(const std::string& name);

// The value, or `fallback` when the variable is unset or empty.
std::string GetEnvOr(const std::string& name, const std::string& fallback);

// The current environment as NAME=VALUE entries.
std::vector<std::string> CurrentEnvironment();

// Whether two variable names name the same variable: exactly equal on
// POSIX, equal but for case on Windows ("Path" is "PATH").
bool SameVariableName(std::string_view a, std::string_view b);

// NAME=VALUE entries from a map, in the map's order.
std::vector<std::string> EnvironmentEntries(const std::map<std::string, std::string>& vars);

}  // namespace platform
