// MQTT topic syntax, as far as the agent needs it: whether a value may stand
// as one level of a topic that the agent publishes on, and whether a topic
// matches a subscription filter ("+" one level, "#" the rest, MQTT 3.1.1
// section 4.7).
//
// Thread-safe: pure functions.
#pragma once

#include <string_view>

namespace agent {

// True when `value` adds exactly one level to a topic: it holds no "/"
// (which would add levels), no "+" or "#" (wildcards, refused in a topic
// that is published) and no NUL (which cannot reach the broker unchanged).
// An empty value is one (empty) level.
bool IsOneTopicLevel(std::string_view value);

// The reason `value` is not one topic level, for a log line.
inline constexpr std::string_view kNotOneTopicLevel = "holds \"/\", \"+\", \"#\" or NUL";

// True when a message published on `topic` is delivered to a subscription
// with `filter`: levels are compared one by one, "+" takes any one level
// (an empty one too), a final "#" takes the parent level and everything
// below it. A topic beginning with "$" is not matched by a filter whose
// first level is a wildcard.
bool TopicMatchesFilter(std::string_view topic, std::string_view filter);

}  // namespace agent
