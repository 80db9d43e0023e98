#include "agent/one_shot.h"

#include <chrono>
#include <climits>
#include <cerrno>
#include <mosquitto.h>

#include "agent/connack_reason.h"
#include "agent/error_output.h"
#include "agent/session.h"
#include "agent/tls.h"

namespace agent {

namespace {

struct Progress {
  bool written = false;   // the PUBLISH packet went out
  bool answered = false;  // the broker's CONNACK was read
  int result = -1;        // its result code
};

void OnPublish(struct mosquitto*, void* data, int) { static_cast<Progress*>(data)->written = true; }
void OnConnect(struct mosquitto*, void* data, int rc) {
  auto* progress = static_cast<Progress*>(data);
  progress->answered = true;
  progress->result = rc;
}

// How long the broker has to answer the connection request.
constexpr std::chrono::seconds kAnswerWait{10};

Progress g_progress;
// Lives as long as the process, never destroyed: no TLS context is freed
// after OpenSSL's own clean-up at exit.
BrokerTls* const g_tls = new BrokerTls;

}  // namespace

struct mosquitto* connect_mqtt(const Settings& s) {
  mosquitto_lib_init();
  struct mosquitto* client = mosquitto_new(s.MQTT_CLIENT_ID.c_str(), true, &g_progress);
  if (client == nullptr) throw OneShotError("cannot create the MQTT client");
  mosquitto_username_pw_set(client, s.MQTT_USER.c_str(), s.MQTT_PASSWORD.c_str());
  try {
    g_tls->Apply(client, s);
  } catch (const std::runtime_error& e) {
    mosquitto_destroy(client);
    throw OneShotError(e.what());
  }
  mosquitto_publish_callback_set(client, &OnPublish);
  mosquitto_connect_callback_set(client, &OnConnect);
  try {
    ConnectFirstBroker(client, *g_tls, Brokers(s), 60);
  } catch (const SessionError& e) {
    mosquitto_destroy(client);
    throw OneShotError(e.what());
  }
  return client;
}

int AwaitBrokerAnswer(struct mosquitto* client, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!g_progress.answered) {
    if (std::chrono::steady_clock::now() >= deadline)
      throw OneShotError("no answer from the MQTT broker to the connection request within " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s");
    errno = 0;
    const int rc = mosquitto_loop(client, 100, 1);
    const int saved = errno;
    // A refusal ends the loop with an error, after its answer was read.
    if (rc != MOSQ_ERR_SUCCESS && !g_progress.answered)
      throw OneShotError("the MQTT broker closed the connection without answering the connection request (" +
                         DescribeMosquittoError(rc, saved) + ")");
  }
  return g_progress.result;
}

void publish(struct mosquitto* client, const std::string& topic, const std::string& message, Console& console) {
  int rc = message.size() > static_cast<size_t>(INT_MAX)
               ? MOSQ_ERR_PAYLOAD_SIZE
               : mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(message.size()),
                                   message.data(), 0, false);
  if (rc != MOSQ_ERR_SUCCESS) {
    console.print("Failed to send message to topic " + topic);
    return;
  }
  console.print("Send `" + message + "` to topic `" + topic + "`");
  // Reading the broker's answer as well means nothing unread is left in our
  // socket when the process ends, so the connection closes cleanly behind
  // the message instead of being reset.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!(g_progress.written && g_progress.answered) && std::chrono::steady_clock::now() < deadline) {
    if (mosquitto_loop(client, 100, 1) != MOSQ_ERR_SUCCESS) break;
  }
}

int RunOneShotPublish(const Env& env, const std::string& topic, const std::string& message) {
  struct mosquitto* client = nullptr;
  try {
    client = connect_mqtt(env.settings);
  } catch (const OneShotError& e) {
    PrintError(e.what());
    return 1;
  }
  // Nothing is sent, nor said to be, before the broker took the login.
  std::string refusal;
  try {
    const int answer = AwaitBrokerAnswer(client, kAnswerWait);
    if (answer != 0) refusal = "relaymon: " + ConnackRefusal(answer, env.settings.MQTT_USER);
  } catch (const OneShotError& e) {
    refusal = std::string("relaymon: ") + e.what();
  }
  if (!refusal.empty()) {
    PrintError(refusal);
    mosquitto_destroy(client);
    return 1;
  }
  publish(client, topic, message, *env.console);
  mosquitto_destroy(client);
  return 0;
}

}  // namespace agent
