#include "agent/tls.h"

#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/ip_address.h"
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

thread_local std::string t_certificate_failure;

// Keeps why a certificate did not verify, for the connect call's message.
int NoteVerification(int ok, X509_STORE_CTX* store) {
  if (ok == 1) return 1;
  const int error = X509_STORE_CTX_get_error(store);
  t_certificate_failure = error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH
                              ? "host name verification failed"
                              : X509_verify_cert_error_string(error);
  return 0;
}

// The name the verification expects is the server name the handshake
// sends; an address is not sent (the library sends the address it connects
// to, as it always did).
void SendServerName(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
  SSL* s = const_cast<SSL*>(ssl);
  const char* name = X509_VERIFY_PARAM_get0_host(SSL_get0_param(s), 0);
  if (name != nullptr) SSL_set_tlsext_host_name(s, name);
}

// A key file with a passphrase is refused: no prompt on a terminal.
int NoPassphrase(char*, int, int, void*) { return 0; }

std::string OpenSslReason() {
  const unsigned long error = ERR_get_error();
  const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
  ERR_clear_error();
  return reason != nullptr ? std::string(" (") + reason + ")" : "";
}

}  // namespace

BrokerTls::~BrokerTls() { SSL_CTX_free(context_); }

void BrokerTls::Apply(struct mosquitto* client, const Settings& s) {
  if (s.MQTT_CAFILE.empty()) return;
  CheckTlsFile("MQTT_CAFILE", s.MQTT_CAFILE);
  CheckTlsFile("MQTT_CERTFILE", s.MQTT_CERTFILE);
  CheckTlsFile("MQTT_KEYFILE", s.MQTT_KEYFILE);
  ERR_clear_error();
  auto fail = [](const std::string& what) { throw std::runtime_error("TLS set-up failed: " + what + OpenSslReason()); };
  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) fail("cannot make a TLS context");
  // The client library's own defaults: TLS 1.2 or later, no compression,
  // buffers given back while idle.
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  SSL_CTX_set_options(context_, SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_mode(context_, SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_default_passwd_cb(context_, &NoPassphrase);
  if (SSL_CTX_load_verify_locations(context_, s.MQTT_CAFILE.c_str(), nullptr) != 1)
    fail("cannot use the CA file " + s.MQTT_CAFILE);
  // Verify the broker's certificate and, by the parameters Expect sets, its name.
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, &NoteVerification);
  X509_VERIFY_PARAM_set_hostflags(SSL_CTX_get0_param(context_), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (!s.MQTT_CERTFILE.empty() && !s.MQTT_KEYFILE.empty()) {
    if (SSL_CTX_use_certificate_chain_file(context_, s.MQTT_CERTFILE.c_str()) != 1)
      fail("cannot use the client certificate " + s.MQTT_CERTFILE);
    if (SSL_CTX_use_PrivateKey_file(context_, s.MQTT_KEYFILE.c_str(), SSL_FILETYPE_PEM) != 1)
      fail("cannot use the client key " + s.MQTT_KEYFILE);
    if (SSL_CTX_check_private_key(context_) != 1) fail("the client certificate and key do not match");
  }
  SSL_CTX_set_info_callback(context_, &SendServerName);
  // The library takes a reference of its own and, without its defaults,
  // uses the context as it is.
  int rc = mosquitto_void_option(client, MOSQ_OPT_SSL_CTX, context_);
  if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_int_option(client, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
  if (rc != MOSQ_ERR_SUCCESS) throw std::runtime_error(std::string("TLS set-up failed: ") + mosquitto_strerror(rc));
}

void BrokerTls::Expect(const std::string& host) const {
  if (context_ == nullptr) return;
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context_);
  // Without a name or address to check, any certificate of the CA would do:
  // one that cannot be set fails the connection.
  bool set = false;
  if (platform::IsIpAddress(host))
    set = X509_VERIFY_PARAM_set1_host(param, nullptr, 0) == 1 &&
          X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  else
    set = X509_VERIFY_PARAM_set1_ip(param, nullptr, 0) == 1 &&
          X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
  if (!set) throw std::runtime_error("TLS set-up failed: cannot check a certificate against " + host);
}

std::string TakeCertificateFailure() { return std::exchange(t_certificate_failure, std::string()); }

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
