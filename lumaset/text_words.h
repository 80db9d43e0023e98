// Words and lines of profile files and of xrandr's output (the line
// splitter itself is platform's, shared with the INI reader), as views into the
// text they come from (no copies: a listing reads thousands of files).
// White space is what std::isspace calls space in the "C" locale.
//
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/line_splitter.h"

namespace lumaset {

// std::isspace of the "C" locale (lumaset never changes the locale).
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `text` without its leading and trailing white space.
std::string_view TrimSpace(std::string_view text);

// The runs of non-space characters of `text`, in order.
std::vector<std::string_view> SplitWhitespace(std::string_view text);

using platform::LineSplitter;

// Calls `each(line)` for every line of `text` without its end (see
// LineSplitter).
template <typename Each>
void ForEachLine(std::string_view text, Each&& each) {
  LineSplitter lines(text);
  do {
    each(lines.Next());
  } while (!lines.done());
}

// The first line of `text`, without its end.
inline std::string_view FirstLine(std::string_view text) { return LineSplitter(text).Next(); }

}  // namespace lumaset
