/*
 * Checks how a broker list is parsed, how an endpoint is written as text, and how the settings use
 * the result. ParseBrokerList reports through two fields, and the tables test both together: a
 * good list has entries and an empty problem, a bad one has a problem and no entries. Both tables
 * pass 1883 as the default port.
 */
#include "agent/broker_list.h"

#include <gtest/gtest.h>

#include "agent/settings.h"

namespace {

using agent::BrokerEndpoint;
using agent::ParseBrokerList;
using Entries = std::vector<BrokerEndpoint>;

TEST(BrokerList, ReadsEveryEntryInOrderWithItsPort) {
  struct Case {
    const char* text;
    Entries entries;
  };
  // Covers blanks around entries, both ends of the port range (1 and 65535), and brackets, which
  // are dropped from the stored host.
  const Case cases[] = {
      {"broker.lan", {{"broker.lan", 1883}}},
      {"10.0.0.5:1884", {{"10.0.0.5", 1884}}},
      {"a,b:2000,c", {{"a", 1883}, {"b", 2000}, {"c", 1883}}},
      {" a , b:1 ", {{"a", 1883}, {"b", 1}}},
      {"[::1]:1885", {{"::1", 1885}}},
      {"[fe80::1]", {{"fe80::1", 1883}}},
      {"2001:db8::7", {{"2001:db8::7", 1883}}},  // a bare IPv6 address takes the default port
      {"[2001:db8::7]:65535,127.0.0.1:1", {{"2001:db8::7", 65535}, {"127.0.0.1", 1}}},
  };
  for (const auto& c : cases) {
    // EXPECT failures do not stop the loop, so the trace tells which text a failure belongs to.
    SCOPED_TRACE(c.text);
    auto list = ParseBrokerList(c.text, 1883);
    EXPECT_EQ(list.problem, "");
    EXPECT_EQ(list.entries, c.entries);
  }
}

TEST(BrokerList, UnusableEntryIsNamedAndNothingIsKept) {
  struct Case {
    const char* text;
    std::string problem;
  };
  // The message carries "entry N of" only when the text holds a comma, with N counted from 1. A
  // comma at the end begins one more, empty entry: "a," fails at entry 2.
  const Case cases[] = {
      {"", "the value is empty"},
      {"  ", "the value is empty"},
      {"a,,b", R"(entry 2 of "a,,b" is empty)"},
      {"a,", R"(entry 2 of "a," is empty)"},
      {",a", R"(entry 1 of ",a" is empty)"},
      {"a:0", R"("0" is not a port number (1 to 65535))"},
      {"a,b:65536", R"(entry 2 of "a,b:65536": "65536" is not a port number (1 to 65535))"},
      {"a:", R"("" is not a port number (1 to 65535))"},
      {"a:x1", R"("x1" is not a port number (1 to 65535))"},
      {":1883", "the host is empty"},
      {"-oX", R"("-oX" begins with "-")"},
      {"a b", R"("a b" holds a blank or a control character)"},
      {"[::1", R"("[::1" lacks the closing "]")"},
      {"[::1]x", R"("[::1]x" holds text after the "]")"},
      {"[broker]:1", R"("broker" is not an IPv6 address)"},
      {"[10.0.0.1]:1", R"("10.0.0.1" is not an IPv6 address)"},
      {"[::1]:99999", R"("99999" is not a port number (1 to 65535))"},
      {"fe80::1:1883x", R"("fe80::1:1883x" is not host:port (write an IPv6 address with a port as [address]:port))"},
      {"h:1:2", R"("h:1:2" is not host:port (write an IPv6 address with a port as [address]:port))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto list = ParseBrokerList(c.text, 1883);
    EXPECT_EQ(list.problem, c.problem);
    // One bad entry discards the good ones too: "a,b:65536" does not keep "a".
    EXPECT_TRUE(list.entries.empty());
  }
}

TEST(BrokerList, AddressTextBracketsIpv6) {
  EXPECT_EQ(agent::BrokerAddressText({"broker.lan", 1883}), "broker.lan:1883");
  // Without the brackets the port would read as one more group of the address.
  EXPECT_EQ(agent::BrokerAddressText({"::1", 1884}), "[::1]:1884");
}

// The hosts that follow the broker's address take the first entry's host.
TEST(BrokerList, SettingsFollowTheFirstBroker) {
  // The lambda supplies the two settings by name and reports every other one as unset, so the test
  // does not depend on the values of the machine it runs on.
  auto s = agent::LoadSettings("Linux", [](const std::string& name) -> std::optional<std::string> {
    if (name == "RELAYMON_MQTT_HOST") return "[fd00::5]:1884,10.0.0.9";
    if (name == "RELAYMON_MQTT_PORT") return "2883";
    return std::nullopt;
  }, false);
  // The first entry keeps its own port 1884; the second names none and takes 2883 from
  // RELAYMON_MQTT_PORT.
  EXPECT_EQ(agent::Brokers(s), (Entries{{"fd00::5", 1884}, {"10.0.0.9", 2883}}));
  // The host is taken over without its brackets or port.
  EXPECT_EQ(s.MAIL_NAS_HOST, "fd00::5");
  EXPECT_EQ(s.FORWARD_DEST_ADDRESS, "fd00::5");
}

}  // namespace
