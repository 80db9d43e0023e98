// The machine's role, chosen by its lower-cased node name: which variant of
// the single-instance guard it uses and whose network interface gives the
// MAC address that the agent announces.
//
// Thread-safe: pure functions.
#pragma once

#include <string>

namespace agent {

// "router" and "nas" count the processes that bear the agent's own name;
// every other role counts processes named "relaymon.exe".
bool CountsOwnName(const std::string& host);

// How many running copies (the starting one included) stop the start-up:
// 2 for the roles that count their own name, 3 for the others.
int InstanceLimit(const std::string& host);

// The network interface whose MAC address the machine announces.
std::string MacInterface(const std::string& host, const std::string& curos);

}  // namespace agent
