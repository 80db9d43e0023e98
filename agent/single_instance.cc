#include "agent/single_instance.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "agent/roles.h"
#include "platform/process_list.h"

namespace agent {

long long ParseInstanceCount(const std::string& text) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  if (first >= last) return 0;
  const char* begin = &*first;
  const char* end = begin + (last - first);
  if (*begin == '+') ++begin;
  long long value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return 0;
  return value;
}

InstanceCount CountRunningInstances(const Env& env) {
  const Settings& s = env.settings;
  const std::string& host = env.identity.host;
  InstanceCount result;
  if (UsesShellInstanceCount(host)) {
    using platform::ShellQuote;
    std::string command = ShellQuote(s.PS) + " | " + ShellQuote(s.GREP) + " relaymon | " +
                          ShellQuote(s.GREP) + " -v grep | " + ShellQuote(s.WC) + " -l";
    try {
      result.log_text = env.runner->ShellCapture(command).output;
    } catch (const platform::ProcessError& e) {
      // Without a shell nothing can be counted; the agent starts.
      result.log_text = e.what();
    }
    result.count = ParseInstanceCount(result.log_text);
  } else {
    auto names = platform::ProcessNames(s.PROC_ROOT);
    result.count = std::count(names.begin(), names.end(), std::string("relaymon.exe"));
    result.log_text = std::to_string(result.count);
  }
  result.refused = result.count >= InstanceLimit(host);
  return result;
}

}  // namespace agent
