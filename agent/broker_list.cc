/*
 * Turns a comma-separated value into host and port pairs, all or nothing. ParseBrokerList cuts the
 * text and trims the pieces, ReadEntry tells the form of each piece by its brackets and colons,
 * and PortProblem and HostTextProblem check the parts. Problems travel back as text, with "" for
 * success, and the first one ends the parse. BrokerAddressText goes the other way and puts the
 * brackets back.
 */
#include "agent/broker_list.h"

#include <charconv>

#include "platform/ip_address.h"
#include "platform/text.h"

namespace agent {

namespace {

std::string HostProblem(std::string_view host) { return host.empty() ? "the host is empty" : HostTextProblem(host); }

std::string PortProblem(std::string_view text, int& port) {
  // from_chars skips no blanks, takes no "+" and reports a number too large for int in ec. It
  // stops at the first character it cannot use, so "1883x" leaves ptr at the "x" and fails the end
  // test below.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || port < 1 || port > 65535)
    return platform::Quoted(text) + " is not a port number (1 to 65535)";
  return "";
}

// One entry, already trimmed and not empty.
std::string ReadEntry(std::string_view entry, int default_port, BrokerEndpoint& out) {
  // Set first, because the forms without a port return without touching it again.
  out.port = default_port;
  if (entry.front() == '[') {
    auto close = entry.find(']');
    if (close == std::string_view::npos) return platform::Quoted(entry) + " lacks the closing \"]\"";
    // For "[::1]:1883", close is 4, so the address is "::1" and the rest is ":1883".
    std::string_view address = entry.substr(1, close - 1);
    std::string_view rest = entry.substr(close + 1);
    if (address.find(':') == std::string_view::npos || !platform::IsIpAddress(address))
      return platform::Quoted(address) + " is not an IPv6 address";
    out.host = std::string(address);
    if (rest.empty()) return "";
    if (rest.front() != ':') return platform::Quoted(entry) + " holds text after the \"]\"";
    return PortProblem(rest.substr(1), out.port);
  }
  auto colon = entry.find(':');
  if (colon == std::string_view::npos) {
    out.host = std::string(entry);
    return HostProblem(entry);
  }
  if (entry.find(':', colon + 1) != std::string_view::npos) {
    // More than one colon: an IPv6 address alone, or one that needs brackets.
    if (!platform::IsIpAddress(entry))
      return platform::Quoted(entry) + " is not host:port (write an IPv6 address with a port as [address]:port)";
    out.host = std::string(entry);
    return "";
  }
  out.host = std::string(entry.substr(0, colon));
  if (auto p = HostProblem(out.host); !p.empty()) return p;
  // A colon promises a port: "broker:" passes an empty text here and is refused instead of taking
  // the default.
  return PortProblem(entry.substr(colon + 1), out.port);
}

}  // namespace

std::string HostTextProblem(std::string_view host) {
  if (!host.empty() && host[0] == '-') return platform::Quoted(host) + " begins with \"-\"";
  for (char c : host)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
      return platform::Quoted(host) + " holds a blank or a control character";
  return "";
}

BrokerList ParseBrokerList(std::string_view text, int default_port) {
  BrokerList list;
  if (platform::TrimView(text, " \t").empty()) {
    list.problem = "the value is empty";
    return list;
  }
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    auto comma = text.find(',', start);
    // With no further comma the piece runs to the end of the text; "a," therefore gives "a" and an
    // empty second piece, which is reported below.
    pieces.push_back(platform::TrimView(text.substr(start, comma == std::string_view::npos ? comma : comma - start), " \t"));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string where =
        pieces.size() == 1 ? "" : "entry " + std::to_string(i + 1) + " of " + platform::Quoted(text) + ": ";
    if (pieces[i].empty()) {
      list.problem = "entry " + std::to_string(i + 1) + " of " + platform::Quoted(text) + " is empty";
      break;
    }
    BrokerEndpoint broker;
    if (auto p = ReadEntry(pieces[i], default_port, broker); !p.empty()) {
      list.problem = where + p;
      break;
    }
    list.entries.push_back(std::move(broker));
  }
  // Entries read before the bad one go too, so a caller never connects by half a list.
  if (!list.problem.empty()) list.entries.clear();
  return list;
}

std::string BrokerAddressText(const BrokerEndpoint& broker) {
  const bool ipv6 = broker.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + broker.host + "]" : broker.host) + ":" + std::to_string(broker.port);
}

}  // namespace agent
