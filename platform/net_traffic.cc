/*
 * Reads interface counters and the default route from the proc text tables, and turns two counter
 * readings into a rate. Lines that do not parse, headings among them, are skipped, and a file that
 * cannot be opened gives an empty result.
 */
#include "platform/net_traffic.h"

#include <charconv>
#include <cmath>
#include <fstream>

#include "platform/text.h"

namespace platform {

namespace {

std::optional<unsigned long long> Number(std::string_view text, int base = 10) {
  unsigned long long v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // The whole field must be a number that fits; trailing characters or overflow give nothing.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::vector<std::pair<std::string, InterfaceBytes>> ReadInterfaceBytes(const std::string& proc_root) {
  std::vector<std::pair<std::string, InterfaceBytes>> out;
  std::ifstream in(proc_root + "/net/dev");
  for (std::string line; std::getline(in, line);) {
    // "  eth0: rx-bytes packets errs drop fifo frame compressed multicast tx-bytes ..."
    // (older kernels write no blank after the colon).
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;  // the two heading lines
    // Cutting at the colon instead of at blanks also handles "eth0:123", where name and first
    // counter touch.
    const std::string name = Trim(std::string_view(line).substr(0, colon));
    auto f = BlankSeparatedFields(std::string_view(line).substr(colon + 1));
    if (name.empty() || f.size() < 9) continue;
    auto rx = Number(f[0]), tx = Number(f[8]);
    if (!rx || !tx) continue;
    out.emplace_back(name, InterfaceBytes{*rx, *tx});
  }
  return out;
}

std::optional<std::string> DefaultRouteInterface(const std::string& proc_root) {
  constexpr unsigned long long kRouteUp = 0x1;
  std::ifstream in(proc_root + "/net/route");
  std::optional<std::string> best;
  unsigned long long best_metric = 0;
  // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
  for (std::string line; std::getline(in, line);) {
    auto f = BlankSeparatedFields(line);
    if (f.size() < 8) continue;
    auto destination = Number(f[1], 16), flags = Number(f[3], 16), metric = Number(f[6]), mask = Number(f[7], 16);
    if (!destination || !flags || !metric || !mask) continue;  // the heading line
    // Destination and mask must both be zero; a zero destination with another mask is not a
    // default route.
    if (*destination != 0 || *mask != 0 || (*flags & kRouteUp) == 0) continue;
    // The strict comparison keeps the earlier route when metrics are equal.
    if (!best || *metric < best_metric) {
      best = std::string(f[0]);
      best_metric = *metric;
    }
  }
  return best;
}

std::optional<long long> BytesPerSecond(unsigned long long before, unsigned long long now, double seconds) {
  // Written as a negation so that NaN is refused too.
  if (!(seconds > 0)) return std::nullopt;
  constexpr unsigned long long kWrap32 = 1ull << 32;
  unsigned long long bytes = 0;
  // With before = 4294967290 and now = 10, the wrapped count is 6 + 10 = 16 bytes, or 8 per second
  // over 2 seconds.
  if (now >= before) bytes = now - before;
  else if (before < kWrap32 && now < kWrap32) bytes = kWrap32 - before + now;
  else return std::nullopt;
  return std::llround(static_cast<double>(bytes) / seconds);
}

}  // namespace platform
