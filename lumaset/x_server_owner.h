// Whose X server serves a local display, for the batch dispatch when several
// users' processes claim the display and no login session tells whose it is
// (an X server started with startx). Two facts that another user cannot
// forge: the owner of the server's socket file <sockets root>/X<n>, and the
// user the kernel records for the server's listening socket (bound to that
// path or to the same name in the abstract namespace), asked through
// NETLINK_SOCK_DIAG rather than read from a text a socket's name could
// garble.
//
// Thread-safety: functions over the file system and the kernel; no shared
// state.
#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace lumaset {

// Where X servers make their sockets.
inline constexpr const char* DEFAULT_X11_SOCKETS_ROOT = "/tmp/.X11-unix";

// The path of the socket of `display` (":N", N decimal digits) under
// `sockets_root`; nothing for any other display text.
std::optional<std::string> x11_socket_path(const std::string& sockets_root, const std::string& display);

// The owner of the socket file of `display`, taken without following a
// link: nothing when the file is missing, a link or anything but a socket.
std::optional<uid_t> x11_socket_file_owner(const std::string& sockets_root, const std::string& display);

// The user of the listening sockets bound to the socket path of `display` or
// to the same name in the abstract namespace, when they are all of one user;
// nothing when there is none, several users hold them or the kernel cannot
// tell.
std::optional<uid_t> x11_listener_owner(const std::string& sockets_root, const std::string& display);

// The socket file's owner when there is a socket file, else the listener's.
std::optional<uid_t> x_server_owner(const std::string& sockets_root, const std::string& display);

}  // namespace lumaset
