// UTF-8 <-> UTF-16 at the Windows API boundary: every text the programs
// keep is UTF-8; the wide ("W") Windows functions take and give UTF-16.
//
// Ill-formed input is not refused: an invalid UTF-8 byte becomes U+FFFD in
// the wide text, an unpaired surrogate becomes U+FFFD in the UTF-8 text.
//
// Thread-safe: pure functions. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace platform
