// Router commands: the four switch actions, "openvpn", "serv_dest" and the
// ban list, with the status record, its publication and the failure paths.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "agent/discovery_publisher.h"
#include "agent/stats.h"
#include "commands/router_commands.h"
#include "tests/commands/command_fixture.h"

namespace commands_test {
namespace {

using testing_support::PublishedMessage;
using testing_support::RecordedCall;

// The status record is expected on this topic, and so is the "failed" that a switch action sends
// when it goes wrong.
const std::string kStatsTopic = "kelvane/systems/router/stats";

// Puts the agent on the host "router" with one entry already in its status record. The commands
// change that record and most publish it as JSON, keys in order of first insertion. The record
// lives as long as the test, so when several messages are sent in a row, each expected JSON text
// also holds what the earlier ones set.
class RouterCommandTest : public CommandTest {
 protected:
  RouterCommandTest() {
    identity.SetSystem(identity.curos, "router");
    settings.ROUTER_CMD_PATH = "/root/router_cmd.sh";
    // The probe has already filled the record.
    stats.Set("vpnclient1", std::string("2"));
  }
};

TEST_F(RouterCommandTest, SwitchActionsStartTheScriptAndPublishTheRecord) {
  struct Case {
    const char* cmd_line;
    platform::Argv argv;
    std::string json;
  };
  // The last digit of the command line is the value given to "-v". The wireless actions store the
  // text "allow" or "off", the firewall actions the bare number 1 or 0. Since the rows build on
  // each other, the firewall rows still show "macfilter": "off" from wireless0.
  const Case cases[] = {
      {"wireless1", {"/root/router_cmd.sh", "-t", "wireless", "-v", "1", "-m", "set"},
       R"({"vpnclient1": "2", "macfilter": "allow"})"},
      {"wireless0", {"/root/router_cmd.sh", "-t", "wireless", "-v", "0", "-m", "set"},
       R"({"vpnclient1": "2", "macfilter": "off"})"},
      {"fw1",
       {"/root/router_cmd.sh", "-t", "firewall", "-n", "DOZADIR-ERAR", "-p", "enabled", "-v", "1",
        "-m", "set"},
       R"({"vpnclient1": "2", "macfilter": "off", "fw": 1})"},
      {"fw0",
       {"/root/router_cmd.sh", "-t", "firewall", "-n", "DOZADIR-ERAR", "-p", "enabled", "-v", "0",
        "-m", "set"},
       R"({"vpnclient1": "2", "macfilter": "off", "fw": 0})"},
  };
  // Run in sequence: each key keeps the place it took first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd_line);
    runner.Clear();
    // Only the call and publish records are cleared here. The status record is kept on purpose, as
    // the expected JSON grows from row to row.
    session.Clear();
    Outcome out = Send(std::string(R"({"cmd": "uci", "cmd_line": ")") + c.cmd_line + "\"}");
    EXPECT_EQ(Started(), (std::vector<platform::Argv>{c.argv}));
    // One publish, not retained and accepted.
    EXPECT_EQ(session.attempts(), (std::vector<PublishedMessage>{{kStatsTopic, c.json, false, true}}));
    std::vector<std::string> tail(out.console.begin() + 8, out.console.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"uci1", std::string("Executing ") + c.cmd_line, "sending"}));
    // The first six log lines report the message itself, as the first eight do on the console. The
    // handler adds the action and, after the publish, the payload.
    std::vector<std::string> log_tail(out.log.begin() + 6, out.log.end());
    EXPECT_EQ(log_tail, (std::vector<std::string>{std::string("INFO | Executing ") + c.cmd_line,
                                                  "INFO | Payload : " + c.json}));
  }
}

// With discovery on, the record also goes at once, retained, where the
// router's entities read it: a switch must not wait for the next probe.
// (Without discovery the tests above see the one publish on the stats topic.)
TEST_F(RouterCommandTest, WithDiscoveryTheRecordAlsoGoesWhereTheEntitiesReadIt) {
  // Built on the same session, so its messages land in the same list of attempts and their order
  // can be checked. It is a local object that env only points to, so it must outlive each Send of
  // this test.
  agent::DiscoveryPublisher discovery({"router", agent::RoleOf("router", "Linux"), "kelvane", "homeassistant", "1.0"}, session);
  env.discovery = &discovery;
  const std::string entities = "home-assistant/router/hwstats";
  Send(R"({"cmd": "uci", "cmd_line": "wireless1"})");
  const std::string record = R"({"vpnclient1": "2", "macfilter": "allow"})";
  // The stats topic comes first and is not retained; the copy for the entities is.
  EXPECT_EQ(session.attempts(),
            (std::vector<PublishedMessage>{{kStatsTopic, record, false, true}, {entities, record, true, true}}));
  session.Clear();
  Send(R"({"cmd": "banip", "status": "disable"})");
  const std::string paused = R"({"vpnclient1": "2", "macfilter": "allow", "banip": "paused"})";
  // A ban-list action retains the message on the stats topic too, unlike a switch action. The
  // "macfilter" entry is left from the message before.
  EXPECT_EQ(session.attempts(),
            (std::vector<PublishedMessage>{{kStatsTopic, paused, true, true}, {entities, paused, true, true}}));
}

TEST_F(RouterCommandTest, SwitchActionFailuresPublishFailed) {
  stats.Set("macfilter", std::string("off"));
  struct Case {
    const char* name;
    bool start_fails;
    int refuse;
    std::vector<PublishedMessage> attempts;
    std::string macfilter_after;
    bool catch_all;
  };
  // The record changes between the start of the script and the publish. A script that does not
  // start therefore leaves "off" in place, while a refused publish finds "allow" already stored
  // and does not take it back. The catch-all is reached only when the "failed" message is refused
  // as well.
  const Case cases[] = {
      {"script cannot be started: record unchanged", true, 0,
       {{kStatsTopic, "failed", false, true}}, "off", false},
      {"record publish refused: the change stays", false, 1,
       {{kStatsTopic, R"({"vpnclient1": "2", "macfilter": "allow"})", false, false},
        {kStatsTopic, "failed", false, true}},
       "allow", false},
      {"both publishes refused", false, 2,
       {{kStatsTopic, R"({"vpnclient1": "2", "macfilter": "allow"})", false, false},
        {kStatsTopic, "failed", false, false}},
       "allow", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier row may have left "allow" behind. Starting from "off" makes it visible whether
    // this row changed the entry.
    stats.Set("macfilter", std::string("off"));
    session.Clear();
    // Counts refusals from the next publish on: 1 hits the record only, 2 also the "failed" that
    // follows, and 0 refuses nothing.
    session.RefuseNext(c.refuse);
    runner.SetResponder([&c](const RecordedCall&) -> platform::CaptureResult {
      if (c.start_fails) throw platform::ProcessError("no script");
      return {};
    });
    Outcome out = Send(R"({"cmd": "uci", "cmd_line": "wireless1"})");
    EXPECT_EQ(session.attempts(), c.attempts);
    EXPECT_EQ(stats.Get("macfilter"), agent::JsonScalar(c.macfilter_after));
    EXPECT_TRUE(Contains(out.console, "failed to execute!"));
    // Comparing the two truth values checks both directions: a row without the catch-all must end
    // in some other line.
    EXPECT_EQ(out.console.back() == "not a json!", c.catch_all);
    // The payload is logged only after an accepted publish, so none of these rows may show it.
    for (const auto& line : out.log) EXPECT_EQ(line.find("Payload : "), std::string::npos);
  }
}

TEST_F(RouterCommandTest, UciWithoutAnActionOrUsableCmdLine) {
  // An unknown but textual command line is reported and then ignored. It is no error, so the
  // catch-all stays away and nothing runs or is published.
  Outcome out = Send(R"({"cmd": "uci", "cmd_line": "reboot"})");
  EXPECT_EQ(std::vector<std::string>(out.console.begin() + 8, out.console.end()),
            (std::vector<std::string>{"uci1", "Executing reboot"}));
  EXPECT_EQ(out.log.back(), "INFO | Executing reboot");
  EXPECT_TRUE(runner.calls().empty());
  EXPECT_TRUE(session.attempts().empty());

  // Without a text in "cmd_line" there is nothing to compare with the known actions, and the
  // message ends in the catch-all.
  for (const char* payload : {R"({"cmd": "uci"})", R"({"cmd": "uci", "cmd_line": 4})"}) {
    SCOPED_TRACE(payload);
    out = Send(payload);
    EXPECT_EQ(out.console.back(), "not a json!");
    EXPECT_TRUE(runner.calls().empty());
  }
}

TEST_F(RouterCommandTest, OpenvpnRunsServiceWithTheTargetAndWaits) {
  settings.SERVICE = "/sbin/service";
  Outcome out = Send(R"({"cmd": "uci", "cmd_line": "openvpn", "target": "restart_vpnclient1"})");
  auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The switch actions only start their script, whereas this one waits for the service command to
  // finish.
  EXPECT_EQ(calls[0].way, "run_wait");
  // The target is passed as a single argument, with nothing split off or added.
  EXPECT_EQ(calls[0].argv, (platform::Argv{"/sbin/service", "restart_vpnclient1"}));
  EXPECT_EQ(out.console.back(), "/sbin/service restart_vpnclient1");
  EXPECT_TRUE(session.attempts().empty());

  // No target, or one that service would read as an option: nothing runs.
  for (const char* members : {"", R"(, "target": "--help")", R"(, "target": -1)"}) {
    SCOPED_TRACE(members);
    runner.Clear();
    out = Send(std::string(R"({"cmd": "uci", "cmd_line": "openvpn")") + members + "}");
    EXPECT_EQ(out.console.back(), "not a json!");
    EXPECT_TRUE(runner.calls().empty());
  }
  // Here out still holds the last pass of the loop, the numeric target -1. Its text form "-1" is
  // what gets checked and quoted.
  EXPECT_EQ(out.log.back(), R"(WARNING | Refused openvpn service action "-1": begins with "-")");
}

// Covers "serv_dest", which reads the port-forwarding list from nvram, points the HTTPS and HTTP
// rules at the target, adds missing default rules, writes the list back, commits it and restarts
// the firewall. The fake runner supplies the list, and the text handed to "nvram set" shows the
// result.
class ServDestTest : public RouterCommandTest {
 protected:
  // nvram answers `list` to the list query.
  void AnswerList(const std::string& list) {
    runner.SetResponder([list](const RecordedCall& call) {
      if (call.way == "shell_capture" && call.shell == "nvram get vts_rulelist")
        return platform::CaptureResult{list, 0};
      // This answer comes back as the last log line, "INFO | Done.".
      if (call.way == "shell_capture" && call.shell == "service restart_firewall")
        return platform::CaptureResult{"Done.", 0};
      // The set and the commit fall through to here and get an empty default result.
      return platform::CaptureResult{};
    });
  }
  // The list text handed to "nvram set".
  std::string WrittenList() {
    // Looks for the first three-part call of the form {"nvram", "set", "vts_rulelist=..."}. The
    // prefix has 13 characters, so substr(13) leaves the bare list.
    for (const auto& call : runner.calls())
      if (call.way == "run_wait" && call.argv.size() == 3 && call.argv[1] == "set" &&
          call.argv[2].rfind("vts_rulelist=", 0) == 0)
        return call.argv[2].substr(13);
    // Cannot be mistaken for an empty list, which would come back as "".
    return "<none>";
  }
};

TEST_F(ServDestTest, RepointsKnownRulesAndAddsMissingDefaults) {
  // Differs from the target sent below, so the expected texts show that added rules get the
  // default destination and not the target.
  const std::string d = "192.0.2.10";  // the default forward destination
  auto rule = [](std::string name, std::string port, std::string dest) {
    return "<" + name + ">" + port + ">" + dest + ">" + port + ">TCP>";
  };
  std::string mail = rule("EMAIL_25", "25", d) + rule("EMAIL_465", "465", d) +
                     rule("EMAIL_993", "993", d) + rule("EMAIL_995", "995", d) +
                     rule("EMAIL_587", "587", d) + rule("EMAIL_143", "143", d);
  struct Case {
    const char* name;
    std::string list;
    std::string written;
    std::optional<std::string> serv_dest;
  };
  const Case cases[] = {
      {"HTTPS and HTTP repointed, mail rules appended",
       "<HTTPS>443>10.0.0.5>443>TCP><HTTP>8080>10.0.0.6>80>UDP>",
       "<HTTPS>443>198.51.100.7>443>TCP><HTTP>8080>198.51.100.7>80>UDP>" + mail,
       "10.0.0.6"},
      {"empty list: the eight defaults, target absent",
       "",
       rule("HTTPS", "443", d) + rule("HTTP", "80", d) + mail,
       std::nullopt},
      {"sixth field dropped, four-field piece skipped, other rules kept",
       "<SSH>22>10.0.0.9>22>TCP>extra><X>1>2>3<HTTPS>443>10.0.0.5>443>TCP>",
       "<SSH>22>10.0.0.9>22>TCP><HTTPS>443>198.51.100.7>443>TCP>" + rule("HTTP", "80", d) + mail,
       "10.0.0.5"},
      {"a name seen twice keeps its first place with the later entry",
       "<HTTP>80>10.0.0.1>80>TCP><SSH>22>10.0.0.9>22>TCP><HTTP>81>10.0.0.2>81>TCP>",
       "<HTTP>81>198.51.100.7>81>TCP><SSH>22>10.0.0.9>22>TCP>" + rule("HTTPS", "443", d) + mail,
       "10.0.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner.Clear();
    agent::Stats fresh;
    env.stats = &fresh;
    AnswerList(c.list);
    Outcome out = Send(R"({"cmd": "uci", "cmd_line": "serv_dest", "target": "198.51.100.7"})");
    EXPECT_FALSE(Contains(out.console, "not a json!"));
    std::string written = WrittenList();
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(fresh.Get("serv_dest"),
              c.serv_dest ? std::optional<agent::JsonScalar>(*c.serv_dest) : std::nullopt);
    // Put back before fresh goes out of scope, and before the ASSERT below, which can leave the
    // test early.
    env.stats = &stats;
    auto calls = runner.calls();
    // Read, set, commit, restart: the commit must follow the set to save the new list, and the
    // firewall must restart last to pick it up.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].shell, "nvram get vts_rulelist");
    EXPECT_TRUE(calls[0].options.c_locale);
    // The set is the only step given as an argument list instead of a shell line. The list is full
    // of "<" and ">", which a shell would take as redirections.
    EXPECT_EQ(calls[1].way, "run_wait");
    EXPECT_EQ(calls[1].argv[0], "nvram");
    EXPECT_EQ(calls[2].shell, "nvram commit");
    EXPECT_EQ(calls[3].shell, "service restart_firewall");
    // Reading and setting the list take the usual deadline; saving it and
    // restarting the firewall run to their end (bounded against a hang).
    EXPECT_EQ(calls[0].options.deadline, std::nullopt);
    EXPECT_EQ(calls[1].options.deadline, std::nullopt);
    EXPECT_EQ(calls[2].options.deadline, std::chrono::minutes(10));
    EXPECT_EQ(calls[3].options.deadline, std::chrono::minutes(10));
    EXPECT_TRUE(session.attempts().empty());  // the record goes out with the next publication
    // Skips the six lines common to every message. The rest fixes the order of the progress lines,
    // with the target in the first of them and the output of the firewall restart at the end.
    EXPECT_EQ(std::vector<std::string>(out.log.begin() + 6, out.log.end()),
              (std::vector<std::string>{"INFO | Executing serv_dest",
                                        "INFO | Payload111111 : 198.51.100.7", "INFO | Payload111112",
                                        "INFO | Payload111113", "INFO | Payload1111135",
                                        "INFO | Payload111114", "INFO | Done."}));
    EXPECT_TRUE(Contains(out.console, "nvram set vts_rulelist=" + written));
    EXPECT_TRUE(Contains(out.console, written));
  }
}

TEST_F(ServDestTest, TargetIsLoggedLowerCasedButWrittenUnchanged) {
  AnswerList("<HTTPS>443>10.0.0.5>443>TCP>");
  Outcome out = Send(R"({"cmd": "uci", "cmd_line": "serv_dest", "target": "2001:DB8::A"})");
  EXPECT_TRUE(Contains(out.log, "INFO | Payload111111 : 2001:db8::a"));
  // Only the start of the list is compared, because the default rules that were missing follow it.
  EXPECT_EQ(WrittenList().rfind("<HTTPS>443>2001:DB8::A>443>TCP>", 0), 0u) << WrittenList();
}

TEST_F(ServDestTest, TargetThatIsNoAddressStopsBeforeAnythingRuns) {
  struct Case {
    const char* members;
    const char* logged;   // the target's log line; "" when the member itself is unusable
    const char* warning;
  };
  const Case cases[] = {
      {"", "", ""},
      {R"(, "target": 5)", "", ""},
      {R"(, "target": "1.2.3.4>9>TCP><EVIL>1")", "INFO | Payload111111 : 1.2.3.4>9>tcp><evil>1",
       R"(WARNING | Refused forward destination "1.2.3.4>9>TCP><EVIL>1": not an IP address)"},
      {R"(, "target": "nas.example")", "INFO | Payload111111 : nas.example",
       R"(WARNING | Refused forward destination "nas.example": not an IP address)"},
      {R"(, "target": "10.0.0.0/8")", "INFO | Payload111111 : 10.0.0.0/8",
       R"(WARNING | Refused forward destination "10.0.0.0/8": not an IP address)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    runner.Clear();
    // A usable list is in place, so the target is the only reason for nothing to run.
    AnswerList("<HTTPS>443>10.0.0.5>443>TCP>");
    Outcome out = Send(std::string(R"({"cmd": "uci", "cmd_line": "serv_dest")") + c.members + "}");
    EXPECT_EQ(out.console.back(), "not a json!");
    // Even the list query is absent: the target is checked before nvram is read.
    EXPECT_TRUE(runner.calls().empty());
    // An empty string marks the rows whose target is missing or not text; they have no target line
    // to compare.
    if (*c.logged) {
      // The target is logged first, as for every serv_dest, then refused.
      ASSERT_GE(out.log.size(), 2u);
      EXPECT_EQ(out.log[out.log.size() - 2], c.logged);
      EXPECT_EQ(out.log.back(), c.warning);
    }
  }
}

TEST_F(ServDestTest, NvramSetThatCannotStartEndsInTheCatchAll) {
  runner.SetResponder([](const RecordedCall& call) -> platform::CaptureResult {
    // Only the set uses "run_wait". The query before it returns an empty list, which is no error,
    // so the handler gets as far as writing the defaults.
    if (call.way == "run_wait") throw platform::ProcessError("no nvram");
    return {};
  });
  Outcome out = Send(R"({"cmd": "uci", "cmd_line": "serv_dest", "target": "10.1.1.1"})");
  EXPECT_EQ(out.console.back(), "not a json!");
  EXPECT_EQ(runner.calls().size(), 2u);  // the list query, the failed set; no commit
}

// Adds nothing to the router fixture; its own name groups the ban-list tests.
class BanipTest : public RouterCommandTest {};

TEST_F(BanipTest, ActionsByStatus) {
  struct Case {
    const char* name;
    std::string members;
    std::string shell;
    std::string log_line;
    std::string json;
    // The whole content of the file after the row, so entries from earlier rows are included.
    std::string blacklist;
  };
  // "ban" runs refresh, "enable" runs resume and "disable" runs suspend. Only the last two set the
  // "banip" entry: the first ban leaves the record without one, and the second still shows
  // "paused" from the row before. A target sent along with "disable" is ignored.
  const Case cases[] = {
      {"ban appends and refreshes", R"("status": "ban", "target": "203.0.113.9")",
       "/etc/init.d/banip refresh",
       "INFO | Banning 203.0.113.9: appending to " + settings.BANIP_BLACKLIST_PATH +
           " and running /etc/init.d/banip refresh",
       R"({"vpnclient1": "2"})", "203.0.113.9\n"},
      {"enable resumes", R"("status": "enable")", "/etc/init.d/banip resume",
       "INFO | /etc/init.d/banip resume", R"({"vpnclient1": "2", "banip": "enabled"})",
       "203.0.113.9\n"},
      {"disable suspends", R"("status": "disable", "target": "x")", "/etc/init.d/banip suspend",
       "INFO | /etc/init.d/banip suspend", R"({"vpnclient1": "2", "banip": "paused"})",
       "203.0.113.9\n"},
      {"an IPv6 network is banned too", R"("status": "ban", "target": "2001:db8::/32")",
       "/etc/init.d/banip refresh",
       "INFO | Banning 2001:db8::/32: appending to " + settings.BANIP_BLACKLIST_PATH +
           " and running /etc/init.d/banip refresh",
       R"({"vpnclient1": "2", "banip": "paused"})", "203.0.113.9\n2001:db8::/32\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record and the blacklist file are left alone, because the later rows expect what the
    // earlier ones put there.
    runner.Clear();
    session.Clear();
    Outcome out = Send(R"({"cmd": "banip", )" + c.members + "}");
    auto calls = runner.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].way, "shell_capture");
    EXPECT_EQ(calls[0].shell, c.shell);
    EXPECT_EQ(calls[0].options.deadline, std::chrono::minutes(10)) << "a ban-list action runs to its end";
    EXPECT_EQ(out.log.back(), c.log_line);
    // Retained, unlike the record after a switch action.
    EXPECT_EQ(session.attempts(), (std::vector<PublishedMessage>{{kStatsTopic, c.json, true, true}}));
    // Comparing the full text shows that a ban appends one line and keeps the older ones, and that
    // enable and disable do not touch the file.
    EXPECT_EQ(testing_support::ReadFile(settings.BANIP_BLACKLIST_PATH), c.blacklist);
    EXPECT_FALSE(Contains(out.console, "not a json!"));
  }
}

TEST_F(BanipTest, AnActionStoppedAtItsBoundIsLoggedAndTheRecordStillGoesOut) {
  runner.SetResponder([](const RecordedCall&) {
    platform::CaptureResult r;
    r.status = 137;
    // This flag leads to the deadline warning expected below.
    r.timed_out = true;
    return r;
  });
  Outcome out = Send(R"({"cmd": "banip", "status": "enable"})");
  EXPECT_TRUE(Contains(out.log, "WARNING | Stopped at its deadline : /etc/init.d/banip resume"));
  // The record says "enabled" although the action was cut short: it holds the state asked for, not
  // a confirmed one.
  EXPECT_EQ(session.attempts(), (std::vector<PublishedMessage>{
                                    {kStatsTopic, R"({"vpnclient1": "2", "banip": "enabled"})", true, true}}));
}

TEST_F(BanipTest, FailuresAndOutcomesThatDoNotStopThePublish) {
  // A shell that cannot be started does not stop the record from going out.
  runner.SetResponder([](const RecordedCall&) -> platform::CaptureResult {
    throw platform::ProcessError("no shell");
  });
  Outcome out = Send(R"({"cmd": "banip", "status": "enable"})");
  EXPECT_EQ(session.attempts(),
            (std::vector<PublishedMessage>{
                {kStatsTopic, R"({"vpnclient1": "2", "banip": "enabled"})", true, true}}));
  // Removes the throwing responder, so that the rows below fail because of their own input.
  runner.SetResponder(nullptr);

  struct Case {
    const char* name;
    std::string members;
  };
  const Case refused[] = {
      {"unknown status", R"("status": "pause", "target": "1.2.3.4")"},
      {"numeric status", R"("status": 1)"},
      {"missing status", R"("target": "1.2.3.4")"},
      {"ban without target", R"("status": "ban")"},
      {"ban target with a line break", R"("status": "ban", "target": "1.2.3.4\n0.0.0.0/0")"},
      {"ban target a number", R"("status": "ban", "target": 42)"},
      {"ban target a host name", R"("status": "ban", "target": "evil.example")"},
      {"ban prefix out of range", R"("status": "ban", "target": "1.2.3.4/33")"},
      {"ban target an option", R"("status": "ban", "target": "-1.2.3.4")"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    runner.Clear();
    session.Clear();
    // With the file gone, the empty content expected at the end of the pass means that this very
    // row wrote nothing.
    std::remove(settings.BANIP_BLACKLIST_PATH.c_str());
    out = Send(R"({"cmd": "banip", )" + std::string(c.members) + "}");
    EXPECT_EQ(out.console.back(), "not a json!");
    EXPECT_TRUE(runner.calls().empty());
    EXPECT_TRUE(session.attempts().empty());
    // The "Banning" line may appear only once the target has passed its check.
    for (const auto& line : out.log) EXPECT_EQ(line.find("Banning"), std::string::npos);
    EXPECT_EQ(testing_support::ReadFile(settings.BANIP_BLACKLIST_PATH), "");
  }

  // Here the message itself is valid, and the refused publish alone leads to the catch-all.
  session.RefuseAll(true);
  out = Send(R"({"cmd": "banip", "status": "disable"})");
  EXPECT_EQ(out.console.back(), "not a json!");
  // The entry was "enabled" from the first message of this test. It is now "paused", so the record
  // is changed before the publish and is not rolled back when that fails.
  EXPECT_EQ(stats.Get("banip"), agent::JsonScalar(std::string("paused")));
}

// A ban that did not reach the list is reported; the record, which holds no
// ban entry, is still published as after every ban.
TEST_F(BanipTest, FailedAppendIsReportedAndStillPublishes) {
  struct Case {
    const char* name;
    // Prepares the path so that opening it for appending fails.
    std::function<void(const std::string& path)> spoil;
    const char* reason;
  };
  // The first row creates nothing, so the parent folder is missing. The second makes a folder with
  // the very name of the blacklist file. The reasons are the system's own error texts for these
  // two cases.
  const Case cases[] = {
      {"folder missing", [](const std::string&) {}, "No such file or directory"},
      {"a folder at the path", [](const std::string& p) { std::filesystem::create_directories(p); },
       "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner.Clear();
    session.Clear();
    // Each row gets a path under its own name, so the folders made for one do not affect another.
    // The setting must be changed before spoil receives it.
    settings.BANIP_BLACKLIST_PATH = dir.Sub(std::string(c.name) + "/banip.blacklist");
    c.spoil(settings.BANIP_BLACKLIST_PATH);
    Outcome out = Send(R"({"cmd": "banip", "status": "ban", "target": "203.0.113.9"})");
    // The same sentence is expected on the console and, after "WARNING | ", in the log.
    std::string line = "Ban of 203.0.113.9 failed: cannot append to " + settings.BANIP_BLACKLIST_PATH + ": " + c.reason;
    EXPECT_TRUE(Contains(out.console, line));
    EXPECT_FALSE(Contains(out.console, "not a json!"));
    EXPECT_TRUE(Contains(out.log, "WARNING | " + line));
    EXPECT_EQ(session.attempts(), (std::vector<PublishedMessage>{{kStatsTopic, R"({"vpnclient1": "2"})", true, true}}));
    ASSERT_EQ(runner.calls().size(), 1u);  // the refresh still runs, as after every ban
    EXPECT_EQ(runner.calls()[0].shell, "/etc/init.d/banip refresh");
  }
}

TEST(DefaultForwardRulesTest, EightTcpRulesInOrder) {
  auto rules = commands::DefaultForwardRules("d");
  ASSERT_EQ(rules.size(), 8u);
  // Each default rule uses the same port on both sides, and the given destination goes in
  // unchanged. The order matters because missing rules are appended to an existing list in this
  // sequence.
  EXPECT_EQ(agent::format_vts_rulelist(rules),
            "<HTTPS>443>d>443>TCP><HTTP>80>d>80>TCP><EMAIL_25>25>d>25>TCP><EMAIL_465>465>d>465>TCP>"
            "<EMAIL_993>993>d>993>TCP><EMAIL_995>995>d>995>TCP><EMAIL_587>587>d>587>TCP>"
            "<EMAIL_143>143>d>143>TCP>");
}

}  // namespace
}  // namespace commands_test
