/*
 * Reads the process environment through the C library and builds NAME=VALUE lists from maps.
 */
#include "platform/env.h"

#include <cstdlib>

extern char** environ;

namespace platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string GetEnvOr(const std::string& name, const std::string& fallback) {
  // A variable set to the empty string gets the fallback too, though GetEnv itself tells it from
  // an unset one.
  auto v = GetEnv(name);
  return v && !v->empty() ? *v : fallback;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> out;
  // The array ends with a null pointer; environ itself may be null.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::vector<std::string> EnvironmentEntries(const std::map<std::string, std::string>& vars) {
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

}  // namespace platform
