#include "agent/tls.h"

#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdexcept>
#include <string>

#include "platform/socket_wait.h"

namespace agent {

void ApplyTls(struct mosquitto* client, const Settings& s) {
  if (s.MQTT_CAFILE.empty()) return;
  bool with_cert = !s.MQTT_CERTFILE.empty() && !s.MQTT_KEYFILE.empty();
  int rc = mosquitto_tls_set(client, s.MQTT_CAFILE.c_str(), nullptr,
                             with_cert ? s.MQTT_CERTFILE.c_str() : nullptr,
                             with_cert ? s.MQTT_KEYFILE.c_str() : nullptr, nullptr);
  if (rc != MOSQ_ERR_SUCCESS)
    throw std::runtime_error(std::string("TLS set-up failed: ") + mosquitto_strerror(rc));
  // Verify the broker's certificate and host name.
  rc = mosquitto_tls_opts_set(client, 1, nullptr, nullptr);
  if (rc != MOSQ_ERR_SUCCESS)
    throw std::runtime_error(std::string("TLS set-up failed: ") + mosquitto_strerror(rc));
  mosquitto_tls_insecure_set(client, false);
}

void CompleteTlsHandshake(struct mosquitto* client, int timeout_ms) {
  auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(client));
  if (ssl == nullptr) return;
  int fd = mosquitto_socket(client);
  for (int waited = 0; !SSL_is_init_finished(ssl);) {
    ERR_clear_error();
    int r = SSL_do_handshake(ssl);
    if (r == 1) break;
    int err = SSL_get_error(ssl, r);
    if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) && waited < timeout_ms) {
      platform::WaitForSocket(fd, err == SSL_ERROR_WANT_READ ? platform::SocketWait::kReadable
                                                             : platform::SocketWait::kWritable,
                              100);
      waited += 100;
      continue;
    }
    long verify = SSL_get_verify_result(ssl);
    const char* why = verify != X509_V_OK ? X509_verify_cert_error_string(verify)
                      : ERR_peek_error() != 0 ? ERR_reason_error_string(ERR_peek_error())
                      : waited >= timeout_ms ? "no answer from the broker"
                                              : "the broker closed the connection";
    throw std::runtime_error(std::string("TLS handshake failed: ") + (why ? why : "unknown error"));
  }
}

}  // namespace agent
