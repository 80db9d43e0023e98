// The broker's answer to a connection request in words: the CONNACK return
// codes of MQTT 3.1.1, as a person setting up a machine needs to read them.
//
// Thread-safe: pure functions.
#pragma once

#include <string>

namespace agent {

// "not authorised" (5), "bad user name or password" (4), "identifier
// rejected" (2), "server unavailable" (3), "unacceptable protocol version"
// (1); "an unknown reason (code N)" for any other code but 0; "" for 0
// (accepted).
std::string ConnackReason(int rc);

// "the broker refused the login of user thinkpad: not authorised" (user ""
// leaves the user out: "the broker refused the login: ...").
std::string ConnackRefusal(int rc, const std::string& user);

}  // namespace agent
