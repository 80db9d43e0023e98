// The Windows command line of an argument vector. A Windows program gets
// one command line, not a vector; the C runtime (and CommandLineToArgvW)
// splits it again by fixed rules: blanks and tabs separate arguments outside
// double quotes, a double quote preceded by 2n backslashes opens or closes a
// quoted part (n backslashes remain), one preceded by 2n+1 backslashes is a
// literal quote (n backslashes remain), other backslashes are literal.
// QuoteWindowsArgument writes one value so that this split gives it back
// unchanged as exactly one argument, whatever it holds.
//
// The program name, the first word, is read by simpler rules (a quoted
// part ends at the next quote, backslashes are literal) and a file name
// cannot hold a double quote, so it is only enclosed in quotes when needed.
//
// These rules are those of programs; cmd.exe reads a line its own way
// (ProcessRunner keeps argument vectors away from it).
//
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <string>

#include "platform/command_runner.h"

namespace platform {

// One argument, quoted when it is empty or holds a blank, tab, line feed,
// vertical tab or double quote.
std::string QuoteWindowsArgument(const std::string& value);

// The whole command line of `argv` (program name first); nothing when the
// program name is empty or holds a double quote.
std::optional<std::string> WindowsCommandLine(const Argv& argv);

}  // namespace platform
