/*
 * Lets inet_pton judge the text; the buffer, sized for IPv6, also holds IPv4.
 */
#include "platform/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace platform {

bool SystemParsesAddress(bool ipv6, const char* text) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(ipv6 ? AF_INET6 : AF_INET, text, buf) == 1;
}

}  // namespace platform
