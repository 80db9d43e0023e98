/*
 * Implements the environment lookups for POSIX, where variable names are compared byte for byte.
 */
#include "platform/environment_variables.h"

#include <cstdlib>

extern char** environ;

namespace platform {

std::optional<std::string> GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  // Copied at once, since a later change to the environment may invalidate getenv's pointer.
  return std::string(v);
}

bool SameVariableName(std::string_view a, std::string_view b) { return a == b; }

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace platform
