// Small text helpers both programs share: trimming, ASCII case, quoting a
// value for a message, the blank-separated fields of a kernel table line, and joining a folder and a name.
// Case and blanks are ASCII's whatever the locale: node names, option keys
// and program output are compared byte for byte.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Space, tab, line feed, carriage return, form feed and vertical tab.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

// `text` without the characters of `blanks` at either end: a copy, or a view
// into `text`.
std::string Trim(std::string_view text, std::string_view blanks = kAsciiSpace);
std::string_view TrimView(std::string_view text, std::string_view blanks = kAsciiSpace);

// `text` with A-Z (a-z) changed to a-z (A-Z); every other byte unchanged.
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);

// `text` between double quotes, as a message shows a value it refuses.
std::string Quoted(std::string_view text);

// The words of `line` between runs of blanks and tabs; views into `line`.
std::vector<std::string_view> BlankSeparatedFields(std::string_view line);

// A folder and a name joined into one path, as std::filesystem's "/" does on
// POSIX ("a" + "b" is "a/b", "a/" + "b" is "a/b", "" + "b" is "b", an
// absolute name stands alone), without building path objects: a listing
// joins several paths for every stored profile.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace platform
