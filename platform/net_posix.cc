#include "platform/net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

std::string get_ip(const std::string& gateway_address) {
  std::string result = "127.0.0.1";
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return result;
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(1);
  if (inet_pton(AF_INET, gateway_address.c_str(), &dest.sin_addr) == 1 &&
      connect(fd, reinterpret_cast<sockaddr*>(&dest), sizeof dest) == 0) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char text[INET_ADDRSTRLEN];
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
      result = text;
  }
  close(fd);
  return result;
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
