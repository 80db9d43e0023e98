#include "lumaset/x_server_owner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaset {

namespace {

// A netlink socket that closes itself.
class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// One answer of the dump: the socket's name (without a path's terminating
// NUL) and its user, where the kernel gave them.
struct Listener {
  std::optional<std::string> name;
  std::optional<uid_t> uid;
};

Listener listener_of(const nlmsghdr* header) {
  Listener listener;
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) return listener;
  const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
  int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
  for (auto* attribute = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(attribute, left);
       attribute = RTA_NEXT(attribute, left)) {
    const auto* data = static_cast<const char*>(RTA_DATA(attribute));
    const size_t size = RTA_PAYLOAD(attribute);
    if (attribute->rta_type == UNIX_DIAG_NAME) {
      std::string name(data, size);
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

// Whether a whole message starts at `header` with `left` bytes to go.
bool whole_message(const nlmsghdr* header, size_t left) {
  return left >= sizeof(nlmsghdr) && header->nlmsg_len >= sizeof(nlmsghdr) && header->nlmsg_len <= left;
}

}  // namespace

std::optional<std::string> x11_socket_path(const std::string& sockets_root, const std::string& display) {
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
  const std::string abstract = std::string(1, '\0') + *path;

  NetlinkSocket diag;
  if (diag.fd() < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  query.request.sdiag_family = AF_UNIX;
  query.request.udiag_states = 1U << TCP_LISTEN;
  query.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.fd(), &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::nullopt;

  std::set<uid_t> owners;
  alignas(nlmsghdr) char buffer[32768];
  for (;;) {
    const ssize_t n = ::recv(diag.fd(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    const char* at = buffer;
    size_t left = static_cast<size_t>(n);
    while (whole_message(reinterpret_cast<const nlmsghdr*>(at), left)) {
      const auto* header = reinterpret_cast<const nlmsghdr*>(at);
      const size_t step = std::min<size_t>(NLMSG_ALIGN(header->nlmsg_len), left);
      at += step;
      left -= step;
      if (header->nlmsg_type == NLMSG_DONE) {
        if (owners.size() != 1) return std::nullopt;
        return *owners.begin();
      }
      if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      const Listener listener = listener_of(header);
      if (!listener.name || (*listener.name != *path && *listener.name != abstract)) continue;
      // A listener of the display whose user the kernel does not tell
      // decides nothing, and neither do the others.
      if (!listener.uid) return std::nullopt;
      owners.insert(*listener.uid);
    }
  }
}

std::optional<uid_t> x_server_owner(const std::string& sockets_root, const std::string& display) {
  if (auto owner = x11_socket_file_owner(sockets_root, display)) return owner;
  return x11_listener_owner(sockets_root, display);
}

}  // namespace lumaset
