#include "platform/net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/local_address_probe.h"

namespace platform {

std::string get_ip(const std::string& gateway_address) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "127.0.0.1";
  std::optional<std::string> address = LocalAddressToward<socklen_t>(fd, gateway_address);
  close(fd);
  return address.value_or("127.0.0.1");
}

std::optional<std::string> LookupMac(const std::string& interface, const std::string& sys_root) {
  if (interface.empty() || interface.find('/') != std::string::npos || interface == "." ||
      interface == "..")
    return std::nullopt;
  std::ifstream in(sys_root + "/class/net/" + interface + "/address");
  std::string mac;
  if (!in || !std::getline(in, mac)) return std::nullopt;
  mac.erase(std::remove_if(mac.begin(), mac.end(), [](unsigned char c) { return std::isspace(c); }), mac.end());
  if (mac.empty()) return std::nullopt;
  std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char c) { return std::tolower(c); });
  return mac;
}

}  // namespace platform
