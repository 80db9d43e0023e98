#include "agent/port_forward.h"

namespace agent {

namespace {

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t pos = text.find(sep, start);
    if (pos == std::string::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

}  // namespace

std::vector<PortForwardEntry> parse_vts_rulelist(const std::string& text) {
  std::vector<PortForwardEntry> entries;
  for (const auto& piece : Split(text, '<')) {
    auto f = Split(piece, '>');
    if (f.size() < 5) continue;
    entries.push_back({f[0], f[1], f[2], f[3], f[4]});
  }
  return entries;
}

std::string format_vts_rulelist(const std::vector<PortForwardEntry>& entries) {
  std::string out = "<";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += '<';
    const auto& e = entries[i];
    for (const std::string* f : {&e.name, &e.src_port, &e.dest_ip, &e.dest_port, &e.prot}) {
      out += *f;
      out += '>';
    }
  }
  return out;
}

}  // namespace agent
