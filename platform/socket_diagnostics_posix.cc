#include "platform/socket_diagnostics.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#endif

namespace platform {

#ifdef __linux__

namespace {

// Closes a descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

int DumpSocketDiagnostics(const void* request, size_t size,
                          const std::function<void(const void* message, size_t length)>& each) {
  Descriptor fd{socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (fd.fd < 0) return errno;
  constexpr unsigned kSequence = 1;
  std::vector<char> message(NLMSG_LENGTH(size));  // (new's storage is aligned for the header)
  auto* header = reinterpret_cast<nlmsghdr*>(message.data());
  header->nlmsg_len = static_cast<unsigned>(message.size());
  header->nlmsg_type = SOCK_DIAG_BY_FAMILY;
  header->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  header->nlmsg_seq = kSequence;
  std::memcpy(NLMSG_DATA(header), request, size);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd.fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return errno;
  // The kernel makes a dump's parts at most 32 KiB large. (On the heap, for
  // this call only: a thread-local buffer would be part of every thread.)
  std::vector<char> buffer(32768);  // (new's storage is aligned for the header)
  for (;;) {
    ssize_t n = recv(fd.fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EPROTO;
    if (static_cast<size_t>(n) > buffer.size()) return EMSGSIZE;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != kSequence) continue;
      if (h->nlmsg_type == NLMSG_DONE) return 0;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        return h->nlmsg_len >= NLMSG_LENGTH(sizeof *error) && error->error != 0 ? -error->error : EPROTO;
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      each(NLMSG_DATA(h), h->nlmsg_len - NLMSG_HDRLEN);
    }
  }
}

#else

int DumpSocketDiagnostics(const void*, size_t, const std::function<void(const void*, size_t)>&) { return ENOSYS; }

#endif

}  // namespace platform
