// TLS to the broker for both the daemon's session and the one-shot client:
// off unless MQTT_CAFILE is set; then the broker's certificate must chain to
// that CA and name the broker as the broker list gives it. A client
// certificate and key are used when both are set.
//
// The agent connects to one address of a broker's name at a time
// (session.h), while the certificate must name the broker's name, not the
// address: so the client gets a TLS context of ours, whose verification
// parameters carry the name (OpenSSL checks it while it verifies the chain,
// during the handshake), and the name is sent as the server name (SNI) when
// each handshake starts. A broker given as an address is checked as that
// address.
//
// Thread-safe: one BrokerTls belongs to one client; Expect is called by
// whichever thread connects that client, before it connects.
#pragma once

#include <string>

#include "agent/settings.h"

struct mosquitto;
struct ssl_ctx_st;

namespace agent {

class BrokerTls {
 public:
  BrokerTls() = default;
  ~BrokerTls();
  BrokerTls(const BrokerTls&) = delete;
  BrokerTls& operator=(const BrokerTls&) = delete;

  // Sets `client` up for TLS when `s` asks for it; otherwise does nothing.
  // REQUIRES: `client` is not connected yet; called once.
  // Throws std::runtime_error with a readable text when the files are unusable:
  // one that cannot be read (or is empty) is named first, with its setting
  // and the system's reason, e.g.
  //   RELAYMON_MQTT_CAFILE: cannot read /etc/relaymon/ca.crt: No such file or directory
  void Apply(struct mosquitto* client, const Settings& s);

  // The broker the client's next connections must prove to be: its
  // certificate must name `host` (a host name or an address), whichever of
  // its addresses the connection goes to. No-op without TLS.
  // Throws std::runtime_error when `host` cannot be checked that way.
  void Expect(const std::string& host) const;

 private:
  ssl_ctx_st* context_ = nullptr;
};

// Why the last certificate verification on this thread failed ("host name
// verification failed" for a certificate of another name), then forgotten;
// "" when none failed since the last call.
std::string TakeCertificateFailure();

// The client library may return from its connect call while the TLS
// handshake is still under way, and would only find a refused certificate
// later, on its network thread. This finishes the handshake at once, so a
// broker whose certificate does not verify refuses the first connection.
// No-op for a client without TLS.
// REQUIRES: `client` has just connected and its network loop is not running.
// Throws std::runtime_error naming the verification failure.
void CompleteTlsHandshake(struct mosquitto* client, int timeout_ms = 10000);

}  // namespace agent
