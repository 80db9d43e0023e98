/*
 * Tells XWayland from other X servers by its output names, and lets the session variables decide
 * when only some of the names fit.
 */
#include "lumaset/xwayland.h"

#include <algorithm>
#include <string_view>

namespace lumaset {

namespace {

constexpr std::string_view PREFIX = "XWAYLAND";

bool stand_in_name(const std::string& name) {
  // The bare prefix is refused here because all_of over no characters would be true.
  if (!name.starts_with(PREFIX) || name.size() == PREFIX.size()) return false;
  return std::all_of(name.begin() + PREFIX.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool SessionKind::wayland() const {
  return (wayland_display && !wayland_display->empty()) || xdg_session_type == "wayland";
}

bool is_xwayland(const std::vector<std::string>& output_names, const SessionKind& session) {
  if (output_names.empty()) return false;
  if (std::all_of(output_names.begin(), output_names.end(), stand_in_name)) return true;
  // A mix such as XWAYLAND0 and HDMI-1 counts only within a Wayland session.
  return session.wayland() && std::any_of(output_names.begin(), output_names.end(),
                                          [](const std::string& name) { return name.starts_with(PREFIX); });
}

}  // namespace lumaset
