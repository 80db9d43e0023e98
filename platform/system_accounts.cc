/*
 * Finds the id at which ordinary users begin by scanning login.defs text line by line. FirstUserId
 * reads the whole file and hands its text to ParseFirstUserId, which starts from the default and
 * replaces it with each usable setting it meets.
 */
#include "platform/system_accounts.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace platform {

unsigned ParseFirstUserId(std::string_view text) {
  unsigned first = kDefaultFirstUserId;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    constexpr std::string_view kKey = "UID_MIN";
    // The key must start the trimmed line and a blank must follow it, so "#UID_MIN 5", "UID_MINX
    // 5" and a bare "UID_MIN" are skipped.
    if (line.substr(0, kKey.size()) != kKey || line.size() == kKey.size() || !is_space(line[kKey.size()])) continue;
    std::string_view value = line.substr(kKey.size());
    while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
    // The number must fill the whole value: "1000x", "-1" and a number too large for unsigned
    // leave the earlier result in place.
    unsigned parsed = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The last valid setting wins, as for the tools that read the file; 0
    // would make every account a system one.
    if (ec == std::errc() && ptr == value.data() + value.size() && parsed > 0) first = parsed;
  }
  return first;
}

unsigned FirstUserId(const std::string& path) {
  std::ifstream in(path);
  if (!in) return kDefaultFirstUserId;
  std::ostringstream text;
  text << in.rdbuf();
  return ParseFirstUserId(text.str());
}

}  // namespace platform
