#include "agent/topic_syntax.h"

namespace agent {

namespace {

// The level that begins at `pos` and the position after its "/" (npos after
// the last level).
std::string_view NextLevel(std::string_view text, size_t& pos) {
  size_t end = text.find('/', pos);
  std::string_view level = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
  pos = end == std::string_view::npos ? std::string_view::npos : end + 1;
  return level;
}

}  // namespace

bool IsOneTopicLevel(std::string_view value) {
  return value.find_first_of(std::string_view("/+#\0", 4)) == std::string_view::npos;
}

bool TopicMatchesFilter(std::string_view topic, std::string_view filter) {
  if (!topic.empty() && topic[0] == '$' && !filter.empty() && (filter[0] == '+' || filter[0] == '#')) return false;
  size_t t = 0, f = 0;
  while (f != std::string_view::npos) {
    std::string_view want = NextLevel(filter, f);
    if (want == "#") return f == std::string_view::npos;  // "#" stands last, or the filter is invalid
    if (t == std::string_view::npos) return false;         // the topic has fewer levels
    std::string_view have = NextLevel(topic, t);
    if (want != "+" && want != have) return false;
  }
  return t == std::string_view::npos;  // both ended together
}

}  // namespace agent
