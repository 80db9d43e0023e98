/*
 * Finds the user behind a local display's socket, from the socket file or from the kernel's list
 * of listening unix sockets. The file is asked first, and the kernel only when the file gives no
 * owner. Both ways start from x11_socket_path, so a display text it refuses ends the search before
 * the system is asked. The kernel's answers are parsed one at a time and their users gathered in a
 * set, which must end with exactly one.
 */
#include "lumaset/x_server_owner.h"

#include <cstring>
#include <set>

#include <linux/rtnetlink.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/socket_diagnostics.h"

namespace lumaset {

namespace {

// One answer of the dump: the socket's name (without a path's terminating
// NUL) and its user, where the kernel gave them.
struct Listener {
  std::optional<std::string> name;
  std::optional<uid_t> uid;
};

Listener listener_of(const void* answer, size_t length) {
  Listener listener;
  if (length < sizeof(unix_diag_msg)) return listener;
  const auto* message = static_cast<const unix_diag_msg*>(answer);
  // Signed, as RTA_NEXT subtracts from it and RTA_OK tests what is left.
  int left = static_cast<int>(length - sizeof *message);
  for (auto* attribute = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(attribute, left);
       attribute = RTA_NEXT(attribute, left)) {
    const auto* data = static_cast<const char*>(RTA_DATA(attribute));
    const size_t size = RTA_PAYLOAD(attribute);
    if (attribute->rta_type == UNIX_DIAG_NAME) {
      std::string name(data, size);
      // A name starting with NUL is abstract, where a trailing NUL belongs to the name and stays.
      if (!name.empty() && name.front() != '\0' && name.back() == '\0') name.pop_back();
      listener.name = std::move(name);
    } else if (attribute->rta_type == UNIX_DIAG_UID && size >= sizeof(uint32_t)) {
      uint32_t uid = 0;
      std::memcpy(&uid, data, sizeof uid);
      listener.uid = static_cast<uid_t>(uid);
    }
  }
  return listener;
}

}  // namespace

std::optional<std::string> x11_socket_path(const std::string& sockets_root, const std::string& display) {
  // At most nine digits, so the number cannot overflow. ":0.0" is refused for its dot, and ":007"
  // becomes X7.
  if (display.size() < 2 || display.size() > 10 || display.front() != ':') return std::nullopt;
  unsigned long number = 0;
  for (size_t i = 1; i < display.size(); ++i) {
    if (display[i] < '0' || display[i] > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(display[i] - '0');
  }
  return sockets_root + "/X" + std::to_string(number);
}

std::optional<uid_t> x11_socket_file_owner(const std::string& sockets_root, const std::string& display) {
  const auto path = x11_socket_path(sockets_root, display);
  if (!path) return std::nullopt;
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return st.st_uid;
}

std::optional<uid_t> x11_listener_owner(const std::string& sockets_root, const std::string& display) {
  const auto path = x11_socket_path(sockets_root, display);
  if (!path) return std::nullopt;
  // Built from a count and a character because the literal "\0" would convert to an empty string.
  const std::string abstract = std::string(1, '\0') + *path;

  unix_diag_req request{};
  request.sdiag_family = AF_UNIX;
  // The request takes a bit mask of socket states, not a state.
  request.udiag_states = 1U << TCP_LISTEN;
  request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
  // A set, so a server listening on both the path and the abstract name counts as one user.
  std::set<uid_t> owners;
  bool undecided = false;
  const int error = platform::DumpSocketDiagnostics(&request, sizeof request, [&](const void* data, size_t length) {
    const Listener listener = listener_of(data, length);
    if (!listener.name || (*listener.name != *path && *listener.name != abstract)) return;
    // A listener of the display whose user the kernel does not tell
    // decides nothing, and neither do the others.
    if (!listener.uid) undecided = true;
    else owners.insert(*listener.uid);
  });
  if (error != 0 || undecided || owners.size() != 1) return std::nullopt;
  return *owners.begin();
}

std::optional<uid_t> x_server_owner(const std::string& sockets_root, const std::string& display) {
  if (auto owner = x11_socket_file_owner(sockets_root, display)) return owner;
  return x11_listener_owner(sockets_root, display);
}

}  // namespace lumaset
