#include "platform/net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "platform/local_address_probe.h"
#include "platform/text.h"

namespace platform {

std::string get_ip(const std::string& gateway_address) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "127.0.0.1";
  std::optional<std::string> address = LocalAddressToward<socklen_t>(fd, gateway_address);
  close(fd);
  return address.value_or("127.0.0.1");
}

std::optional<std::string> LookupMac(const std::string& interface, const std::string& sys_root) {
  // The name must stay a single path component: a slash, "." or ".." would make the path below
  // point outside that interface's folder.
  if (interface.empty() || interface.find('/') != std::string::npos || interface == "." ||
      interface == "..")
    return std::nullopt;
  std::ifstream in(sys_root + "/class/net/" + interface + "/address");
  std::string mac;
  if (!in || !std::getline(in, mac)) return std::nullopt;
  mac.erase(std::remove_if(mac.begin(), mac.end(), [](char c) { return kAsciiSpace.find(c) != kAsciiSpace.npos; }),
            mac.end());
  if (mac.empty()) return std::nullopt;
  return AsciiLower(std::move(mac));
}

}  // namespace platform
