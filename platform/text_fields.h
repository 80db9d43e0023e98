// Splitting one line of a kernel table (/proc/stat, /proc/net/tcp, ...) into
// its fields.
//
// Thread-safe: pure functions.
#pragma once

#include <string_view>
#include <vector>

namespace platform {

// The words of `line` between runs of blanks and tabs; views into `line`.
std::vector<std::string_view> BlankSeparatedFields(std::string_view line);

}  // namespace platform
