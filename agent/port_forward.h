// The router's port-forward list (the nvram variable vts_rulelist): entries
// "<name>src_port>dest_ip>dest_port>prot>" one after another.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <vector>

namespace agent {

struct PortForwardEntry {
  std::string name;
  std::string src_port;
  std::string dest_ip;
  std::string dest_port;
  std::string prot;
  bool operator==(const PortForwardEntry&) const = default;
};

// Splits at "<", each piece at ">"; a piece with at least five fields is an
// entry of its first five, shorter pieces are ignored.
std::vector<PortForwardEntry> parse_vts_rulelist(const std::string& text);

// "<" then the entries joined by "<", each field followed by ">"; an empty
// list gives "<".
std::string format_vts_rulelist(const std::vector<PortForwardEntry>& entries);

}  // namespace agent
