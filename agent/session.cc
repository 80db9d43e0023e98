#include "agent/session.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <mosquitto.h>
#include <thread>

#include "agent/on_connect.h"
#include "agent/service_notify.h"
#include "agent/tls.h"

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

}  // namespace

std::string DescribeMosquittoError(int rc, int saved_errno) {
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(saved_errno);
  return mosquitto_strerror(rc);
}

Session::Session(const Env& env, ConnectHandler on_connect, MessageHandler on_message)
    : env_(env), on_connect_(std::move(on_connect)), on_message_(std::move(on_message)) {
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
  const std::string will_topic = CommandTopic(s.TOPIC_ROOT, env_.identity.host) + "/stat";
  rc = mosquitto_will_set(client_, will_topic.c_str(), 3, "off", 0, false);
  if (rc != MOSQ_ERR_SUCCESS) fail("cannot set the last will: " + DescribeMosquittoError(rc, errno));
  try {
    ApplyTls(client_, s);
  } catch (const std::runtime_error& e) {
    fail(e.what());
  }
  mosquitto_connect_callback_set(client_, &Session::OnConnect);
  mosquitto_message_callback_set(client_, &Session::OnMessage);
  mosquitto_reconnect_delay_set(client_, 1, 10, true);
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

}  // namespace

void ConnectClient(struct mosquitto* client, const std::string& host, int port, int keepalive) {
  const std::string where = "Cannot connect to the MQTT broker " + host + ":" + std::to_string(port) + ": ";
  auto why = [](std::string text) {
    if (!t_library_error.empty()) text += " (" + t_library_error + ")";
    return text;
  };
  t_library_error.clear();
  mosquitto_log_callback_set(client, &KeepLibraryError);
  errno = 0;
  int rc = mosquitto_connect(client, host.c_str(), port, keepalive);
  int saved = errno;
  std::string failure;
  if (rc != MOSQ_ERR_SUCCESS) {
    failure = why(DescribeMosquittoError(rc, saved));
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

void Session::Connect() { ConnectClient(client_, env_.settings.MQTT_HOST, env_.settings.MQTT_PORT, kKeepAlive); }

void Session::StartNetworkThread() {
  if (thread_started_) return;
  thread_started_ = true;
  // Publishes from other threads now only queue and wake the network thread.
  mosquitto_threaded_set(client_, true);
  std::thread([client = client_] {
    // The library's loop reconnects by itself after ordinary losses but
    // gives up on a few errors it deems fatal (a failed name lookup, a
    // protocol error); going round again keeps the session alive forever.
    for (;;) {
      mosquitto_loop_forever(client, -1, 1);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }).detach();
}

bool Session::publish(const std::string& topic, const std::string& payload, bool retain) {
  if (payload.size() > static_cast<size_t>(INT_MAX)) return false;
  int rc = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 0, retain);
  return rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN;
}

bool Session::subscribe(const std::string& topic) {
  return mosquitto_subscribe(client_, nullptr, topic.c_str(), 0) == MOSQ_ERR_SUCCESS;
}

void Session::OnConnect(struct mosquitto*, void* self, int rc) {
  auto* s = static_cast<Session*>(self);
  Guarded(s->env_, "on_connect", [&] {
    if (s->on_connect_) s->on_connect_(rc);
  });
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
    if (s->on_message_) s->on_message_(topic, payload);
  });
}

}  // namespace agent
