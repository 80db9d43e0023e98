// Recognising an X server that is XWayland, the X server of a Wayland
// session: its outputs are stand-ins named XWAYLAND0, XWAYLAND1, ... whose
// layout the compositor owns, so lumaset must neither save nor apply them.
//
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumaset {

// The line with which lumaset and lumaset-watch refuse to work on XWayland.
inline constexpr const char* XWAYLAND_REFUSAL =
    "This is a Wayland session: its display layouts are the compositor's, not the X server's (XWayland); "
    "lumaset leaves them alone.";

// The session variables that tell a Wayland session (lumaset's Context
// carries the process's).
struct SessionKind {
  std::optional<std::string> wayland_display;   // WAYLAND_DISPLAY
  std::optional<std::string> xdg_session_type;  // XDG_SESSION_TYPE
  bool wayland() const;
};

// True when the X server with these output names is XWayland: every output
// is named XWAYLAND<digits>, or the session is a Wayland one and some output
// carries the XWAYLAND name. An X server without outputs is none.
bool is_xwayland(const std::vector<std::string>& output_names, const SessionKind& session);

}  // namespace lumaset
