// relaymon on faulty networks: the daemon runs in a network namespace of its
// own (FaultyLink) and reaches a real mosquitto on this machine's end of the
// veth pair, while a subscriber on this machine records every message with
// its time of arrival. The link is made slow and lossy, cut, made half-open
// and made to flap; the agent must keep its promises through all of it: its
// stat topic says "on" while it reaches the broker and the will "off" when it
// cannot, it comes back by itself, runs each command at most once, and
// neither crashes, leaks nor floods its log.
//
// Each case prints its figures in one line beginning "netfault figures:".
// The cases run the short versions; RELAYMON_NETFAULT_LONG=1 runs the long
// ones (2 minutes of loss, a 60-second partition, a minute of flapping).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/support/agent_process.h"
#include "tests/support/faulty_link.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::AgentProcess;
using testing_support::FaultyLink;
using testing_support::MosquittoBroker;
using testing_support::MqttSubscriber;
using testing_support::ReceivedMessage;
using testing_support::TempDir;
using Stream = AgentProcess::Stream;

// The broker's "off" comes after one and a half keep-alives (7.5 s) of
// silence, plus up to one run of the broker's keep-alive check: mosquitto 2.0
// checks about every 6 seconds, in whole seconds.
constexpr auto kOffBound = 15s;
// From a healed link to the announcement and "on": the reconnect back-off
// (at most 10 s) and the connect handler's pause of 1 s.
constexpr auto kBackOnBound = 15s;

bool LongRuns() {
  const char* v = std::getenv("RELAYMON_NETFAULT_LONG");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A TCP port nothing listens on at `address` right now.
int FreePortOn(const std::string& address) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// What a process holds, from /proc.
struct Holdings {
  size_t descriptors = 0;
  size_t threads = 0;
  long rss_kib = 0;
};

Holdings HoldingsOf(pid_t pid) {
  Holdings h;
  const std::string base = "/proc/" + std::to_string(pid);
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(base + "/fd")) ++h.descriptors;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(base + "/task")) ++h.threads;
  for (const auto& line : testing_support::ReadLines(base + "/status"))
    if (line.rfind("VmRSS:", 0) == 0) h.rss_kib = std::atol(line.c_str() + 6);
  return h;
}

class E2ENetFault : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      link_ = std::make_unique<FaultyLink>();
    } catch (const testing_support::NoNetworkNamespaces& e) {
      std::printf("skipped: %s\n", e.what());
      GTEST_SKIP() << e.what();
    }
    port_ = FreePortOn(link_->outer_address());
    broker_ = std::make_unique<MosquittoBroker>("listener " + std::to_string(port_) + " " +
                                                link_->outer_address() + "\n");
    sub_ = std::make_unique<MqttSubscriber>(broker_->port(), broker_->user(), broker_->password(), "#");
    std::printf("link: %s, broker %s:%d\n", link_->method().c_str(), link_->outer_address().c_str(), port_);
  }

  // Starts the agent inside the namespace and waits for its first "on".
  void StartAgent(const std::string& node) {
    node_ = node;
    auto env = AgentProcess::IsolatedHostEnv(port_, broker_->user(), broker_->password(), node, dir_.path());
    env["RELAYMON_MQTT_HOST"] = link_->outer_address();
    agent_ = std::make_unique<AgentProcess>(link_->Inside({AgentProcess::RelaymonPath()}), env);
    ASSERT_TRUE(WaitStat("on", Clock::time_point{}, 20s)) << agent_->Read() << agent_->Read(Stream::kStderr);
  }

  std::string StatTopic() const { return "kelvane/systems/" + node_ + "/stat"; }
  std::string CommandTopic() const { return "kelvane/systems/" + node_; }

  // The first stat message `payload` that arrived after `since`.
  std::optional<ReceivedMessage> WaitStat(const std::string& payload, Clock::time_point since,
                                          std::chrono::milliseconds timeout) {
    return sub_->WaitFor(StatTopic(), timeout,
                         [&](const ReceivedMessage& m) { return m.payload == payload && m.at > since; });
  }
  std::optional<ReceivedMessage> WaitAnnouncement(Clock::time_point since, std::chrono::milliseconds timeout) {
    return sub_->WaitFor("kelvane/status", timeout, [&](const ReceivedMessage& m) {
      return m.at > since && m.payload.find("'system':'" + node_ + "'") != std::string::npos;
    });
  }
  std::vector<ReceivedMessage> Messages(const std::string& topic, Clock::time_point from,
                                        Clock::time_point to = Clock::time_point::max()) const {
    std::vector<ReceivedMessage> found;
    for (auto& m : sub_->messages())
      if (m.topic == topic && m.at >= from && m.at <= to) found.push_back(m);
    return found;
  }

  // "off" on the stat topic after `since`: the broker's will for a
  // connection lost after the link was whole again.
  size_t OffsSince(Clock::time_point since) const {
    auto stat = Messages(StatTopic(), since);
    return static_cast<size_t>(
        std::count_if(stat.begin(), stat.end(), [](const ReceivedMessage& m) { return m.payload == "off"; }));
  }

  // A command whose effect is one line "TAG" in the file "done".
  void SendCommand(const std::string& tag) {
    sub_->Publish(CommandTopic(),
                  R"({"cmd": "command", "cmd_line": "echo )" + tag + " >> " + dir_.Sub("done") + "\"}");
  }
  std::map<std::string, int> CarriedOut() const {
    std::map<std::string, int> seen;
    for (const auto& line : testing_support::ReadLines(dir_.Sub("done"))) ++seen[line];
    return seen;
  }
  bool WaitCarriedOut(const std::string& tag, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (CarriedOut().count(tag)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // A command sent on a healthy link is carried out.
  void ExpectCommandCarriedOut(const std::string& tag) {
    SendCommand(tag);
    EXPECT_TRUE(WaitCarriedOut(tag, 10s)) << "command " << tag << " not carried out\n" << agent_->Read();
  }

  // Lines the agent wrote so far, on its console and in its log.
  size_t LogLines() const { return agent_->Lines(Stream::kStdout).size() + agent_->Lines(Stream::kLog).size(); }

  // The retained stat message, as a subscriber arriving now sees it.
  std::string RetainedStat() {
    MqttSubscriber late(broker_->port(), broker_->user(), broker_->password(), StatTopic());
    auto m = late.WaitFor(StatTopic(), 5s);
    return m && m->retain ? m->payload : "(nothing retained)";
  }

  void Flap(std::chrono::seconds period);

  static void Figures(const std::string& text) {
    std::printf("netfault figures: %s\n", text.c_str());
    std::fflush(stdout);
  }

  std::unique_ptr<FaultyLink> link_;  // outlives the agent inside it
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<MosquittoBroker> broker_;
  std::unique_ptr<MqttSubscriber> sub_;
  std::string node_;
  std::unique_ptr<AgentProcess> agent_;
};

TEST_F(E2ENetFault, SlowLossyLinkKeepsOnAndRunsEachCommandAtMostOnce) {
  const auto duration = LongRuns() ? 120s : 45s;
  StartAgent("asus");  // the node whose loop publishes a report every 20 s
  const auto lines_before = LogLines();
  const auto start = Clock::now();
  link_->Degrade(300, 5);
  int sent = 0;
  while (Clock::now() - start < duration) {
    SendCommand("c" + std::to_string(++sent));
    std::this_thread::sleep_until(start + sent * 1s);
  }
  link_->Restore();
  const auto end = Clock::now();
  // Handled in order of arrival: once the last one ran, every earlier one
  // that arrived ran too. Commands go at QoS 0, so one that reaches the
  // broker while the agent reconnects is lost; a stall on the lossy link
  // can cost the session around the heal (seen on a loaded machine), so the
  // marker is sent again every 5 s until it runs.
  bool last_ran = false;
  for (int attempt = 0; attempt < 12 && !last_ran; ++attempt) {
    SendCommand("last");
    last_ran = WaitCarriedOut("last", 5s);
  }
  ASSERT_TRUE(last_ran) << agent_->Read();
  ASSERT_TRUE(agent_->Running());

  int carried = 0, duplicated = 0;
  for (const auto& [tag, count] : CarriedOut()) {
    if (tag == "last") continue;
    ++carried;
    if (count > 1) ++duplicated;
  }
  EXPECT_EQ(duplicated, 0) << "a command carried out twice";

  // Every "off" is followed by "on" within one reconnection.
  auto stat = Messages(StatTopic(), start);
  int offs = 0;
  double longest_off = 0;
  for (size_t i = 0; i < stat.size(); ++i) {
    if (stat[i].payload != "off") continue;
    ++offs;
    auto on = std::find_if(stat.begin() + static_cast<long>(i), stat.end(),
                           [](const ReceivedMessage& m) { return m.payload == "on"; });
    ASSERT_NE(on, stat.end()) << "\"off\" without a following \"on\"";
    longest_off = std::max(longest_off, Seconds(on->at - stat[i].at));
  }
  EXPECT_LE(longest_off, Seconds(kOffBound + kBackOnBound));

  // The report every 20 s (ticks of 5 s, so 20 to 25 s apart) still comes,
  // the link's delay and a retransmission or two added; one missed would
  // leave a gap of 40 s or more.
  auto reports = Messages("home-assistant/" + node_ + "/hwstats", start - 30s, end);
  double longest_gap = 0;
  for (size_t i = 1; i < reports.size(); ++i)
    longest_gap = std::max(longest_gap, Seconds(reports[i].at - reports[i - 1].at));
  EXPECT_GE(reports.size(), 2u);
  EXPECT_LE(longest_gap, 35.0);

  const auto lines = LogLines() - lines_before;
  Figures("lossy link (" + link_->method() + ", 300 ms, 1 in 5 dropped, " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s): " +
          std::to_string(sent) + " commands sent, " + std::to_string(carried) + " carried out, " +
          std::to_string(sent - carried) + " lost, " + std::to_string(duplicated) + " duplicated; " +
          std::to_string(offs) + " \"off\", longest " + std::to_string(longest_off) + " s; report gap at most " +
          std::to_string(longest_gap) + " s; " + std::to_string(lines) + " console and log lines");
}

TEST_F(E2ENetFault, PartitionGivesOffAndTheHealBringsOnAndCommandsBack) {
  const auto duration = LongRuns() ? 60s : 30s;
  StartAgent("cut");
  const auto cut = Clock::now();
  link_->SetUp(false);
  auto off = WaitStat("off", cut, 30s);
  ASSERT_TRUE(off) << "no will from the broker";
  const double to_off = Seconds(off->at - cut);
  EXPECT_LE(to_off, Seconds(kOffBound));
  std::this_thread::sleep_until(cut + duration);
  EXPECT_FALSE(WaitStat("on", cut, 0ms)) << "\"on\" while the link was cut";

  const auto heal = Clock::now();
  link_->SetUp(true);
  auto announcement = WaitAnnouncement(heal, 40s);
  auto on = WaitStat("on", heal, 40s);
  ASSERT_TRUE(announcement && on) << agent_->Read();
  const double to_announcement = Seconds(announcement->at - heal), to_on = Seconds(on->at - heal);
  EXPECT_LE(to_announcement, Seconds(kBackOnBound));
  EXPECT_LE(to_on, Seconds(kBackOnBound));
  EXPECT_EQ(RetainedStat(), "on");
  ExpectCommandCarriedOut("after-heal");
  EXPECT_EQ(OffsSince(heal), 0u) << "\"off\" after the heal";
  Figures("partition of " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) +
          " s: \"off\" after " + std::to_string(to_off) + " s; after the heal the announcement after " +
          std::to_string(to_announcement) + " s, \"on\" after " + std::to_string(to_on) + " s");
}

TEST_F(E2ENetFault, HalfOpenLinkIsNoticedAndTheSessionComesBack) {
  StartAgent("halfopen");
  const size_t descriptors = HoldingsOf(agent_->pid()).descriptors;
  struct Case {
    const char* name;
    FaultyLink::Cut cut;
  };
  std::string figures;
  for (const Case& c : {Case{"agent's packets dropped", FaultyLink::Cut::kUp},
                        Case{"broker's packets dropped", FaultyLink::Cut::kDown}}) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    link_->HalfOpen(c.cut);
    auto off = WaitStat("off", start, 30s);
    ASSERT_TRUE(off) << "the broker kept the session";
    const double to_off = Seconds(off->at - start);
    // With the broker's packets dropped it is the agent that notices, by its
    // own keep-alive check (a ping after a keep-alive of silence, then a
    // keep-alive for the answer, in whole seconds), and closes the connection.
    EXPECT_LE(to_off, Seconds(kOffBound + 10s));
    // Held past the agent's own keep-alive check and a reconnection attempt.
    std::this_thread::sleep_until(start + 20s);
    const auto heal = Clock::now();
    link_->Restore();
    auto on = WaitStat("on", heal, 40s);
    ASSERT_TRUE(on) << agent_->Read();
    const double to_on = Seconds(on->at - heal);
    EXPECT_LE(to_on, Seconds(kBackOnBound));
    ExpectCommandCarriedOut(std::string("after-") + (c.cut == FaultyLink::Cut::kUp ? "up" : "down"));
    // The reconnection that the heal let through is kept, not thrown away
    // for the time its connect took.
    EXPECT_EQ(OffsSince(heal), 0u) << "\"off\" after the heal";
    figures += std::string(figures.empty() ? "" : "; ") + c.name + ": \"off\" after " + std::to_string(to_off) +
               " s, \"on\" " + std::to_string(to_on) + " s after the heal";
  }
  EXPECT_EQ(HoldingsOf(agent_->pid()).descriptors, descriptors);
  Figures("half-open link (" + link_->method() + "): " + figures);
}

// The link taken down and up again every `period`, each state as long.
void E2ENetFault::Flap(std::chrono::seconds period) {
  const auto duration = LongRuns() ? 60s : 45s;
  StartAgent("flap");
  // The connect handler's work is done once its "on" is in.
  std::this_thread::sleep_for(3s);
  const Holdings before = HoldingsOf(agent_->pid());
  const auto lines_before = LogLines();
  const auto start = Clock::now();
  int flips = 0;
  while (Clock::now() - start < duration) {
    link_->SetUp(++flips % 2 == 0);
    std::this_thread::sleep_until(start + flips * period);
  }
  link_->SetUp(true);
  const auto end = Clock::now();
  const auto lines = LogLines() - lines_before;
  ASSERT_TRUE(agent_->Running()) << agent_->Read(Stream::kStderr);

  // Settled: the last word on the stat topic is "on", and commands run.
  const auto deadline = end + 40s;
  std::optional<Clock::time_point> settled;
  while (Clock::now() < deadline && !settled) {
    auto stat = Messages(StatTopic(), start);
    if (!stat.empty() && stat.back().payload == "on" && Clock::now() - stat.back().at > 2s)
      settled = stat.back().at;
    else if (stat.empty() && Clock::now() - end > 10s) settled = end;  // never lost the session
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(settled) << agent_->Read();
  EXPECT_EQ(RetainedStat(), "on");
  ExpectCommandCarriedOut("after-flapping");
  const auto since_start = Messages(StatTopic(), start);
  EXPECT_TRUE(since_start.empty() || since_start.back().payload == "on") << "a late \"off\"";

  const Holdings after = HoldingsOf(agent_->pid());
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_LE(after.rss_kib - before.rss_kib, 1024) << before.rss_kib << " KiB before, " << after.rss_kib << " after";
  const double minutes = Seconds(end - start) / 60;
  const double per_minute = static_cast<double>(lines) / minutes;
  EXPECT_LE(per_minute, 60.0) << agent_->Read();
  const auto stat = Messages(StatTopic(), start, end);
  const auto offs =
      std::count_if(stat.begin(), stat.end(), [](const ReceivedMessage& m) { return m.payload == "off"; });
  Figures("flapping every " + std::to_string(period.count()) + " s for " +
          std::to_string(static_cast<int>(Seconds(end - start))) + " s: " +
          std::to_string(offs) + " \"off\", last \"on\" " + std::to_string(Seconds(*settled - end)) +
          " s after the end (negative: before); descriptors " + std::to_string(before.descriptors) + " -> " +
          std::to_string(after.descriptors) + ", threads " + std::to_string(before.threads) + " -> " +
          std::to_string(after.threads) + ", RSS " + std::to_string(before.rss_kib) + " -> " +
          std::to_string(after.rss_kib) + " KiB; " + std::to_string(lines) + " console and log lines (" +
          std::to_string(per_minute) + " a minute)");
}

// Shorter than the broker's limit of one and a half keep-alives: TCP bridges
// each cut and the session should never drop.
TEST_F(E2ENetFault, LinkFlappingEvery3sLeaksNothingAndSettlesOn) { Flap(3s); }

// Longer: every cut costs the session, and a reconnection meets the next one.
TEST_F(E2ENetFault, LinkFlappingEvery8sLeaksNothingAndSettlesOn) { Flap(8s); }

}  // namespace
