/*
 * Holds the environment helpers that need no system call of their own; GetEnvOr rests on GetEnv,
 * which is implemented per platform.
 */
#include "platform/environment_variables.h"

namespace platform {

std::string GetEnvOr(const std::string& name, const std::string& fallback) {
  auto v = GetEnv(name);
  return v && !v->empty() ? *v : fallback;
}

std::vector<std::string> EnvironmentEntries(const std::map<std::string, std::string>& vars) {
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

}  // namespace platform
