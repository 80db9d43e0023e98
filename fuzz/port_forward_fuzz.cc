// The router's port-forward list: reading any text, writing the entries and
// reading the written text again must give the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/port_forward.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto entries = agent::parse_vts_rulelist(text);
  std::string written = agent::format_vts_rulelist(entries);
  auto again = agent::parse_vts_rulelist(written);
  // Fields that hold "<" or ">" cannot survive a write; entries read from a
  // list never do, since those characters split it.
  if (again != entries) std::abort();
  if (agent::format_vts_rulelist(again) != written) std::abort();
  return 0;
}
