// Closeness of a text to a pattern holding at most one "*": 1 for an exact
// match or a "*" standing for nothing, less the more the "*" stands for, 0 for
// no match.
//
// Thread-safety: pure function.
#pragma once

#include <string>

namespace lumaset {

// Throws std::runtime_error for a pattern with more than one "*".
double match_asterisk(const std::string& pattern, const std::string& data);

}  // namespace lumaset
