/*
 * Looks a value up in two steps, opening the key and then reading from it; each step that yields
 * no text ends in a CommandError.
 */
#include "commands/user_env.h"

#include "commands/command_error.h"

namespace commands {

std::string get_user_env(platform::WindowsFacilities& windows, const std::string& name) {
  const std::string key = "Environment";
  if (!windows.OpenUserKey(key, true)) throw CommandError("no user environment key");
  std::optional<platform::RegistryValue> value = windows.ReadUserValue(key, name);
  if (!value) throw CommandError("user environment value " + name + " is not set");
  // Data held as another type gives null here and is refused, not converted.
  if (const auto* text = std::get_if<std::string>(&*value)) return *text;
  throw CommandError("user environment value " + name + " is not text");
}

}  // namespace commands
