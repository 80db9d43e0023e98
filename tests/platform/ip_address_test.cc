/*
 * Puts a table of texts through the three address checks. Each check accepts whatever the narrower
 * one before it accepts, and the whole text has to match: spaces, a second line or bytes after a
 * null are refused.
 */
#include "platform/ip_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IpAddress, RecognisesAddressesAndPrefixes) {
  struct Case {
    std::string text;
    bool ipv4, address, prefix;
  };
  // Prefix lengths end at 32 for IPv4 and 128 for IPv6. The text with a null is given its length
  // of 12, since otherwise it would stop at the null and become a valid 1.2.3.4.
  const Case cases[] = {
      {"192.168.1.1", true, true, true},
      {"0.0.0.0", true, true, true},
      {"2001:db8::1", false, true, true},
      {"::ffff:192.0.2.1", false, true, true},
      {"203.0.113.0/24", false, false, true},
      {"203.0.113.0/0", false, false, true},
      {"203.0.113.0/32", false, false, true},
      {"203.0.113.0/33", false, false, false},
      {"2001:db8::/128", false, false, true},
      {"2001:db8::/129", false, false, false},
      {"203.0.113.0/", false, false, false},
      {"203.0.113.0/2x", false, false, false},
      {"203.0.113.0/-1", false, false, false},
      {"/24", false, false, false},
      {"256.1.1.1", false, false, false},
      {"1.2.3", false, false, false},
      {"router.lan", false, false, false},
      {"-1.2.3.4", false, false, false},
      {" 1.2.3.4", false, false, false},
      {"1.2.3.4\n5.6.7.8", false, false, false},
      {std::string("1.2.3.4\0junk", 12), false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::IsIpv4Address(c.text), c.ipv4);
    EXPECT_EQ(platform::IsIpAddress(c.text), c.address);
    EXPECT_EQ(platform::IsIpAddressOrPrefix(c.text), c.prefix);
  }
}

}  // namespace
