// Strict UTF-8 checking of received payloads, and a printable form of bytes
// that may not be UTF-8 for the console.
//
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace commands {

// True when `bytes` is well-formed UTF-8: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no truncated sequence.
bool IsValidUtf8(std::string_view bytes);

// `bytes` unchanged where it is well-formed UTF-8; every byte that is not
// part of a well-formed sequence written as \xNN.
std::string PrintableBytes(std::string_view bytes);

}  // namespace commands
