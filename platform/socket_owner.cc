#include "platform/socket_owner.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/text.h"

namespace platform {

namespace {

constexpr std::array<unsigned char, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool IsMapped(const TcpEndpoint& e) { return std::memcmp(e.address.data(), kMappedPrefix.data(), 12) == 0; }

std::optional<std::uint32_t> Hex(std::string_view text) {
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "0100007F:075B" (IPv4) or 32 hex digits and a port (IPv6): each 32-bit word
// is printed as the number its bytes make in this machine's byte order.
std::optional<TcpEndpoint> ParseEndpoint(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view address = text.substr(0, colon);
  auto port = Hex(text.substr(colon + 1));
  if (!port || *port > 0xffff || (address.size() != 8 && address.size() != 32)) return std::nullopt;
  TcpEndpoint e;
  e.port = *port;
  const size_t words = address.size() / 8;
  unsigned char* out = e.address.data();
  if (words == 1) {
    std::memcpy(out, kMappedPrefix.data(), 12);
    out += 12;
  }
  for (size_t i = 0; i < words; ++i) {
    auto word = Hex(address.substr(i * 8, 8));
    if (!word) return std::nullopt;
    std::memcpy(out + i * 4, &*word, 4);
  }
  return e;
}

}  // namespace

std::string DescribeEndpoint(const TcpEndpoint& e) {
  const unsigned char* a = e.address.data();
  if (IsMapped(e))
    return std::to_string(a[12]) + "." + std::to_string(a[13]) + "." + std::to_string(a[14]) + "." +
           std::to_string(a[15]) + ":" + std::to_string(e.port);
  // Full groups, without shortening: only ever shown in a message.
  static const char* digits = "0123456789abcdef";
  std::string text = "[";
  for (int i = 0; i < 16; i += 2) {
    if (i > 0) text += ':';
    unsigned group = (static_cast<unsigned>(a[i]) << 8) | a[i + 1];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (group >> shift) & 0xf;
      if (digit != 0 || started || shift == 0) {
        text += digits[digit];
        started = true;
      }
    }
  }
  return text + "]:" + std::to_string(e.port);
}

bool IsLoopback(const TcpEndpoint& e) {
  if (IsMapped(e)) return e.address[12] == 127;
  static constexpr std::array<unsigned char, 16> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return e.address == kLoopback6;
}

namespace {

bool IsWildcard(const TcpListener& l) {
  static constexpr std::array<unsigned char, 16> kAny6{};
  if (l.ipv6 && l.bound.address == kAny6) return true;
  return IsMapped(l.bound) && std::memcmp(l.bound.address.data() + 12, "\0\0\0\0", 4) == 0;
}

// The IPv4 wildcard in its mapped form is an address too: only an IPv6
// socket on [::] is the IPv6 wildcard.
bool ServesWildcard(const TcpListener& l, bool ipv4) {
  if (!IsWildcard(l)) return false;
  if (!ipv4) return l.ipv6 && !IsMapped(l.bound);
  return IsMapped(l.bound) || !l.v6only;
}

}  // namespace

std::vector<TcpListener> ListenersServing(const std::vector<TcpListener>& listeners, const TcpEndpoint& local) {
  const bool ipv4 = IsMapped(local);
  std::vector<TcpListener> serving;
  bool unbound_exact = false;
  for (const auto& l : listeners) {
    if (l.bound.port != local.port || IsWildcard(l) || l.bound.address != local.address) continue;
    // An IPv6 socket bound to an IPv6 address serves IPv6 only; one bound
    // to a mapped address serves IPv4: the address compare says both.
    serving.push_back(l);
    unbound_exact = unbound_exact || !l.device;
  }
  if (unbound_exact) return serving;
  for (const auto& l : listeners)
    if (l.bound.port == local.port && ServesWildcard(l, ipv4)) serving.push_back(l);
  return serving;
}

std::vector<TcpListener> ListenersInTable(std::string_view table) {
  std::vector<TcpListener> listeners;
  while (!table.empty()) {
    auto end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
    auto f = BlankSeparatedFields(line);
    if (f.size() < 8 || f[3] != "0A") continue;  // TCP_LISTEN
    auto l = ParseEndpoint(f[1]);
    if (!l) continue;
    TcpListener listener;
    listener.bound = *l;
    listener.ipv6 = f[1].size() > 13;  // 32 hex digits of address
    listener.device = true;
    auto [ptr, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), listener.uid);
    if (ec != std::errc() || ptr != f[7].data() + f[7].size()) continue;
    listeners.push_back(listener);
  }
  return listeners;
}

}  // namespace platform
