/*
 * Formats one help entry by building the names column once and then walking the help text line by
 * line.
 */
#include "lumaset/option_help.h"

namespace lumaset {

namespace {
constexpr size_t HELP_COLUMN = 24;
}  // namespace

std::string option_help_entry(char short_name, std::string_view long_name, const char* argument,
                              std::string_view help) {
  std::string left;
  if (short_name) left = std::string("-") + short_name + ", ";
  left += "--";
  left += long_name;
  if (argument) left += std::string(" ") + argument;
  // "-h, --help" has 10 characters and gets 14 spaces; names of 24 or more still get one, so they
  // never touch the help.
  left.append(left.size() < HELP_COLUMN ? HELP_COLUMN - left.size() : 1, ' ');
  std::string text;
  for (size_t start = 0;;) {
    const size_t nl = help.find('\n', start);
    text += start == 0 ? left : std::string(HELP_COLUMN, ' ');
    text += help.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    text += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return text;
}

}  // namespace lumaset
