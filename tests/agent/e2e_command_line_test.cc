// relaymon's one-shot modes, option errors and single-instance guard, run as
// a real child process (against a real broker where one is needed).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/version.h"
#include "tests/support/agent_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/stub_program.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MosquittoBroker;
using testing_support::MqttSubscriber;
using testing_support::TempDir;
using Stream = AgentProcess::Stream;

// Puts the program's path in front, so a case lists just the options it is about. `words` is taken
// by value, so the insertion changes a copy and the tables stay as they are; an empty vector gives
// a bare start, which is the daemon.
std::vector<std::string> Relaymon(std::vector<std::string> words) {
  words.insert(words.begin(), AgentProcess::RelaymonPath());
  return words;
}

TEST(E2EOneShot, PublishesOneMessageAndExitsZero) {
  MosquittoBroker broker;
  // The subscriber has to be connected before the first agent runs: the messages are sent without
  // the retain flag, so a later subscriber would get nothing.
  MqttSubscriber sub(broker.port(), broker.user(), broker.password(), "#");
  // The second line joins two options in one word, and the third puts the message ahead of the
  // topic and adds two surplus words. All of the first three must send the same thing.
  const std::vector<std::string> lines[] = {
      {"-p", "-t", "a/b", "-m", "hello"},
      {"-pt", "a/b", "-m", "hello"},
      {"-p", "-m", "hello", "-t", "a/b", "x", "y"},
      {"-p", "-S", "NAME", "VALUE", "-t", "ignored"},  // -p wins; -S is not run
  };
  for (const auto& words : lines) {
    SCOPED_TRACE(words[0] + " " + words[1]);
    // The first three rounds send an identical message, so one left over from the round before
    // could satisfy the wait below.
    sub.Clear();
    auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), broker.password(), "oneshot");
    TempDir stubs;
    // The stub writes down its calls, so an empty record proves that -S did not run. Without it
    // there would be no trace to check.
    testing_support::WriteStub(stubs.Sub("setx"), stubs.Sub("setx.calls"));
    env["RELAYMON_SETX"] = stubs.Sub("setx");
    AgentProcess agent(Relaymon(words), env);
    ASSERT_EQ(agent.WaitExit(), 0) << agent.Read(Stream::kStderr);
    // Picks the fourth line. The topic in the expected text is empty although `-t ignored`
    // follows, and the status has already been asserted to be 0, so this failed send is not
    // reported through the exit status.
    if (words[1] == "-S") {
      EXPECT_EQ(agent.Read(), "oneshot\nFailed to send message to topic \n");
      EXPECT_TRUE(testing_support::ReadFile(stubs.Sub("setx.calls")).empty());
      continue;
    }
    EXPECT_EQ(agent.Read(), "oneshot\nSend `hello` to topic `a/b`\n");
    auto m = sub.WaitFor("a/b", 10s);
    ASSERT_TRUE(m) << "the message must have reached the broker before the process ended";
    EXPECT_EQ(m->payload, "hello");
    EXPECT_FALSE(m->retain);
    // Only the start-up lines are logged.
    EXPECT_EQ(agent.Lines(Stream::kLog).size(), 4u);
  }
  EXPECT_EQ(sub.Count("kelvane/status"), 0u);
}

TEST(E2EOneShot, NoBrokerExitsOneWithADescription) {
  // Nobody listens on this port, so the connection is refused at once and the test does not have
  // to sit through a timeout.
  auto env = AgentProcess::BrokerEnv(testing_support::FreeLoopbackPort(), "tobryn", "x", "oneshot");
  AgentProcess agent(Relaymon({"-p", "-t", "a/b", "-m", "hello"}), env);
  EXPECT_EQ(agent.WaitExit(), 1);
  EXPECT_NE(agent.Read(Stream::kStderr).find("Connection refused"), std::string::npos);
  // The node name is printed before the connection is tried, so it appears even in a run that
  // fails.
  EXPECT_EQ(agent.Read(), "oneshot\n");
}

TEST(E2ECommandLine, OptionErrorsExitTwoWithTheParsersLine) {
  // Each message is the part that follows the program's path: `-x` must print `cli`, then the path
  // followed by `: invalid option -- 'x'`.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-x"}, ": invalid option -- 'x'"},
      {{"-t"}, ": option requires an argument -- 't'"},
      {{"--bogus"}, ": unrecognized option '--bogus'"},
  };
  for (const auto& [words, message] : cases) {
    SCOPED_TRACE(words[0]);
    AgentProcess agent(Relaymon(words), {{"RELAYMON_NODE_NAME", "cli"}});
    EXPECT_EQ(agent.WaitExit(), 2);
    // The parser's line is expected in the same stream as the node name and after it, which fixes
    // the order: name first, options second.
    EXPECT_EQ(agent.Read(), "cli\n" + AgentProcess::RelaymonPath() + message + "\n");
    // The log holds the start-up lines up to the options, nothing after.
    auto log = agent.Lines(Stream::kLog);
    // Has to be an ASSERT, because log[3] is read next and a shorter log would be indexed past its
    // end.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[3].find("| DEBUG | done"), std::string::npos);
  }
}

TEST(E2ECommandLine, UnusableSettingsStopTheStartWithOneLineAndStatusTwo) {
  // The second case leaves an empty host after the comma, the third has a port one above the
  // largest, 65535, and the last gives a certificate without its key. The string beside each is
  // the setting that the error line must name.
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"RELAYMON_MQTT_PORT", "abc"}}, "RELAYMON_MQTT_PORT"},
      {{{"RELAYMON_MQTT_HOST", "127.0.0.1,"}}, "RELAYMON_MQTT_HOST"},
      {{{"RELAYMON_MQTT_HOST", "127.0.0.1,127.0.0.1:65536"}}, "RELAYMON_MQTT_HOST"},
      {{{"RELAYMON_GATEWAY_ADDRESS", "gateway.lan"}}, "RELAYMON_GATEWAY_ADDRESS"},
      {{{"RELAYMON_MQTT_CAFILE", "/ca.crt"}, {"RELAYMON_MQTT_CERTFILE", "/client.crt"}}, "RELAYMON_MQTT_CERTFILE"},
  };
  for (const auto& [vars, name] : cases) {
    SCOPED_TRACE(name);
    auto env = vars;
    env["RELAYMON_NODE_NAME"] = "cli";
    // No words start the daemon, the others the one-shot mode. Both have to refuse the settings in
    // the same way.
    for (const auto& words : {std::vector<std::string>{}, {"-p", "-t", "a/b", "-m", "x"}}) {
      AgentProcess agent(Relaymon(words), env);
      EXPECT_EQ(agent.WaitExit(), 2);
      auto err = agent.Lines(Stream::kStderr);
      ASSERT_EQ(err.size(), 1u);
      // rfind with position 0 can match just at the start of the line, so this is a prefix test;
      // the wording after the setting's name is left open.
      EXPECT_EQ(err[0].rfind("relaymon: " + name + ": ", 0), 0u) << err[0];
      EXPECT_TRUE(agent.Read().empty());  // nothing started: not even the node name
    }
  }
}

// A control character of a value (a CR from a settings file written on
// Windows) is escaped on standard error as in the log.
TEST(E2ECommandLine, ControlCharactersOfAValueAreEscapedOnStandardError) {
  for (const auto& words : {std::vector<std::string>{}, {"-p", "-t", "a/b", "-m", "x"}}) {
    // The digits alone would be a valid port; the carriage return makes the value unusable. The
    // expected text holds a backslash and an `r` in its place, so the message stays on one line.
    AgentProcess agent(Relaymon(words), {{"RELAYMON_NODE_NAME", "cli"}, {"RELAYMON_MQTT_PORT", "1883\r"}});
    EXPECT_EQ(agent.WaitExit(), 2);
    EXPECT_EQ(agent.Read(Stream::kStderr), "relaymon: RELAYMON_MQTT_PORT: \"1883\\r\" is not a port number (1 to 65535)\n");
  }
}

// A TLS file that cannot be used is named with its setting, its path and the
// system's reason, before the client library sees it; the daemon and the
// one-shot mode end with status 1.
TEST(E2ECommandLine, UnreadableTlsFilesAreNamedWithTheReason) {
  TempDir dir;
  // Plain text is enough for the two certificates, since every case stops at an unusable file
  // before their contents matter.
  testing_support::WriteFile(dir.Sub("ca.crt"), "a CA certificate\n");
  testing_support::WriteFile(dir.Sub("client.crt"), "a client certificate\n");
  testing_support::WriteFile(dir.Sub("empty.key"), "");
  ASSERT_EQ(mkdir(dir.Sub("folder").c_str(), 0755), 0);
  struct Case {
    std::map<std::string, std::string> vars;
    std::string line;
  };
  // The second case differs from an existing file by a carriage return, which the message shows as
  // `\r`. The third has an unusable certificate and an empty key, and expects the certificate to
  // be named, so the key is not reported first. An empty file gives no system error, hence the
  // separate wording in the fourth.
  const Case cases[] = {
      {{{"RELAYMON_MQTT_CAFILE", dir.Sub("missing-ca.crt")}},
       "RELAYMON_MQTT_CAFILE: cannot read " + dir.Sub("missing-ca.crt") + ": No such file or directory"},
      {{{"RELAYMON_MQTT_CAFILE", dir.Sub("ca.crt\r")}},
       "RELAYMON_MQTT_CAFILE: cannot read " + dir.Sub("ca.crt\\r") + ": No such file or directory"},
      {{{"RELAYMON_MQTT_CAFILE", dir.Sub("ca.crt")},
        {"RELAYMON_MQTT_CERTFILE", dir.Sub("folder")},
        {"RELAYMON_MQTT_KEYFILE", dir.Sub("empty.key")}},
       "RELAYMON_MQTT_CERTFILE: cannot read " + dir.Sub("folder") + ": Is a directory"},
      {{{"RELAYMON_MQTT_CAFILE", dir.Sub("ca.crt")},
        {"RELAYMON_MQTT_CERTFILE", dir.Sub("client.crt")},
        {"RELAYMON_MQTT_KEYFILE", dir.Sub("empty.key")}},
       "RELAYMON_MQTT_KEYFILE: cannot read " + dir.Sub("empty.key") + ": the file is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto env = c.vars;
    env["RELAYMON_NODE_NAME"] = "cli";
    env["RELAYMON_MQTT_PORT"] = std::to_string(testing_support::FreeLoopbackPort());
    for (const auto& words : {std::vector<std::string>{}, {"-p", "-t", "a/b", "-m", "x"}}) {
      AgentProcess agent(Relaymon(words), env);
      EXPECT_EQ(agent.WaitExit(), 1);
      // A refused connection also ends with status 1, so the status cannot tell the two failures
      // apart. The exact text can: it leaves no room for a connection error.
      EXPECT_EQ(agent.Read(Stream::kStderr), c.line + "\n");
    }
  }
}

// RELAYMON_ names that are no settings: one warning each, on standard error
// and in the log, and the start goes on.
TEST(E2ECommandLine, UnknownSettingNamesAreWarnedAboutAndTheStartGoesOn) {
  MosquittoBroker broker;
  MqttSubscriber sub(broker.port(), broker.user(), broker.password(), "a/b");
  auto env = AgentProcess::BrokerEnv(broker.port(), broker.user(), broker.password(), "typos");
  // The correctly spelled port is still in `env`, so 1884 has no effect and the message below can
  // arrive.
  env["RELAYMON_MQTT_PROT"] = "1884";
  env["RELAYMON_HA_DISCOVER"] = "on";
  env["RELAYMON_SETTINGS_HOST"] = "127.0.0.1";  // the router scripts' own variable: no setting, no warning
  AgentProcess agent(Relaymon({"-p", "-t", "a/b", "-m", "hello"}), env);
  ASSERT_EQ(agent.WaitExit(), 0);
  // The expected order is by name, HA_DISCOVER before MQTT_PROT, not the order of the assignments
  // above.
  const std::vector<std::string> warnings = {
      "unknown setting RELAYMON_HA_DISCOVER (did you mean RELAYMON_HA_DISCOVERY?)",
      "unknown setting RELAYMON_MQTT_PROT (did you mean RELAYMON_MQTT_PORT?)",
  };
  // Comparing the whole list also proves that RELAYMON_SETTINGS_HOST brought no third warning.
  EXPECT_EQ(agent.Lines(Stream::kStderr),
            (std::vector<std::string>{"relaymon: warning: " + warnings[0], "relaymon: warning: " + warnings[1]}));
  auto log = agent.Lines(Stream::kLog);
  ASSERT_GE(log.size(), 2u);
  // The first 19 characters of a log line change from run to run and are cut off. The warnings are
  // the first two lines, ahead of the start-up lines.
  EXPECT_EQ(log[0].substr(19), " | WARNING | " + warnings[0]);
  EXPECT_EQ(log[1].substr(19), " | WARNING | " + warnings[1]);
  EXPECT_EQ(agent.Read(), "typos\nSend `hello` to topic `a/b`\n");
  EXPECT_TRUE(sub.WaitFor("a/b", 10s));
}

TEST(E2ECommandLine, VersionPrintsTheVersionAndNothingElse) {
  // `--vers` relies on the parser accepting an unambiguous beginning of a long option. In the
  // third line --version comes after a complete publish request and still wins.
  for (const auto& words : {std::vector<std::string>{"--version"}, {"--vers"}, {"-p", "-t", "a/b", "--version"}}) {
    SCOPED_TRACE(words[0]);
    // Even beside a setting that would stop the start.
    AgentProcess agent(Relaymon(words), {{"RELAYMON_NODE_NAME", "cli"}, {"RELAYMON_MQTT_PORT", "abc"}});
    // With this port a normal start ends with status 2, so 0 shows that the version is answered
    // before the settings are judged.
    EXPECT_EQ(agent.WaitExit(), 0);
    EXPECT_EQ(agent.Read(), "relaymon " + std::string(platform::RELAYMON_VERSION) + "\n");
    EXPECT_EQ(agent.Read(Stream::kStderr), "");
    EXPECT_TRUE(agent.Lines(Stream::kLog).empty());
  }
}

TEST(E2ECommandLine, SetVariableStartsSetxWithAnArgumentVector) {
  TempDir stubs;
  testing_support::WriteStub(stubs.Sub("setx"), stubs.Sub("setx.calls"));
  std::map<std::string, std::string> env{{"RELAYMON_SETX", stubs.Sub("setx")}, {"RELAYMON_NODE_NAME", "win"}};
  {
    // The value holds a space, a semicolon and a backslash. Passed through a shell it would be
    // split or run as a second command; as an argument vector it reaches the stub as one word.
    AgentProcess agent(Relaymon({"-S", "PATHX", "C:\\tools; rm -rf x"}), env);
    EXPECT_EQ(agent.WaitExit(), 0);
    EXPECT_EQ(agent.Read(), "win\n");
  }
  std::vector<std::vector<std::string>> calls;
  // The agent may exit before the stub has written its record, so the file is polled for up to 250
  // times 20 ms, about 5 seconds.
  for (int i = 0; i < 250 && calls.empty(); ++i) {  // started without waiting
    std::this_thread::sleep_for(20ms);
    calls = testing_support::ReadInvocations(stubs.Sub("setx.calls"));
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"PATHX", "C:\\tools; rm -rf x"}));

  // Too few words, or no setx at all: nothing happens, status 0.
  env["RELAYMON_SETX"] = stubs.Sub("missing-setx");
  // The first line lacks the value; the second is complete, but its program does not exist.
  for (const auto& words : {std::vector<std::string>{"-S", "ONLYNAME"}, {"-S", "A", "B"}}) {
    AgentProcess agent(Relaymon(words), env);
    EXPECT_EQ(agent.WaitExit(), 0);
    EXPECT_TRUE(agent.Read(Stream::kStderr).empty());
  }
}

// Without LOG_PATH a user's agent logs into a folder of that user's, made
// private, never into a folder every local user may write to.
TEST(E2ELogPath, WithoutTheSettingAUsersLogGoesToAPrivateFolderOfItsOwn) {
  // Changing to another user id needs root, so an ordinary run skips the test instead of failing
  // it.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the agent as another user";
  TempDir dir;
  const std::string home = dir.Sub("home");
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  // The agent runs under this id and must be able to create `.local` in the home folder, which
  // root has just made.
  ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
  {
    // setpriv drops to the user, then env removes both variables that could redirect the log and
    // sets HOME, leaving the path to be derived from the home folder. `-S ONLYNAME` does nothing,
    // so the run is short and needs no broker.
    AgentProcess agent({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
                        "-u", "RELAYMON_LOG_PATH", "-u", "XDG_STATE_HOME", "HOME=" + home,
                        AgentProcess::RelaymonPath(), "-S", "ONLYNAME"},
                       {{"RELAYMON_NODE_NAME", "desk"}});
    EXPECT_EQ(agent.WaitExit(), 0);
    EXPECT_EQ(agent.Read(Stream::kStderr), "");
  }
  const std::string folder = home + "/.local/state/relaymon";
  auto lines = testing_support::ReadLines(folder + "/relaymon.log");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(19, 21), " | INFO | Starting : ") << lines[1];
  // Each level the agent had to create is checked, not just the last: mode 0700 and the user's own
  // id, with the mask 0777 removing the file type bits.
  for (const std::string& f : {home + "/.local", home + "/.local/state", folder}) {
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    EXPECT_EQ(st.st_uid, 65534u) << f;
  }
}

TEST(E2ESingleInstance, ARunningCopyStopsTheStart) {
  TempDir dir;
  // The router: a recorded process table holding the starting copy and
  // another process of the same name.
  testing_support::WriteFile(dir.Sub("router-proc/10/status"), "Name:\trelaymon\n");
  testing_support::WriteFile(dir.Sub("router-proc/11/status"), "Name:\trelaymon\n");
  // Other roles: a process list with three copies of relaymon.exe.
  for (int pid : {10, 11, 12})
    testing_support::WriteFile(dir.Sub("proc/" + std::to_string(pid) + "/status"), "Name:\trelaymon.exe\n");
  // The node name selects the role and with it the threshold: two entries stop the router, three
  // the desktop.
  const std::map<std::string, std::string> envs[] = {
      {{"RELAYMON_NODE_NAME", "Router"}, {"RELAYMON_PROC_ROOT", dir.Sub("router-proc")}},
      {{"RELAYMON_NODE_NAME", "desk"}, {"RELAYMON_PROC_ROOT", dir.Sub("proc")}},
  };
  for (const auto& env : envs) {
    // A map is sorted by key and NODE_NAME comes before PROC_ROOT, so the first value is the node
    // name.
    SCOPED_TRACE(env.begin()->second);
    AgentProcess agent(Relaymon({"-p", "-t", "a", "-m", "b"}), env);
    EXPECT_EQ(agent.WaitExit(), 0);
    auto log = agent.Lines(Stream::kLog);
    // One line in all means the start ended at the guard, before the usual start-up lines, and the
    // publish request was dropped with status 0.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(19), " | INFO | script exist");
    EXPECT_EQ(agent.Lines().size(), 1u) << "only the node name is printed";
  }
}

}  // namespace
