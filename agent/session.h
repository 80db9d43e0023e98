// The daemon's one broker session: an MQTT 3.1.1 client without a client
// identifier of its own, with user name and password, the last will "off"
// (QoS 0, retained as settings.h's RetainsWill says) on the machine's stat
// topic and a keep-alive of 5 seconds, and TLS when the settings ask for
// it, all taken from the agent's Env. A message whose payload is larger
// than MAX_PAYLOAD is logged in one line and dropped before it is copied or
// handed on. The first connection is
// made synchronously on the main thread; afterwards a network thread of our
// own reads the broker, calls the connect handler after every answered
// connection attempt and the message handler for every message, and
// reconnects after every loss (after 1, 4, 9, then every 10 seconds, each
// with a random stretch: reconnect_delay.h), forever. With several brokers
// in MQTT_HOST (broker_list.h) the first connection goes to the first that
// answers, and each reconnection round tries them all again in order. A
// broker given by name is resolved here (again for every round) and its
// addresses are tried in the resolver's order, each with the broker's
// check, before the next broker: a name such as "localhost" may give ::1,
// where another user may listen, before the 127.0.0.1 the broker serves.
// With TLS the certificate must name the broker's name (tls.h).
// A reconnection whose TCP connect was slow (a link that healed while the
// connect retried) is made again at once, before anything was sent on it:
// the client library would otherwise drop it on its first keep-alive check.
//
// Every connection, the first and each reconnection, is checked before the
// password leaves the agent (broker_trust.h): the client library sends the
// connection request, which carries the password, right after its TCP
// connection and its own reconnect loop has no hook in between. So the
// client is put in its threaded mode, where the connect and reconnect calls
// only queue the request and nothing but the client's loop writes; the
// network thread drives the reconnections itself, and between the TCP
// connection and the first loop it looks up who owns the socket at the
// other end of that very connection. A refused connection is shut down with
// the request unsent and reported on the console and in the log (once while
// the reason stays the same); the first connection's refusal ends start-up.
//
// A broker that answers the connection request with a refusal (a wrong
// password, say) is reported after the connect handler ran for that answer:
// one line on standard error and a WARNING in the log naming the reason in
// words (connack_reason.h), again only when the reason changes; an accepted
// connection resets it. The service manager is told READY=1
// (service_notify.h) at the first accepted connection, not before.
//
// Thread-safe: publish and subscribe may be called from any thread. The
// handlers run on the network thread, one at a time; whatever they throw is
// caught and printed on the Env's console, so nothing escapes into the
// client library.
#pragma once

#include <functional>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/broker_list.h"
#include "agent/env.h"
#include "agent/publisher.h"
#include "agent/reconnect_delay.h"
#include "agent/tls.h"

struct mosquitto;
struct mosquitto_message;

namespace agent {

// The first connection could not be made; what() describes why.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Session : public Publisher {
 public:
  using ConnectHandler = std::function<void(int rc)>;
  // `retained`: the broker's retain flag, set on a message it kept and hands
  // over for a new subscription.
  using MessageHandler =
      std::function<void(const std::string& topic, const std::string& payload, bool retained)>;

  // Creates the client and sets credentials, the last will and the handlers
  // from `env`'s settings and identity. Throws SessionError when the client
  // library refuses them. REQUIRES: `env` outlives the session.
  Session(const Env& env, ConnectHandler on_connect, MessageHandler on_message);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The TCP connection, the broker's check and the MQTT connection request,
  // synchronously; the request is written and the broker's answer read by
  // the network thread. Throws SessionError.
  // REQUIRES: the network thread is not running yet.
  void Connect();

  // Starts the network thread (once); it runs until the process ends.
  void StartNetworkThread();

  // QoS 0. False when the client refuses the publish (a topic holding "+"
  // or "#", say); a publish made while disconnected is lost and gives true.
  bool publish(const std::string& topic, const std::string& payload, bool retain) override;

  // Subscribes with QoS 0; false when the client refuses the request.
  bool subscribe(const std::string& topic) override;

 private:
  static void OnConnect(struct mosquitto*, void* self, int rc);
  static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* msg);
  // The broker refused the connection request with `rc`: said unless it was
  // the refusal said last.
  void ReportRefusal(int rc);
  // The network thread's body: the client's loop and the reconnections.
  [[noreturn]] void RunNetwork();
  // One connection to `address` of `broker`, the TCP connection and the
  // queued connection request; one whose TCP connect took longer than half
  // the keep-alive is made again at once. False when it failed.
  bool ConnectInTime(const BrokerEndpoint& broker, const std::string& address);
  // One reconnection round over the brokers in order; true once one of them
  // took the connection request. `reported`: the refusals already reported.
  bool ReconnectRound(std::vector<std::string>& reported);

  const Env& env_;
  ConnectHandler on_connect_;
  MessageHandler on_message_;
  struct mosquitto* client_ = nullptr;
  BrokerTls tls_;
  const std::vector<BrokerEndpoint> brokers_;
  // The address the client connected to last: the main thread's until the
  // network thread starts, then the network thread's.
  std::string last_address_;
  bool thread_started_ = false;  // main thread only
  ReconnectDelay delay_;         // network thread only
  // The broker's refusal last reported, "" after an accepted connection.
  std::string refusal_reported_;  // network thread only
  bool ready_told_ = false;       // network thread only: READY=1 was sent
  // Moving the client to another broker replaces the wake-up pipe that a
  // publish writes to: the network thread holds this exclusively meanwhile,
  // and a publish that meets it is lost, as any publish while disconnected.
  std::shared_mutex switching_;
};

// Describes a libmosquitto result code (with errno for system errors).
std::string DescribeMosquittoError(int rc, int saved_errno);

// "host:port" of the broker list's entry, with the address connected to
// when the entry is a name: "localhost:1883 (::1)".
std::string BrokerAttemptText(const BrokerEndpoint& broker, const std::string& address);

// The addresses to try for `broker`: an address itself, or those its name
// resolves to, in order; nothing when the name does not resolve.
std::optional<std::vector<std::string>> BrokerAddresses(const BrokerEndpoint& broker);

// Makes the TCP connection to `address` of `broker`, refuses a broker that
// may not have the password (broker_trust.h) and queues the connection
// request (finishing the TLS handshake, against the broker's name, when the
// client uses TLS). The client is left in its threaded mode: what it sends
// is written by its loop only (mosquitto_loop), which the caller runs.
// Throws SessionError "Cannot connect to the MQTT broker HOST:PORT: reason".
void ConnectClient(struct mosquitto* client, const BrokerTls& tls, const BrokerEndpoint& broker,
                   const std::string& address, int keepalive);

// ConnectClient to each address of each broker in order until one takes
// the request; returns that address. Throws SessionError with every
// failure, separated by "; " (a name that does not resolve: "Lookup error.").
std::string ConnectFirstBroker(struct mosquitto* client, const BrokerTls& tls,
                               const std::vector<BrokerEndpoint>& brokers, int keepalive);

}  // namespace agent
