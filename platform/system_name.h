// Who this machine is: its network node name (host name) and the name of its
// operating system as the system reports it ("Linux"; "Windows" on Windows).
//
// Thread-safe.
#pragma once

#include <string>

namespace platform {

// The node name, as it is (not lower-cased); empty when it cannot be read.
std::string NodeName();

// The operating system's name; empty when it cannot be read.
std::string OperatingSystemName();

}  // namespace platform
