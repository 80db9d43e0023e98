// The one-shot publisher ("relaymon -p -t TOPIC -m MESSAGE"): a client of
// its own with the identifier MQTT_CLIENT_ID and the agent's credentials,
// no last will and the library's default keep-alive. The message follows
// right behind the connection request; before returning, the client's loop
// runs until the message has been written to the broker and the broker's
// answer read (or a short bound passes), so the process can end without a
// disconnect request and without losing the message.
//
// Not thread-safe: used once, on the main thread, before anything else of
// the daemon exists.
#pragma once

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

// Publishes the message on the topic (QoS 0, not retained), prints
// "Send `MESSAGE` to topic `TOPIC`" or "Failed to send message to topic
// TOPIC", and waits until the message has been handed to the broker.
void publish(struct mosquitto* client, const std::string& topic, const std::string& message, Console& console);

// The whole one-shot mode; returns the exit status (1 when the client cannot
// connect, with the description on stderr; 0 otherwise).
int RunOneShotPublish(const Env& env, const std::string& topic, const std::string& message);

}  // namespace agent
