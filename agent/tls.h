// TLS to the broker for both the daemon's session and the one-shot client:
// off unless MQTT_CAFILE is set; then the broker's certificate must chain to
// that CA and match the broker's host name. A client certificate and key are
// used when both are set.
//
// Thread-safe: configures one client before it connects.
#pragma once

#include "agent/settings.h"

struct mosquitto;

namespace agent {

// REQUIRES: `client` is not connected yet.
// Throws std::runtime_error with a readable text when the files are unusable:
// one that cannot be read (or is empty) is named first, with its setting and
// the system's reason, e.g.
//   RELAYMON_MQTT_CAFILE: cannot read /etc/relaymon/ca.crt: No such file or directory
void ApplyTls(struct mosquitto* client, const Settings& s);

// The client library may return from its connect call while the TLS
// handshake is still under way, and would only find a refused certificate
// later, on its network thread. This finishes the handshake at once, so a
// broker whose certificate does not verify refuses the first connection.
// No-op for a client without TLS.
// REQUIRES: `client` has just connected and its network loop is not running.
// Throws std::runtime_error naming the verification failure.
void CompleteTlsHandshake(struct mosquitto* client, int timeout_ms = 10000);

}  // namespace agent
