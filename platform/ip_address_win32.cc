#include "platform/ip_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform {

// inet_pton needs no WSAStartup: it only reads text.
bool SystemParsesAddress(bool ipv6, const char* text) {
  unsigned char buf[sizeof(IN6_ADDR)];
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, text, buf) == 1;
}

}  // namespace platform
