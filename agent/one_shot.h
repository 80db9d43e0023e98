// The one-shot publisher ("relaymon -p -t TOPIC -m MESSAGE"): a client of
// its own with the identifier MQTT_CLIENT_ID and the agent's credentials,
// no last will and the library's default keep-alive. The message is handed
// to the client once the broker has accepted the connection request; a
// broker that refuses it (a wrong password, say) ends the mode with its
// reason on standard error and status 1, nothing sent and nothing claimed.
// Before returning, the client's loop runs until the message has been
// written to the broker (or a short bound passes), so the process can end
// without a disconnect request and without losing the message.
//
// Not thread-safe: used once, on the main thread, before anything else of
// the daemon exists.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

#include "agent/env.h"

struct mosquitto;

namespace agent {

class OneShotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates the client, sets the credentials and connects (TCP connection and
// MQTT connection request) to the first broker of MQTT_HOST that answers.
// Throws OneShotError, naming every broker's failure, when none does.
struct mosquitto* connect_mqtt(const Settings& s);

// Runs the client's loop until the broker has answered the connection
// request; returns its result code (0: accepted). Throws OneShotError when
// no answer comes within `timeout` or the connection ends without one.
int AwaitBrokerAnswer(struct mosquitto* client, std::chrono::milliseconds timeout);

// Publishes the message on the topic (QoS 0, not retained), prints
// "Send `MESSAGE` to topic `TOPIC`" or "Failed to send message to topic
// TOPIC", and waits until the message has been handed to the broker.
void publish(struct mosquitto* client, const std::string& topic, const std::string& message, Console& console);

// The whole one-shot mode; returns the exit status (1 when the client cannot
// connect or the broker refuses or does not answer the connection request,
// with the description on stderr; 0 otherwise).
int RunOneShotPublish(const Env& env, const std::string& topic, const std::string& message);

}  // namespace agent
