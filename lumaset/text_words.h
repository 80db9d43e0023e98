// Words and lines of profile files and of xrandr's output, as views into the
// text they come from (no copies: a listing reads thousands of files).
// White space is what std::isspace calls space in the "C" locale.
//
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace lumaset {

// std::isspace of the "C" locale (lumaset never changes the locale).
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `text` without its leading and trailing white space.
std::string_view TrimSpace(std::string_view text);

// The runs of non-space characters of `text`, in order.
std::vector<std::string_view> SplitWhitespace(std::string_view text);

// Calls `each(line)` for every line of `text` without its "\n", splitting at
// every "\n": a text ending in "\n" has an empty last line, and an empty text
// is one empty line.
template <typename Each>
void ForEachLine(std::string_view text, Each&& each) {
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      each(text.substr(start));
      return;
    }
    each(text.substr(start, nl - start));
    start = nl + 1;
  }
}

}  // namespace lumaset
