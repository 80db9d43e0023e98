/*
 * Drives check_router with a runner that records commands and a publisher that records messages.
 * The probe asks nvram for two VPN states, tries two mail hosts with ncat and reads the
 * port-forward list last. It stores the outcomes in Stats and publishes that record as JSON. Stats
 * outlives a single probe, so values carry over from one run to the next unless a test points
 * t_.env.stats at a fresh record.
 */
#include "agent/router_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/agent/agent_env_test.h"

namespace {

using testing_support::RecordedCall;

class RouterProbe : public testing_support::AgentEnvTest {
 protected:
  // Answers like a router whose port-forward list is `rules`; ncat reaches
  // only the first mail host.
  void Answer(const std::string& rules) {
    runner_.SetResponder([rules](const RecordedCall& c) -> platform::CaptureResult {
      if (c.shell == "nvram get vpn_client1_state") return {"2", 0};
      if (c.shell == "nvram get vpn_client2_state") return {"0", 0};
      if (c.shell == "nvram get vts_rulelist") return {rules, 0};
      if (c.shell == "ncat -z 10.9.8.7 25") return {"", 0};
      return {"Ncat: Connection refused.", 1};
    });
  }
};

TEST_F(RouterProbe, FillsStatsInOrderAndPublishesRetained) {
  Answer("<web>80>10.0.0.9>80>TCP><HTTPS>443>10.0.0.2>443>TCP><HTTPS>8443>10.0.0.3>443>TCP>");
  agent::check_router(env());
  std::vector<std::string> commands;
  for (const auto& c : runner_.calls()) {
    EXPECT_EQ(c.way, "shell_capture");
    commands.push_back(c.shell);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"nvram get vpn_client1_state", "nvram get vpn_client2_state",
                                                "ncat -z 10.9.8.7 25", "ncat -z 10.9.8.6 25",
                                                "nvram get vts_rulelist"}));
  const std::string json =
      R"({"vpnclient1": "2", "vpnclient2": "0", "mail_nas": "available", "mail_rasp": "unavailable", "serv_dest": "10.0.0.2"})";
  ASSERT_EQ(publisher_.attempts().size(), 1u);
  EXPECT_EQ(publisher_.attempts()[0], (testing_support::PublishedMessage{"home-assistant/router/hwstats", json, true}));
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Openvpn1 Status : 2", "Openvpn2 Status : 0"}));
}

TEST_F(RouterProbe, ProgramsRunUnderTheCLocaleWithinTheBudget) {
  using namespace std::chrono_literals;
  // Every mail host hangs until the probe stops it.
  runner_.SetResponder([](const RecordedCall& c) -> platform::CaptureResult {
    if (c.shell.rfind("ncat", 0) == 0) {
      // Sleeping for the full deadline really uses up the budget. If the first mail host takes
      // 1000 of the 1500 ms, the second is left about 500 and the port-forward list nothing, which
      // makes four calls instead of five.
      std::this_thread::sleep_for(*c.options.deadline);
      return {"", 137, true};
    }
    return {"2", 0};
  });
  auto start = std::chrono::steady_clock::now();
  agent::check_router(env(), 1500ms);
  // The sleeps are real, so the extra 500 ms leave room for scheduling delays.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms + 500ms);
  auto calls = runner_.calls();
  ASSERT_EQ(calls.size(), 4u) << "no time was left for the port-forward list";
  for (const auto& c : calls) {
    SCOPED_TRACE(c.shell);
    EXPECT_TRUE(c.options.c_locale);
    // This must stop the test when no deadline was given, because the next check dereferences it.
    ASSERT_TRUE(c.options.deadline);
    EXPECT_LE(*c.options.deadline, 1000ms) << "one mail host cannot take the whole budget";
  }
  EXPECT_EQ(t_.stats.ToJson(),
            R"({"vpnclient1": "2", "vpnclient2": "2", "mail_nas": "unavailable", "mail_rasp": "unavailable"})");
  EXPECT_EQ(publisher_.attempts().size(), 1u) << "the record is published all the same";
}

TEST_F(RouterProbe, ValuesOfProgramsThatNeverRanKeepThoseOfTheLastProbe) {
  using namespace std::chrono_literals;
  const std::string full =
      R"({"vpnclient1": "2", "vpnclient2": "0", "mail_nas": "available", "mail_rasp": "unavailable", "serv_dest": "10.0.0.2"})";
  Answer("<HTTPS>443>10.0.0.2>443>TCP>");
  agent::check_router(env());
  ASSERT_EQ(t_.stats.ToJson(), full);

  // A spent budget runs nothing: the record is published as it was.
  runner_.Clear();
  // Both recorders are emptied so that the calls and messages checked below belong to the second
  // probe alone.
  publisher_.Clear();
  agent::check_router(env(), 0ms);
  EXPECT_TRUE(runner_.calls().empty());
  ASSERT_EQ(publisher_.attempts().size(), 1u);
  EXPECT_EQ(publisher_.attempts()[0].payload, full);
  auto log = LogMessages();
  EXPECT_NE(std::find(log.begin(), log.end(), "Openvpn1 Status : 2"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Not run, no time left : nvram get vpn_client1_state"), log.end());

  // A first probe without time has nothing to keep: the keys take their
  // places with no value learned.
  agent::Stats fresh;
  t_.env.stats = &fresh;
  agent::check_router(env(), 0ms);
  EXPECT_EQ(fresh.ToJson(), R"({"vpnclient1": "", "vpnclient2": "", "mail_nas": "unavailable", "mail_rasp": "unavailable"})");
  // The local record ends with this test while the fixture lives on, so the environment must not
  // keep pointing at it.
  t_.env.stats = &t_.stats;
}

TEST_F(RouterProbe, ServDestOnlyFromAnExactHttpsEntry) {
  // These lists give no destination for different reasons: nothing in the list, a name in the
  // wrong case, four fields instead of five, and text without any mark.
  for (const char* rules : {"", "<https>443>10.0.0.2>443>TCP>", "<HTTPS>443>10.0.0.2>443", "garbage"}) {
    SCOPED_TRACE(rules);
    agent::Stats fresh;
    t_.env.stats = &fresh;
    Answer(rules);
    agent::check_router(env());
    EXPECT_FALSE(fresh.Get("serv_dest").has_value());
    t_.env.stats = &t_.stats;
  }
  // A value set before (by a router command) stays when the list has none.
  Answer("");
  // This first probe puts its four keys into the record before serv_dest and fw are set by hand.
  // The JSON expected below relies on that order, since a later probe updates keys in place.
  agent::check_router(env());
  t_.stats.Set("serv_dest", std::string("10.0.0.44"));
  t_.stats.Set("fw", 1LL);
  Answer("");
  agent::check_router(env());
  EXPECT_EQ(t_.stats.ToJson(),
            R"({"vpnclient1": "2", "vpnclient2": "0", "mail_nas": "available", "mail_rasp": "unavailable", "serv_dest": "10.0.0.44", "fw": 1})");
}

TEST_F(RouterProbe, ProgramsThatCannotRunStillGiveAReport) {
  // The exception must not leave check_router. For nvram its message becomes the value, for ncat
  // it counts as unavailable, and for the list it leaves serv_dest out.
  runner_.SetResponder([](const RecordedCall&) -> platform::CaptureResult {
    throw platform::ProcessError("cannot start /bin/sh: No such file or directory");
  });
  agent::check_router(env());
  EXPECT_EQ(t_.stats.ToJson(),
            R"({"vpnclient1": "cannot start /bin/sh: No such file or directory", "vpnclient2": "cannot start /bin/sh: No such file or directory", "mail_nas": "unavailable", "mail_rasp": "unavailable"})");
  EXPECT_EQ(publisher_.attempts().size(), 1u);
}

// Unquoted, the space would split the program path in two and the semicolon would end the ncat
// command and start another. Words without such characters stay bare, as "ncat" and "25" do here.
TEST_F(RouterProbe, HostAndProgramSettingsAreQuotedAsShellWords) {
  settings_.NVRAM = "/opt/my nvram";
  settings_.MAIL_NAS_HOST = "mail;reboot";
  agent::check_router(env());
  auto calls = runner_.calls();
  // The fixed order of commands gives the indexes used below: 0 is the first nvram call and 2 the
  // first mail host.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].shell, "'/opt/my nvram' get vpn_client1_state");
  EXPECT_EQ(calls[2].shell, "ncat -z 'mail;reboot' 25");
}

}  // namespace
