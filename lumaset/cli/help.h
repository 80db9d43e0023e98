// lumaset's help text: the usage line, the option lines made from the option
// table, fixed notes, and the table of virtual profiles, with long
// descriptions cut once at 60 characters.
//
// Thread-safety: pure functions apart from writing to the given stream.
#pragma once

#include <iostream>
#include <string>

namespace lumaset {

// The whole help text, ending with a newline.
std::string help_text();

// Prints the help on `out`; returns the exit status 0.
int exit_help(std::ostream& out = std::cout);

}  // namespace lumaset
