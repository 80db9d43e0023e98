// The broker list: MQTT_HOST may name several brokers, separated by commas,
// each "host" or "host:port" ("[address]:port" for an IPv6 address, whose
// own colons would read as a port otherwise; a bare IPv6 address takes the
// default port). Blanks around an entry are dropped. The agent and the
// one-shot publisher connect to the first entry that answers, in order.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace agent {

struct BrokerEndpoint {
  std::string host;  // without brackets
  int port = 0;
  bool operator==(const BrokerEndpoint&) const = default;
};

struct BrokerList {
  std::vector<BrokerEndpoint> entries;  // in the order written; empty when `problem` is set
  std::string problem;                  // empty when the whole list can be used
};

// Reads `text`; entries without a port take `default_port`. A problem names
// the entry ("entry 2 of \"a,,b\" is empty"); a list of one entry keeps the
// messages of a single host ("the value is empty").
BrokerList ParseBrokerList(std::string_view text, int default_port);

// Why a non-empty host name or address cannot be handed to the client
// library or to programs: a leading "-" would be read as an option, blanks
// and control characters split or forge it. "" when it can; an empty `host`
// is the caller's to word.
std::string HostTextProblem(std::string_view host);

// "host:port", or "[address]:port" for an IPv6 address.
std::string BrokerAddressText(const BrokerEndpoint& broker);

}  // namespace agent
