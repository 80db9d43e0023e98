// The command lines of both programs through their option parsers: the input
// is cut at NUL bytes into argument words (the first is the program name).
// Each parser resets getopt's process-wide state itself (optind = 0); the
// harness checks that a second parse of the same words gives the same result,
// which fails if any state leaks from one run into the next.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/options.h"
#include "lumaset/cli/options.h"

namespace {

std::vector<std::string> Words(const uint8_t* data, size_t size) {
  std::vector<std::string> words;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (words.size() < 64) {
    size_t nul = text.find('\0', start);
    words.push_back(text.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  return words;
}

bool Same(const agent::AgentOptions& a, const agent::AgentOptions& b) {
  return a.error == b.error && a.publish == b.publish && a.set_variable == b.set_variable &&
         a.topic == b.topic && a.message == b.message && a.variable == b.variable;
}

agent::AgentOptions ParseAgent(const std::vector<std::string>& words) {
  // getopt may permute or keep pointers into argv: give it its own copies.
  std::vector<std::string> storage = words;
  std::vector<char*> argv;
  for (auto& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  return agent::ParseOptions(static_cast<int>(storage.size()), argv.data());
}

struct LumasetResult {
  bool failed = false;
  std::string error;
  lumaset::CommandLine line;
  bool operator==(const LumasetResult& o) const {
    return failed == o.failed && error == o.error && line == o.line;
  }
};

LumasetResult ParseLumaset(const std::vector<std::string>& words) {
  LumasetResult r;
  try {
    r.line = lumaset::parse_command_line(words);
  } catch (const lumaset::OptionError& e) {
    r.failed = true;
    r.error = e.what();
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> words = Words(data, size);
  const agent::AgentOptions a1 = ParseAgent(words);
  const LumasetResult l1 = ParseLumaset(words);
  const agent::AgentOptions a2 = ParseAgent(words);
  const LumasetResult l2 = ParseLumaset(words);
  if (!Same(a1, a2) || !(l1 == l2)) std::abort();
  return 0;
}
