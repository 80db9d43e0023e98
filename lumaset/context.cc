/*
 * Fills a Context from NAME=VALUE entries and finds out the xrandr version only when it is first
 * needed. context_from_process() passes the live environment to context_from_environment() and
 * adds the user id. The runner stays null until the caller sets it, which has to happen before the
 * first xrandr_version(), because that answer is kept.
 */
#include "lumaset/context.h"

#include <unistd.h>

#include <map>
#include <string_view>
#include <utility>

#include "platform/environment_variables.h"

namespace lumaset {

const Version& Context::xrandr_version() {
  if (!known_xrandr_version)
    known_xrandr_version = runner ? ask_xrandr_version(*runner) : parse_xrandr_version_text("");
  return *known_xrandr_version;
}

Context context_from_environment(std::vector<std::string> environment) {
  // The views point into the strings of `environment`, which must stay untouched until the last
  // get().
  std::map<std::string_view, std::string_view> values;
  for (const std::string& entry : environment) {
    // Only the first "=" divides, so "A=b=c" gives A the value "b=c". An entry without one is
    // skipped here but still reaches context.environment.
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view text(entry);
    values.emplace(text.substr(0, eq), text.substr(eq + 1));  // the first entry of a name stays
  }
  auto get = [&](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return std::string(found->second);
  };
  Context context;
  context.store.home = get("HOME");
  context.store.xdg_config_dirs = get("XDG_CONFIG_DIRS");
  context.store.xdg_config_home = get("XDG_CONFIG_HOME");
  context.session = {get("WAYLAND_DISPLAY"), get("XDG_SESSION_TYPE")};
  context.display = get("DISPLAY");
  context.path = get("PATH");
  context.runtime_dir = get("XDG_RUNTIME_DIR");
  context.lid_state_glob = get(LID_STATE_VARIABLE);
  context.proc_root = get(PROC_ROOT_VARIABLE);
  context.sessions_root = get(SESSIONS_ROOT_VARIABLE);
  context.x11_sockets_root = get(X11_SOCKETS_ROOT_VARIABLE);
  context.batch_timeout = get(BATCH_TIMEOUT_VARIABLE);
  context.batch_pid = get(BATCH_PID_VARIABLE);
  context.environment = std::move(environment);
  return context;
}

Context context_from_process() {
  Context context = context_from_environment(platform::CurrentEnvironment());
  context.uid = getuid();
  // The store has its own copy of the user id, so the two must be set together.
  context.store.uid = context.uid;
  return context;
}

}  // namespace lumaset
