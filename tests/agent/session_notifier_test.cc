// The session notifier with stub children (real processes speaking the
// child's protocol): what it hands a child, what it publishes of the
// answers, how long and for how many it listens, and the one log line of
// every child that does not show the notification.
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "agent/notification_child.h"
#include "agent/session_notifier.h"
#include "tests/support/agent_process.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"
#include "tests/support/xorg_server.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Gives each test its own directory and environment. A notifier is built on t.env and lives in the
// test's body, so it is destroyed before the environment it was given.
class SessionNotifierTest : public ::testing::Test {
 protected:
  SessionNotifierTest() {
    t.env.identity.host = "box";
    // Set only to be searched for later: TheChildGetsTheRequest... checks that the child's
    // environment does not hold it.
    t.env.settings.MQTT_PASSWORD = "broker-secret";
  }

  // A notifier for our own session whose child is a script with `body`.
  std::unique_ptr<agent::DesktopNotifier> Notifier(const std::string& body, std::chrono::milliseconds grace = 60s) {
    const std::string program = dir.Sub("child");
    // The script reads one line, saves it as `request`, writes its environment to `env` and only
    // then runs `body`. Both files are therefore complete before the first answer, and a test that
    // has seen an answer may read them. A second notifier in the same test overwrites the script.
    testing_support::WriteFile(program,
                               "#!/bin/sh\nread -r request\nprintf '%s\\n' \"$request\" > " + dir.Sub("request") +
                                   "\nenv > " + dir.Sub("env") + "\n" + body,
                               0755);
    agent::SessionNotifierSetup setup;
    setup.program = program;
    setup.every_session = false;
    // No bus needs to exist here: the stub never connects, it only records the address it was
    // handed.
    setup.own_bus_address = "unix:path=/nowhere/bus";
    setup.own_runtime_dir = "/nowhere";
    setup.answer_timeout = 5s;
    // Added to the request's own timeout to give the time the answers are awaited: 5 s and the
    // default 60 s make the listen_ms of 65000 expected below.
    setup.listen_grace = grace;
    return agent::MakeSessionNotifier(t.env, setup);
  }

  // Waits until `count` events are published.
  std::vector<json> Events(size_t count) {
    // Polls for about 3 s at most. On a timeout the events so far are returned, so the caller's
    // comparison fails rather than the test hanging.
    for (int i = 0; i < 300 && t.session.published().size() < count; ++i) std::this_thread::sleep_for(10ms);
    std::vector<json> events;
    for (const auto& m : t.session.published()) {
      // Checked for every event here, so no test has to repeat it: the topic carries the host
      // "box", and an event is not retained.
      EXPECT_EQ(m.topic, "kelvane/notify/box/event");
      EXPECT_FALSE(m.retain);
      events.push_back(json::parse(m.payload));
    }
    return events;
  }

  // Looks for the whole line, not a part of it, and gives up after about 3 s. The lines are read
  // afresh each round, since they may be logged after Deliver has returned.
  bool WaitForLog(const std::string& line) {
    for (int i = 0; i < 300; ++i) {
      for (const auto& l : t.log.lines())
        if (l == line) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  testing_support::TempDir dir;
  testing_support::TestEnv t;
};

// The id is JSON, so that a test can pass a string or a number; it comes back in the events with
// its type kept.
agent::NotificationRequest Request(json id = "n-1") {
  agent::NotificationRequest r;
  r.title = "Laundry";
  r.message = "Done";
  r.actions = {{"ok", "OK"}};
  r.timeout_seconds = 5;
  r.urgency = agent::Urgency::kLow;
  r.id = std::move(id);
  return r;
}

TEST_F(SessionNotifierTest, TheChildGetsTheRequestAndAFreshEnvironmentAndItsAnswersArePublished) {
  // Three answers but two events: "shown" leads to a log line, not to a published event.
  auto notifier = Notifier(R"(echo '{"shown": 3}'; echo '{"action": "ok"}'; echo '{"closed": "expired"}')");
  notifier->Deliver(Request());
  const std::vector<json> events = Events(2);
  // Each event holds both keys, with null for the one that did not happen.
  EXPECT_EQ(events, (std::vector<json>{{{"id", "n-1"}, {"action", "ok"}, {"closed", nullptr}},
                                       {{"id", "n-1"}, {"action", nullptr}, {"closed", "expired"}}}));
  const json request = json::parse(testing_support::ReadFile(dir.Sub("request")));
  // The request is checked as the child read it: kLow arrives as 0, and the 5 seconds as 5000 ms.
  EXPECT_EQ(request, (json{{"title", "Laundry"},
                           {"message", "Done"},
                           {"actions", json::array({json::array({"ok", "OK"})})},
                           {"urgency", 0},
                           {"expire_ms", 5000},
                           {"listen_ms", 65000}}));
  const std::string env = testing_support::ReadFile(dir.Sub("env"));
  EXPECT_NE(env.find("DBUS_SESSION_BUS_ADDRESS=unix:path=/nowhere/bus\n"), std::string::npos);
  EXPECT_NE(env.find("XDG_RUNTIME_DIR=/nowhere\n"), std::string::npos);
  EXPECT_EQ(env.find("broker-secret"), std::string::npos);
  EXPECT_TRUE(WaitForLog("INFO | Notification n-1 shown to " + std::string(getpwuid(geteuid())->pw_name)));
}

TEST_F(SessionNotifierTest, ChildrenThatDoNotShowItAreOneLogLineEach) {
  const std::string me = getpwuid(geteuid())->pw_name;
  struct Case {
    std::string body;
    std::string line;
  };
  const Case cases[] = {
      {R"(echo '{"absent": true}')", "INFO | No notification server on the session bus of " + me + "; skipped"},
      {R"(echo '{"failed": "cannot connect"}')", "WARNING | Notification not shown to " + me + ": cannot connect"},
      {"exit 3", "WARNING | Notification not shown to " + me + ": no answer"},
      {"echo 'not json'", "WARNING | Notification not shown to " + me + ": no answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The cases share one log, so without this the lines of earlier cases would be compared too.
    t.log.Clear();
    auto notifier = Notifier(c.body);
    notifier->Deliver(Request());
    // Read without waiting: the line has to be logged by the time Deliver returns, even for a
    // child that exits without an answer.
    EXPECT_EQ(t.log.lines(), (std::vector<std::string>{c.line}));
  }
  EXPECT_TRUE(t.session.published().empty());
}

TEST_F(SessionNotifierTest, AnswersAreAwaitedForTheTimeAndGraceAndForAtMost32) {
  // `exec` puts sleep in the shell's own process, so ending the child leaves no sleep behind. It
  // stays silent with its output open for 30 s, so only the notifier's own limit can end the wait
  // early.
  auto notifier = Notifier(R"(echo '{"shown": 1}'; exec sleep 30)", 300ms);
  agent::NotificationRequest r = Request(json(1));
  // No timeout of its own leaves just the grace: 0 s and 300 ms, well within the 3 s of
  // WaitForLog.
  r.timeout_seconds = 0;
  const auto start = std::chrono::steady_clock::now();
  notifier->Deliver(r);
  ASSERT_TRUE(WaitForLog("INFO | Stopped awaiting the answers to notification 1 of " +
                         std::string(getpwuid(geteuid())->pw_name)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // 32 awaited at once; the 33rd is shown, its answers not awaited.
  auto many = Notifier(R"(echo '{"shown": 1}'; exec sleep 30)");
  // Ids 0 to 32 make 33 deliveries. The 60 s grace and the 30 s sleep keep the first 32 awaited
  // while the loop runs, so exactly one is refused.
  for (int i = 0; i < agent::kMaxListening + 1; ++i) many->Deliver(Request(json(i)));
  size_t refused = 0;
  for (const auto& line : t.log.lines())
    if (line.find("are not awaited: 32 notifications are awaited already") != std::string::npos) ++refused;
  EXPECT_EQ(refused, 1u);
  many.reset();  // ends its children
}

}  // namespace

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The real child (relaymon's own) on a real bus with dunst, for an agent
// run by the session's user itself: it shows the notification on its own
// session bus and its answer comes back.
TEST(E2ESessionNotifier, AnAgentRunByItsUserShowsOnItsOwnSessionBus) {
  if (!testing_support::SessionBusAvailable(true)) GTEST_SKIP() << "dbus-daemon or dunst is not installed";
  if (!testing_support::XorgAvailable()) GTEST_SKIP() << "no Xorg with the dummy driver";
  // Started first because dunst needs a display; as locals go in reverse order, it also outlives
  // the bus and the notifier.
  testing_support::XorgServer xorg;
  testing_support::SessionBus bus;
  bus.StartDunst(xorg.display());
  testing_support::TestEnv t;
  t.env.identity.host = "box";
  agent::SessionNotifierSetup setup;
  setup.program = testing_support::AgentProcess::RelaymonPath();
  setup.every_session = false;
  setup.own_bus_address = bus.address();
  setup.own_runtime_dir = bus.runtime_dir();
  auto notifier = agent::MakeSessionNotifier(t.env, setup);
  agent::NotificationRequest r;
  r.title = "Own";
  r.message = "session";
  r.id = "mine";
  notifier->Deliver(r);
  // Read without waiting, so Deliver may return only once dunst displays the notification.
  EXPECT_EQ(bus.DunstCount("displayed"), 1);
  // Closing it by hand is what makes the answer "dismissed"; nothing else in the test ends the
  // notification.
  ASSERT_EQ(bus.RunAsUser({"/usr/bin/dunstctl", "close"}).second, 0);
  for (int i = 0; i < 500 && t.session.published().empty(); ++i) std::this_thread::sleep_for(10ms);
  // On failure the last log line is shown, as it is the likeliest to tell why no event came.
  ASSERT_EQ(t.session.published().size(), 1u) << (t.log.lines().empty() ? "" : t.log.lines().back());
  EXPECT_EQ(json::parse(t.session.published()[0].payload),
            (json{{"id", "mine"}, {"action", nullptr}, {"closed", "dismissed"}}));
}

}  // namespace

namespace {

// The child program itself, on requests it cannot use and a bus that is
// not there: one "failed" line each, status 1.
TEST(NotificationChildTest, UnusableRequestsAndMissingBusesEndInOneFailedLine) {
  // Built by the agent's own function, so the cases that use it can fail only because of the bus.
  const std::string good =
      agent::NotificationChildRequest(agent::NotificationRequest{"t", "m", {}, std::nullopt, {}, nullptr}, 0);
  struct Case {
    std::string input;
    std::string bus;
  };
  const Case cases[] = {
      {"not json\n", "unix:path=/nowhere"},
      {"{\"title\": 1}\n", "unix:path=/nowhere"},
      {std::string(70 * 1024, 'x'), "unix:path=/nowhere"},
      {good, ""},
      {good, "tcp:host=127.0.0.1,port=1"},
      {good, "unix:path=/nowhere/bus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40) + " on " + c.bus);
    std::istringstream in(c.input);
    std::ostringstream out;
    // Runs in the test's process on string streams: the return value is what the program would
    // give as its status.
    EXPECT_EQ(agent::RunNotificationChild(in, out, c.bus), 1);
    const std::string text = out.str();
    ASSERT_FALSE(text.empty());
    // The first line end is also the last character, so the output is exactly one complete line.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_TRUE(json::parse(text).contains("failed")) << text;
  }
}

}  // namespace
