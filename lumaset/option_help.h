// One option's entry in a program's --help text, as lumaset and
// lumaset-watch print them: the option's names and argument padded to the
// help column, then its help, whose further lines ("\n" in the text) are
// indented to that column.
//
// Thread-safe: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace lumaset {

// `short_name` 0 for none; `argument` nullptr for a flag. Ends with "\n".
std::string option_help_entry(char short_name, std::string_view long_name, const char* argument,
                              std::string_view help);

}  // namespace lumaset
