#include "agent/verify.h"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <mosquitto.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include "agent/broker_list.h"
#include "agent/connack_reason.h"
#include "agent/discovery_config.h"
#include "agent/discovery_entities.h"
#include "agent/session.h"
#include "agent/tls.h"
#include "agent/topics.h"
#include "platform/socket_wait.h"

namespace agent {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAlive = 60;  // no step lasts that long: the client sends no ping
constexpr const char* kProbePayload = "relaymon --verify probe";
constexpr int kNotAuthorised = 0x87;  // the MQTT 5 reason code

// One client of the check and what the broker answered it.
struct Probe {
  BrokerTls tls;  // (the client library holds a reference of its own to its context)
  struct mosquitto* client = nullptr;
  bool answered = false;  // CONNACK
  int connack = -1;
  bool acknowledged = false;  // PUBACK, or a PUBREC that refused
  int publish_reason = -1;
  bool subscribed = false;
  int granted = -1;
  std::vector<std::string> received;  // topics of the messages received

  Probe() = default;
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() {
    if (client != nullptr) mosquitto_destroy(client);
  }
};

void OnConnect(struct mosquitto*, void* data, int rc) {
  auto* p = static_cast<Probe*>(data);
  p->answered = true;
  p->connack = rc;
}

void OnPublish(struct mosquitto*, void* data, int, int reason, const mosquitto_property*) {
  auto* p = static_cast<Probe*>(data);
  p->acknowledged = true;
  p->publish_reason = reason;
}

void OnSubscribe(struct mosquitto*, void* data, int, int count, const int* granted) {
  auto* p = static_cast<Probe*>(data);
  p->subscribed = true;
  p->granted = count > 0 ? granted[0] : 0x80;
}

void OnMessage(struct mosquitto*, void* data, const struct mosquitto_message* m) {
  static_cast<Probe*>(data)->received.push_back(m->topic != nullptr ? m->topic : "");
}

// A client with the daemon's credentials and TLS, without an identifier of
// its own (the broker gives it one, as it gives the daemon's) and without a
// will. The problem, or "".
std::string NewClient(Probe& p, const Settings& s, int protocol) {
  p.client = mosquitto_new(nullptr, true, &p);
  if (p.client == nullptr) return "cannot create an MQTT client";
  mosquitto_int_option(p.client, MOSQ_OPT_PROTOCOL_VERSION, protocol);
  mosquitto_username_pw_set(p.client, s.MQTT_USER.c_str(), s.MQTT_PASSWORD.c_str());
  try {
    p.tls.Apply(p.client, s);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  mosquitto_connect_callback_set(p.client, &OnConnect);
  mosquitto_publish_v5_callback_set(p.client, &OnPublish);
  mosquitto_subscribe_callback_set(p.client, &OnSubscribe);
  mosquitto_message_callback_set(p.client, &OnMessage);
  return "";
}

// Runs the client's loop until `done` or the deadline; whether `done`.
bool Pump(Probe& p, Clock::time_point deadline, const std::function<bool()>& done) {
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    if (mosquitto_loop(p.client, 50, 1) != MOSQ_ERR_SUCCESS) return done();
  }
  return true;
}

Clock::time_point After(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// A new client connected to `broker` through the daemon's connect path and
// accepted by it; the problem otherwise.
std::string Open(Probe& p, const VerifyInputs& in, const BrokerEndpoint& broker, int protocol) {
  if (std::string problem = NewClient(p, in.settings, protocol); !problem.empty()) return problem;
  try {
    // Each address of the broker's name in turn, as the daemon tries them.
    ConnectFirstBroker(p.client, p.tls, {broker}, kKeepAlive);
  } catch (const SessionError& e) {
    return e.what();
  }
  if (!Pump(p, After(in.answer_timeout_ms), [&p] { return p.answered; }))
    return "the broker did not answer the connection request";
  if (p.connack != 0) return "the broker refused the connection (code " + std::to_string(p.connack) + ")";
  return "";
}

void Close(Probe& p) {
  mosquitto_disconnect(p.client);
  Pump(p, After(1000), [&p] { return !mosquitto_want_write(p.client); });
}

std::string ReasonText(int reason) {
  return reason == kNotAuthorised ? std::string("not authorised") : mosquitto_reason_string(reason);
}

// A topic level no one else uses.
std::string ProbeLevel() {
  std::random_device rd;
  const char* hex = "0123456789abcdef";
  std::string level = "relaymon-verify-";
  for (int i = 0; i < 8; ++i) level += hex[rd() % 16];
  return level;
}

// The broker's verdict on a message on `topic`, shown without delivering it:
// a QoS 2 probe that is never released (see verify.h). "" when the broker
// took it; the problem otherwise.
std::string PublishVerdict(const VerifyInputs& in, const BrokerEndpoint& broker, const std::string& topic) {
  Probe p;
  if (std::string problem = Open(p, in, broker, MQTT_PROTOCOL_V5); !problem.empty())
    return "not shown: " + problem;
  int rc = mosquitto_publish_v5(p.client, nullptr, topic.c_str(), static_cast<int>(std::strlen(kProbePayload)),
                                kProbePayload, 2, false, nullptr);
  if (rc != MOSQ_ERR_SUCCESS) return "not shown: the probe could not be sent: " + DescribeMosquittoError(rc, errno);
  const auto deadline = After(in.answer_timeout_ms);
  const long long socket = mosquitto_socket(p.client);
  while (mosquitto_want_write(p.client)) {
    if (Clock::now() >= deadline) return "not shown: the probe could not be written";
    platform::WaitForSocket(socket, platform::SocketWait::kWritable, 50);
    if (mosquitto_loop_write(p.client, 1) != MOSQ_ERR_SUCCESS) return "not shown: the connection was lost";
  }
  // From here on the client only reads: the release (PUBREL) that the
  // client queues once the broker took the probe is never written.
  while (!p.acknowledged && !mosquitto_want_write(p.client)) {
    if (Clock::now() >= deadline) return "not shown: the broker did not answer the probe";
    platform::WaitForSocket(socket, platform::SocketWait::kReadable, 50);
    if (mosquitto_loop_read(p.client, 1) != MOSQ_ERR_SUCCESS) return "not shown: the connection was lost";
  }
  if (p.acknowledged && p.publish_reason >= 0x80) return "refused (" + ReasonText(p.publish_reason) + ")";
  return "";  // the client's Probe closes the connection unreleased
}

enum class ReadResult {
  kShown,     // a message came through
  kRefused,   // the broker refused the subscription, or could not be asked
  kNotShown,  // nothing came through, which a grant of the topic alone explains
};

struct ReadVerdict {
  ReadResult result = ReadResult::kRefused;
  std::string text;  // for kShown: what came through
};

bool Received(const Probe& p, const std::string& topic) {
  return std::find(p.received.begin(), p.received.end(), topic) != p.received.end();
}

// Whether messages on `topic` can reach the machine: a retained message on
// it comes with the subscription (the one exact proof that disturbs no
// one), else a probe on `probe_topic`, right below it, must come back.
ReadVerdict ReadBack(const VerifyInputs& in, const BrokerEndpoint& broker, const std::string& topic,
                     const std::string& probe_topic) {
  Probe p;
  if (std::string problem = Open(p, in, broker, MQTT_PROTOCOL_V5); !problem.empty())
    return {ReadResult::kRefused, "not shown: " + problem};
  for (const std::string* t : {&topic, &probe_topic}) {
    p.subscribed = false;
    mosquitto_subscribe(p.client, nullptr, t->c_str(), 1);
    if (!Pump(p, After(in.answer_timeout_ms), [&p] { return p.subscribed; }))
      return {ReadResult::kRefused, "not shown: the broker did not answer the subscription to " + *t};
    if (p.granted >= 0x80) return {ReadResult::kRefused, "refused: the broker refused the subscription to " + *t};
  }
  mosquitto_publish_v5(p.client, nullptr, probe_topic.c_str(), static_cast<int>(std::strlen(kProbePayload)),
                       kProbePayload, 1, false, nullptr);
  // The broker sends the retained messages of a subscription before it
  // answers a later publish.
  if (!Pump(p, After(in.answer_timeout_ms), [&p] { return p.acknowledged; }))
    return {ReadResult::kRefused, "not shown: the broker did not answer a probe on " + probe_topic};
  if (Received(p, topic)) {
    Close(p);
    return {ReadResult::kShown, "a message on the topic itself came through"};
  }
  if (p.publish_reason >= 0x80)
    return {ReadResult::kNotShown, "not shown: user " + in.settings.MQTT_USER + " may not publish on " + probe_topic +
                                       " (" + ReasonText(p.publish_reason) + "), so no probe can come back"};
  const bool back = Pump(p, After(in.readback_timeout_ms), [&p, &probe_topic] { return Received(p, probe_topic); });
  Close(p);
  if (!back)
    return {ReadResult::kNotShown, "not shown: a probe on " + probe_topic +
                                       " was taken but not delivered back, so the ACL grants no read below the topic"};
  return {ReadResult::kShown, "a probe on " + probe_topic +
                                  " came back: the grant covers the topics below, and so the topic too"};
}

struct Need {
  std::string topic;
  std::string what;  // what the machine sends or reads there
};

// The topics the machine publishes on, for its role and settings.
std::vector<Need> PublishNeeds(const VerifyInputs& in, const DiscoveryInputs& discovery) {
  const Settings& s = in.settings;
  const HostIdentity& id = in.identity;
  std::vector<Need> out{{StatTopic(s.TOPIC_ROOT, id.host), "\"on\", and the last will \"off\""},
                        {AnnouncementTopic(s.TOPIC_ROOT), "the connect announcement"}};
  switch (id.role.periodic_report) {
    case RoleReport::kAsusFigures:
    case RoleReport::kOmvFigures:
    case RoleReport::kWindows: out.push_back({HealthReportTopic(id.host), "the periodic health report"}); break;
    default: break;
  }
  if (id.role.connect_report == RoleReport::kRouterProbe) {
    out.push_back({kRouterRecordTopic, "the router status record"});
    out.push_back({RouterStatsTopic(s.TOPIC_ROOT), "the router status record of the router commands"});
  }
  if (id.role.connect_report == RoleReport::kVmStates)
    out.push_back({VmStateTopic(s.TOPIC_ROOT, "relaymon-verify"),
                   "a virtual machine's state (shown for the name relaymon-verify)"});
  if (!id.windows()) out.push_back({StatsReplyTopic(s.TOPIC_ROOT, id.host), "the reply to \"stats\""});
  if (s.HA_DISCOVERY == "on" || s.HA_DISCOVERY == "clear")
    for (const auto& m : RoleConfigs(discovery))
      out.push_back({m.topic, s.HA_DISCOVERY == "on" ? "a discovery configuration" : "a configuration cleared"});
  return out;
}

// The topics the machine subscribes to (exact topics: a probe goes below).
std::vector<Need> SubscribeNeeds(const VerifyInputs& in, const DiscoveryInputs& discovery) {
  std::vector<Need> out{{CommandTopic(in.settings.TOPIC_ROOT, in.identity.host), "commands"}};
  if (in.settings.HA_DISCOVERY == "on") out.push_back({ControllerStatusTopic(discovery), "Home Assistant's start"});
  return out;
}

// The name's first address as text, or the resolver's reason.
std::string Resolve(const std::string& host, bool& ok) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    ok = false;
#ifdef _WIN32
    return gai_strerrorA(rc);
#else
    return gai_strerror(rc);
#endif
  }
  char text[NI_MAXHOST] = "";
  getnameinfo(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen), text, sizeof text, nullptr, 0,
              NI_NUMERICHOST);
  freeaddrinfo(found);
  ok = true;
  return text;
}

class Report {
 public:
  explicit Report(Console& out) : out_(out) {}
  void Ok(const std::string& step, const std::string& note = "") {
    out_.print(step + ": ok" + (note.empty() ? "" : " (" + note + ")"));
  }
  void Problem(const std::string& step, const std::string& problem) {
    out_.print(step + ": " + problem);
    ++problems_;
  }
  // A right that cannot be shown from this machine without disturbing
  // anyone: said, and not counted as a problem.
  void NotShown(const std::string& step, const std::string& why) {
    out_.print(step + ": " + why);
    ++not_shown_;
  }
  void Note(const std::string& line) { out_.print(line); }
  int Finish() {
    if (problems_ > 0)
      out_.print("result: " + std::to_string(problems_) + (problems_ == 1 ? " problem" : " problems"));
    else if (not_shown_ > 0)
      out_.print("result: ok, the set-up holds as far as it can be shown (" + std::to_string(not_shown_) +
                 (not_shown_ == 1 ? " right" : " rights") + " not shown, see above)");
    else
      out_.print("result: ok, the set-up holds");
    return problems_ == 0 ? 0 : 1;
  }

 private:
  Console& out_;
  int problems_ = 0;
  int not_shown_ = 0;
};

// The steps for one broker. Whether its login was accepted.
void CheckBroker(const VerifyInputs& in, const BrokerEndpoint& broker, const DiscoveryInputs& discovery,
                 Report& report) {
  const std::string where = "broker " + BrokerAddressText(broker);
  bool resolved = false;
  const std::string address = Resolve(broker.host, resolved);
  if (!resolved) {
    report.Problem(where + ": name", "cannot be resolved (" + address + "): check RELAYMON_MQTT_HOST");
    return;
  }
  report.Ok(where + ": name", "resolves to " + address);

  // The login as the daemon makes it: MQTT 3.1.1, its credentials and TLS.
  Probe login;
  if (std::string problem = NewClient(login, in.settings, MQTT_PROTOCOL_V311); !problem.empty()) {
    report.Problem(where + ": connection", problem);
    return;
  }
  try {
    ConnectFirstBroker(login.client, login.tls, {broker}, kKeepAlive);
  } catch (const SessionError& e) {
    report.Problem(where + ": connection", std::string(e.what()) + ": check that the broker runs there");
    return;
  }
  report.Ok(where + ": connection", mosquitto_ssl_get(login.client) != nullptr
                                        ? "TLS, the broker's certificate verified"
                                        : "the broker's socket may have the password");
  const std::string user_step = where + ": login as user " + in.settings.MQTT_USER;
  if (!Pump(login, After(in.answer_timeout_ms), [&login] { return login.answered; })) {
    report.Problem(user_step, "the broker did not answer the connection request");
    return;
  }
  if (login.connack != 0) {
    report.Problem(user_step, ConnackRefusal(login.connack, in.settings.MQTT_USER) +
                                  ": check RELAYMON_MQTT_USER, the password and the broker's password file");
    return;
  }
  Close(login);
  report.Ok(user_step, "accepted");

  const std::string grant = ": grant user " + in.settings.MQTT_USER;
  for (const Need& need : PublishNeeds(in, discovery)) {
    const std::string step = where + ": publish " + need.topic;
    std::string verdict = PublishVerdict(in, broker, need.topic);
    if (verdict.empty())
      report.Ok(step, need.what + "; a probe there was taken by the broker and never released, so no one got it");
    else
      report.Problem(step, verdict + grant + " write on " + need.topic + " in the broker's ACL (" + need.what + ")");
  }
  const std::string level = ProbeLevel();
  for (const Need& need : SubscribeNeeds(in, discovery)) {
    const std::string step = where + ": subscribe " + need.topic;
    const std::string probe = need.topic + "/" + level;
    ReadVerdict verdict = ReadBack(in, broker, need.topic, probe);
    switch (verdict.result) {
      case ReadResult::kShown:
        report.Ok(step, need.what + "; " + verdict.text);
        break;
      case ReadResult::kNotShown:
        report.NotShown(step, verdict.text + "; the broker's ACL must grant user " + in.settings.MQTT_USER +
                                  " read on " + need.topic + " (" + need.what + ")");
        break;
      case ReadResult::kRefused:
        report.Problem(step, verdict.text + grant + " read on " + need.topic + " in the broker's ACL (" + need.what +
                                 ")");
        break;
    }
  }
}

// The entities discovery would announce: the role's that the command
// policy leaves (a refused command's button or switch has none), then the
// named commands'.
std::string EntityLine(const VerifyInputs& in, const DiscoveryInputs& discovery) {
  std::string names;
  int count = 0;
  auto add = [&](const DiscoveryMessage& m) {
    if (m.payload.empty()) return;
    const auto config = nlohmann::json::parse(m.payload, nullptr, false);
    const std::string prefix = discovery.prefix + "/";
    const std::string component = m.topic.substr(prefix.size(), m.topic.find('/', prefix.size()) - prefix.size());
    const std::string name = config.is_object() && config.contains("name") && config["name"].is_string()
                                 ? config["name"].get<std::string>()
                                 : m.topic;
    names += std::string(count++ == 0 ? "" : ", ") + name + " (" + component + ")";
  };
  for (const auto& m : RoleConfigs(discovery)) add(m);
  for (const auto& m : NamedCommandConfigs(discovery)) add(m);
  if (in.identity.role.connect_report == RoleReport::kVmStates && (!in.policy || in.policy->Allows("nas_cmd")))
    names += ", a switch for each virtual machine";
  const std::string& mode = in.settings.HA_DISCOVERY;
  if (mode == "on") return "entities: Home Assistant is offered " + std::to_string(count) + ": " + names;
  if (mode == "clear")
    return "entities: none; discovery is \"clear\", so the configurations this machine published are removed";
  return "entities: none, discovery is off (RELAYMON_HA_DISCOVERY=on would offer " + std::to_string(count) + ": " +
         names + ")";
}

}  // namespace

int ReportUnusableSettings(const std::string& problem, Console& out) {
  Report report(out);
  report.Problem("settings", problem);
  return report.Finish();
}

int RunVerify(const VerifyInputs& in, Console& out) {
  mosquitto_lib_init();
  Report report(out);
  const HostIdentity& id = in.identity;
  report.Note("machine " + id.host + " (role " + std::string(id.role.model) + ", " + id.curos + "), settings from " +
              in.settings_source);
  for (const auto& problem : in.settings_problems) report.Problem("settings", problem);
  if (in.settings_problems.empty()) report.Ok("settings");
  if (!in.settings_hint.empty()) report.Note("settings: note: " + in.settings_hint);

  const DiscoveryInputs discovery{id.host, id.role, in.settings.TOPIC_ROOT, in.settings.HA_DISCOVERY_PREFIX,
                                  VERSION, id.mac, in.settings.HA_STATUS_TOPIC, in.policy};
  for (const BrokerEndpoint& broker : Brokers(in.settings)) CheckBroker(in, broker, discovery, report);

  report.Note(EntityLine(in, discovery));
  const CommandPolicy every_command;
  const CommandPolicy& policy = in.policy ? *in.policy : every_command;
  std::string commands;
  for (std::string_view name : policy.AllowedNames()) commands += (commands.empty() ? "" : ", ") + std::string(name);
  std::string line = "commands: " + (commands.empty() ? std::string("none") : commands);
  if (in.policy && in.policy->command_file()) {
    std::string entries;
    for (const auto& entry : in.policy->Entries()) entries += (entries.empty() ? "" : ", ") + entry.name;
    line += "; command lines only by name, from " + *in.policy->command_file() + ": " +
            (entries.empty() ? std::string("none") : entries);
  }
  report.Note(line);
  return report.Finish();
}

}  // namespace agent
