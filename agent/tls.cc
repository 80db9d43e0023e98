#include "agent/tls.h"

#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/socket_wait.h"

namespace agent {

namespace {

// Why the file at `path` cannot serve as a TLS file, or "": it must open and
// read (a folder opens on some systems, but reads nothing), and hold
// something. The client library only says "Invalid function arguments
// provided" for each of these.
std::string UnreadableFileProblem(const std::string& path) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::strerror(errno);
  errno = 0;
  const int first = std::fgetc(f);
  const int error = errno;
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::strerror(error != 0 ? error : EIO);
  return first == EOF ? "the file is empty" : "";
}

void CheckTlsFile(const char* setting, const std::string& path) {
  if (path.empty()) return;
  const std::string problem = UnreadableFileProblem(path);
  if (!problem.empty())
    throw std::runtime_error(std::string("RELAYMON_") + setting + ": cannot read " + path + ": " + problem);
}

}  // namespace

void ApplyTls(struct mosquitto* client, const Settings& s) {
  if (s.MQTT_CAFILE.empty()) return;
  CheckTlsFile("MQTT_CAFILE", s.MQTT_CAFILE);
  CheckTlsFile("MQTT_CERTFILE", s.MQTT_CERTFILE);
  CheckTlsFile("MQTT_KEYFILE", s.MQTT_KEYFILE);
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
