#include "agent/tls.h"

#include <mosquitto.h>
#include <stdexcept>
#include <string>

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

}  // namespace agent
