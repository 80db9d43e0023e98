#include "agent/session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <optional>
#include <mosquitto.h>
#include <thread>

#include "agent/broker_trust.h"
#include "agent/connack_reason.h"
#include "agent/error_output.h"
#include "agent/service_notify.h"
#include "agent/tls.h"
#include "agent/topics.h"
#include "platform/host_addresses.h"
#include "platform/ip_address.h"
#include "platform/socket_owner.h"

namespace agent {

namespace {

void EnsureLibraryInitialised() {
  static const int once = [] { return mosquitto_lib_init(); }();
  (void)once;
}

// Runs a handler at the library's boundary: nothing may unwind into C code.
// The handler's run is marked for the service watchdog.
template <typename F>
void Guarded(const Env& env, const char* what, F&& f) {
  HandlerRun running(*env.handlers);
  try {
    f();
  } catch (const std::exception& e) {
    env.print(std::string(what) + " failed: " + e.what());
  } catch (...) {
    env.print(std::string(what) + " failed");
  }
}

// The broker connection's keep-alive, in seconds.
constexpr int kKeepAlive = 5;
// A TCP connect that took longer is made again (Session::ReconnectInTime).
constexpr auto kSlowConnect = std::chrono::milliseconds(kKeepAlive * 1000 / 2);

}  // namespace

std::string DescribeMosquittoError(int rc, int saved_errno) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(saved_errno);
  return mosquitto_strerror(rc);
}

Session::Session(const Env& env, ConnectHandler on_connect, MessageHandler on_message)
    : env_(env),
      on_connect_(std::move(on_connect)),
      on_message_(std::move(on_message)),
      brokers_(Brokers(env.settings)),
      delay_(std::chrono::seconds(env.settings.RECONNECT_JITTER)) {
  EnsureLibraryInitialised();
  // No client identifier of our own: the broker assigns one.
  client_ = mosquitto_new(nullptr, true, this);
  if (client_ == nullptr) throw SessionError("cannot create the MQTT client: " + std::string(std::strerror(errno)));
  // A constructor that throws runs no destructor: free the client here.
  auto fail = [this](const std::string& why) {
    mosquitto_destroy(client_);
    client_ = nullptr;
    throw SessionError(why);
  };
  const Settings& s = env_.settings;
  int rc = mosquitto_username_pw_set(client_, s.MQTT_USER.c_str(), s.MQTT_PASSWORD.c_str());
  if (rc != MOSQ_ERR_SUCCESS) fail("cannot set the credentials: " + DescribeMosquittoError(rc, errno));
  const std::string will_topic = StatTopic(s.TOPIC_ROOT, env_.identity.host);
  rc = mosquitto_will_set(client_, will_topic.c_str(), 3, "off", 0, RetainsWill(s));
  if (rc != MOSQ_ERR_SUCCESS) fail("cannot set the last will: " + DescribeMosquittoError(rc, errno));
  try {
    tls_.Apply(client_, s);
  } catch (const std::runtime_error& e) {
    fail(e.what());
  }
  mosquitto_connect_callback_set(client_, &Session::OnConnect);
  mosquitto_message_callback_set(client_, &Session::OnMessage);
}

Session::~Session() {
  // The daemon's session lives as long as the process; a session whose
  // network thread runs is never destroyed.
  if (!thread_started_) mosquitto_destroy(client_);
}

namespace {

// The client library names some failures (a broker certificate for another
// host name, say) only in its log; the connect call keeps its error lines.
thread_local std::string t_library_error;

void KeepLibraryError(struct mosquitto*, void*, int level, const char* text) {
  if (level != MOSQ_LOG_ERR || text == nullptr) return;
  std::string line = text;
  if (line.rfind("Error: ", 0) == 0) line.erase(0, 7);
  if (!t_library_error.empty()) t_library_error += "; ";
  t_library_error += line;
}

// Checks the broker behind the connection the client has just made, before
// the client's loop writes anything to it; a refused connection is shut
// down, so the connection request queued in the client never leaves it.
std::optional<std::string> CheckFreshConnection(struct mosquitto* client) {
  // A TLS connection proves the broker by its certificate.
  if (mosquitto_ssl_get(client) != nullptr) return std::nullopt;
  const int socket = mosquitto_socket(client);
  auto refusal = RefuseBrokerSocket(socket);
  if (refusal) platform::ShutDownSocket(socket);
  return refusal;
}

}  // namespace

std::string BrokerAttemptText(const BrokerEndpoint& broker, const std::string& address) {
  const std::string entry = BrokerAddressText(broker);
  return address == broker.host ? entry : entry + " (" + address + ")";
}

std::optional<std::vector<std::string>> BrokerAddresses(const BrokerEndpoint& broker) {
  if (platform::IsIpAddress(broker.host)) return std::vector<std::string>{broker.host};
  return platform::HostAddresses(broker.host);
}

void ConnectClient(struct mosquitto* client, const BrokerTls& tls, const BrokerEndpoint& broker,
                   const std::string& address, int keepalive) {
  const std::string where = "Cannot connect to the MQTT broker " + BrokerAttemptText(broker, address) + ": ";
  auto why = [](std::string text) {
    std::string details = t_library_error;
    // Why the certificate failed, unless the text says it already.
    const std::string certificate = TakeCertificateFailure();
    if (!certificate.empty() && text.find(certificate) == std::string::npos)
      details += (details.empty() ? "" : "; ") + certificate;
    if (!details.empty()) text += " (" + details + ")";
    return text;
  };
  t_library_error.clear();
  TakeCertificateFailure();
  try {
    tls.Expect(broker.host);
  } catch (const std::runtime_error& e) {
    throw SessionError(where + e.what());
  }
  mosquitto_log_callback_set(client, &KeepLibraryError);
  // From here on the client only queues what it sends, and writes it from
  // its loop: the connection request stays in the client until the broker
  // passed the check.
  mosquitto_threaded_set(client, true);
  errno = 0;
  int rc = mosquitto_connect(client, address.c_str(), broker.port, keepalive);
  int saved = errno;
  std::string failure;
  if (rc != MOSQ_ERR_SUCCESS) {
    failure = why(DescribeMosquittoError(rc, saved));
  } else if (auto refusal = CheckFreshConnection(client)) {
    failure = *refusal;
  } else {
    try {
      CompleteTlsHandshake(client);
    } catch (const std::runtime_error& e) {
      failure = why(e.what());
    }
  }
  mosquitto_log_callback_set(client, nullptr);
  if (!failure.empty()) throw SessionError(where + failure);
}

std::string ConnectFirstBroker(struct mosquitto* client, const BrokerTls& tls,
                               const std::vector<BrokerEndpoint>& brokers, int keepalive) {
  std::string failures;
  auto add = [&](const std::string& failure) {
    if (!failures.empty()) failures += "; ";
    failures += failure;
  };
  for (const auto& broker : brokers) {
    auto addresses = BrokerAddresses(broker);
    if (!addresses) {
      add("Cannot connect to the MQTT broker " + BrokerAddressText(broker) + ": " + mosquitto_strerror(MOSQ_ERR_EAI));
      continue;
    }
    for (const auto& address : *addresses) {
      try {
        ConnectClient(client, tls, broker, address, keepalive);
        return address;
      } catch (const SessionError& e) {
        add(e.what());
      }
    }
  }
  throw SessionError(failures);
}

void Session::Connect() { last_address_ = ConnectFirstBroker(client_, tls_, brokers_, kKeepAlive); }

void Session::StartNetworkThread() {
  if (thread_started_) return;
  thread_started_ = true;
  std::thread([this] { RunNetwork(); }).detach();
}

void Session::RunNetwork() {
  // The refusals reported since the last accepted connection: a broker
  // refused again and again for the same reason is reported once.
  std::vector<std::string> reported;
  for (;;) {
    while (mosquitto_loop(client_, 1000, 1) == MOSQ_ERR_SUCCESS) {
    }
    // Lost, or a fatal error of the library's own: a round over the brokers
    // after each wait, until one answers a connection.
    for (;;) {
      std::this_thread::sleep_for(delay_.Next());
      if (ReconnectRound(reported)) {
        reported.clear();
        break;
      }
    }
  }
}

bool Session::ConnectInTime(const BrokerEndpoint& broker, const std::string& address) {
  auto connect = [&] {
    // The library's own reconnection keeps the client's wake-up pipe, so a
    // publish meanwhile is not in the way; it goes to the last address.
    if (brokers_.size() == 1 && address == last_address_) return mosquitto_reconnect(client_) == MOSQ_ERR_SUCCESS;
    std::unique_lock<std::shared_mutex> lock(switching_);
    // The client takes the address even when the connection fails.
    last_address_ = address;
    return mosquitto_connect(client_, address.c_str(), broker.port, kKeepAlive) == MOSQ_ERR_SUCCESS;
  };
  try {
    tls_.Expect(broker.host);
  } catch (const std::runtime_error&) {
    return false;
  }
  const auto began = std::chrono::steady_clock::now();
  if (!connect()) return false;
  if (std::chrono::steady_clock::now() - began <= kSlowConnect) return true;
  // The client starts its keep-alive clock before its blocking TCP connect,
  // so after a slow connect (SYNs retried until a link healed) its first
  // keep-alive check would close the connection before the broker's answer,
  // and the broker would publish the will "off" right after the link came
  // back. Nothing has been sent yet: connect again over the link that works.
  return connect();
}

bool Session::ReconnectRound(std::vector<std::string>& reported) {
  for (const auto& broker : brokers_) {
    // Resolved again every round: a name's addresses may have changed.
    auto addresses = BrokerAddresses(broker);
    if (!addresses) continue;
    for (const auto& address : *addresses) {
      if (!ConnectInTime(broker, address)) continue;
      auto refusal = CheckFreshConnection(client_);
      if (!refusal) return true;
      const std::string line = "Cannot connect to the MQTT broker " + BrokerAttemptText(broker, address) + ": " +
                               *refusal;
      if (std::find(reported.begin(), reported.end(), line) == reported.end()) {
        env_.print(line);
        env_.writeLog(line, "WARNING");
        reported.push_back(line);
      }
    }
  }
  return false;
}

bool Session::publish(const std::string& topic, const std::string& payload, bool retain) {
  if (payload.size() > static_cast<size_t>(INT_MAX)) return false;
  std::shared_lock<std::shared_mutex> connected(switching_, std::try_to_lock);
  if (!connected.owns_lock()) return true;  // moving to another broker: lost
  int rc = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 0, retain);
  return rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN;
}

bool Session::subscribe(const std::string& topic) {
  std::shared_lock<std::shared_mutex> connected(switching_, std::try_to_lock);
  if (!connected.owns_lock()) return true;  // moving to another broker: the next connection subscribes
  return mosquitto_subscribe(client_, nullptr, topic.c_str(), 0) == MOSQ_ERR_SUCCESS;
}

void Session::OnConnect(struct mosquitto*, void* self, int rc) {
  auto* s = static_cast<Session*>(self);
  if (rc == 0) {
    s->delay_.Reset();
    s->refusal_reported_.clear();
    // Ready once the broker took us in, not on the TCP connection: a broker
    // that refuses the login leaves the service starting (and its start
    // fails, visibly, by its time-out).
    if (!s->ready_told_) {
      NotifyReady(s->env_.notify_socket);
      s->ready_told_ = true;
    }
  }
  Guarded(s->env_, "on_connect", [&] {
    if (s->on_connect_) s->on_connect_(rc);
  });
  if (rc != 0) s->ReportRefusal(rc);
}

void Session::ReportRefusal(int rc) {
  const std::string line = ConnackRefusal(rc, env_.settings.MQTT_USER);
  if (line == refusal_reported_) return;
  refusal_reported_ = line;
  PrintError("relaymon: " + line);
  env_.writeLog(line, "WARNING");
}

void Session::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* msg) {
  auto* s = static_cast<Session*>(self);
  Guarded(s->env_, "on_message", [&] {
    if (msg->payloadlen > 0 && static_cast<size_t>(msg->payloadlen) > s->env_.settings.MAX_PAYLOAD) {
      s->env_.writeLog("Message on " + std::string(msg->topic != nullptr ? msg->topic : "") + " refused: " +
                           std::to_string(msg->payloadlen) + " bytes, more than the limit of " +
                           std::to_string(s->env_.settings.MAX_PAYLOAD),
                       "WARNING");
      return;
    }
    std::string topic = msg->topic != nullptr ? msg->topic : "";
    std::string payload;
    if (msg->payloadlen > 0)
      payload.assign(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
    if (s->on_message_) s->on_message_(topic, payload, msg->retain);
  });
}

}  // namespace agent
