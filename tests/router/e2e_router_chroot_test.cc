// The static router build of relaymon, chrooted into a root file system that
// holds no C library at all (BusyBox of the router's processor, the static
// relaymon, stub router programs), run under qemu-user against a real
// mosquitto on this machine's loopback: the session, the router probe, the
// router commands, the guard, the self-update by exit, and the opkg packages'
// service scripts.
//
// A Linux program: it drives the foreign build through chroot.
// tests/router/run-chroot-tests builds and runs it (as root) with
// RELAYMON_ROUTER_ROOT naming the prepared root and RELAYMON_ROUTER_DIST the
// packages; without them every case is skipped. Each case copies the root
// and runs it in a process-id namespace of its own with a fresh /proc
// mounted in (unshare --pid --mount-proc): the guard counts only the copies
// of that root, not agents of other tests on this machine, and the mount
// goes away with the namespace however the test ends.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/environment_variables.h"
#include "platform/process_runner.h"
#include "tests/support/agent_process.h"
#include "tests/support/dns_server.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_subscriber.h"
#include "tests/support/network_namespace.h"
#include "tests/support/stub_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_material.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::AgentProcess;
using testing_support::MosquittoBroker;
using testing_support::MqttSubscriber;
using testing_support::ReadFile;
using testing_support::ReadInvocations;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::WriteStub;
using Calls = std::vector<std::vector<std::string>>;

// Programs under qemu-user start slowly on a loaded machine.
constexpr auto kStart = 60s;

std::string BaseRoot() { return platform::GetEnvOr("RELAYMON_ROUTER_ROOT", ""); }
std::string Dist() { return platform::GetEnvOr("RELAYMON_ROUTER_DIST", ""); }
std::string Arch() { return platform::GetEnvOr("RELAYMON_ROUTER_ARCH", ""); }

const char kRuleList[] = "<web>80>10.0.0.9>80>TCP><HTTPS>443>10.0.0.2>443>TCP>";

class E2ERouterChroot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (BaseRoot().empty()) GTEST_SKIP() << "RELAYMON_ROUTER_ROOT names the prepared router root";
    root_ = dir_.Sub("root");
    ASSERT_EQ(Run({"cp", "-a", BaseRoot(), root_}), 0);
    // The router's programs, as BusyBox scripts recording their arguments
    // inside the root (/var/stub/<name>.calls).
    Stub("/usr/sbin/nvram",
         "case \"$1 $2\" in\n"
         "  'get vpn_client1_state') echo 2 ;;\n"
         "  'get vpn_client2_state') echo 0 ;;\n"
         "  'get vts_rulelist') cat /var/stub/vts_rulelist ;;\n"
         "  set\\ vts_rulelist=*) printf '%s\\n' \"${2#vts_rulelist=}\" > /var/stub/vts_rulelist ;;\n"
         "esac");
    WriteFile(root_ + "/var/stub/vts_rulelist", std::string(kRuleList) + "\n");
    Stub("/usr/sbin/ncat", "[ \"$2\" = 127.0.0.1 ]");
    Stub("/usr/sbin/service");
    Stub("/root/router_cmd.sh");
    Stub("/etc/init.d/banip");
  }

  void Stub(const std::string& path, const std::string& body = "") {
    std::string name = path.substr(path.rfind('/') + 1);
    WriteStub(root_ + path, "/var/stub/" + name + ".calls", body);
  }
  Calls CallsOf(const std::string& name, size_t count = 1) {
    Calls calls;
    for (auto until = std::chrono::steady_clock::now() + kStart; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms)) {
      calls = ReadInvocations(root_ + "/var/stub/" + name + ".calls");
      if (calls.size() >= count) break;
    }
    return calls;
  }

  static int Run(const std::vector<std::string>& argv, std::string* output = nullptr) {
    platform::ProcessRunner runner;
    platform::CaptureResult r = runner.RunAndCapture(argv);
    if (output) *output = r.output;
    return r.status;
  }

  // `argv` run inside the root, as the first process of a process-id
  // namespace of its own with /proc mounted in.
  std::unique_ptr<AgentProcess> InRoot(const std::vector<std::string>& argv,
                                       std::map<std::string, std::string> env = {}) {
    std::vector<std::string> full = {"/usr/bin/unshare", "--pid", "--fork", "--kill-child",
                                     "--mount-proc=" + root_ + "/proc", "/usr/sbin/chroot", root_};
    full.insert(full.end(), argv.begin(), argv.end());
    env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
    return std::make_unique<AgentProcess>(full, env);
  }
  // The agent as the router, reaching the broker by `host`.
  std::unique_ptr<AgentProcess> Agent(const std::string& host = "127.0.0.1",
                                      const std::vector<std::string>& argv = {"/usr/bin/relaymon"}) {
    auto env = AgentProcess::BrokerEnv(broker_.port(), broker_.user(), broker_.password(), "router");
    env["RELAYMON_MQTT_HOST"] = host;
    env["RELAYMON_LOG_PATH"] = "/var/log/relaymon.log";
    env["RELAYMON_SYS_ROOT"] = "/sys";
    return InRoot(argv, env);
  }
  // A program run in the namespace and root of the running process `inside`
  // (a host process id); its status, its output into `output`.
  int Enter(pid_t inside, const std::vector<std::string>& argv, std::string* output = nullptr) {
    std::vector<std::string> full = {"/usr/bin/nsenter", "--target", std::to_string(inside), "--pid", "--mount",
                                     "--root", "--wd"};
    full.insert(full.end(), argv.begin(), argv.end());
    return Run(full, output);
  }
  // Host process ids of the processes whose root is this test's root and
  // whose name is `name` (any name when empty).
  std::vector<pid_t> ProcessesInRoot(const std::string& name = "") {
    // (compared by device and inode: the path of a root seen from another
    // mount namespace is not always its path here)
    struct stat ours {};
    if (stat(root_.c_str(), &ours) != 0) return {};
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::string pid = entry.path().filename();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      struct stat theirs {};
      if (stat((entry.path() / "root/").c_str(), &theirs) != 0) continue;
      if (theirs.st_dev != ours.st_dev || theirs.st_ino != ours.st_ino) continue;
      std::string comm = ReadFile(entry.path() / "comm");
      if (!name.empty() && comm != name + "\n") continue;
      found.push_back(std::stoi(pid));
    }
    return found;
  }
  std::string Log() { return ReadFile(root_ + "/var/log/relaymon.log"); }
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = kStart) {
    for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms))
      if (Log().find(text) != std::string::npos) return true;
    return false;
  }
  void Send(MqttSubscriber& sub, const nlohmann::json& message) {
    sub.Publish("kelvane/systems/router", message.dump());
  }

  MosquittoBroker broker_;
  TempDir dir_;
  std::string root_;
};

TEST_F(E2ERouterChroot, TheRootHoldsNoCLibraryAndTheProgramIsStatic) {
  for (const auto& entry : fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied)) {
    std::string name = entry.path().filename();
    EXPECT_EQ(name.find("ld-linux"), std::string::npos) << entry.path();
    EXPECT_EQ(name.find("libc."), std::string::npos) << entry.path();
    EXPECT_EQ(name.find(".so"), std::string::npos) << entry.path();
  }
  std::string described;
  ASSERT_EQ(Run({"file", "-L", root_ + "/usr/bin/relaymon"}, &described), 0);
  EXPECT_NE(described.find("statically linked"), std::string::npos) << described;
  EXPECT_EQ(described.find("interpreter"), std::string::npos) << described;
}

// The size-trimmed OpenSSL of the router build still speaks TLS with a
// verified broker certificate, and refuses a certificate from another CA or
// a broker without TLS with the reason in words (OpenSSL's texts kept).
TEST_F(E2ERouterChroot, TlsBrokerIsVerifiedAndRefusalsSayWhyInWords) {
  testing_support::TlsMaterial tls;
  MosquittoBroker tls_broker({tls.ca(), tls.server_cert(), tls.server_key(), false});
  MqttSubscriber sub(tls_broker.port(), tls_broker.user(), tls_broker.password(), "router/tls", tls.ca());
  const struct {
    const char* name;
    std::string ca;
    const MosquittoBroker& broker;
    std::vector<std::string> refusals;  // one of them, in words; none: delivered
  } cases[] = {
      {"the broker's CA", tls.ca(), tls_broker, {}},
      // (which one depends on whether the handshake ends in the agent's own
      // loop or inside the client library's)
      {"another CA", tls.other_ca(), tls_broker,
       {"self-signed certificate in certificate chain", "certificate verify failed"}},
      {"a broker without TLS", tls.ca(), broker_,
       {"wrong version number", "unexpected eof while reading", "packet length too long"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(root_ + "/etc/relaymon-ca.crt", ReadFile(c.ca));
    auto env = AgentProcess::BrokerEnv(c.broker.port(), c.broker.user(), c.broker.password(), "router");
    env["RELAYMON_MQTT_HOST"] = "127.0.0.1";
    env["RELAYMON_MQTT_CAFILE"] = "/etc/relaymon-ca.crt";
    auto agent = InRoot({"/usr/bin/relaymon", "-p", "-t", "router/tls", "-m", "sealed"}, env);
    const auto status = agent->WaitExit(kStart);
    const std::string err = agent->Read(AgentProcess::Stream::kStderr);
    if (c.refusals.empty()) {
      EXPECT_EQ(status, 0) << err;
      auto m = sub.WaitFor("router/tls", 10s);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->payload, "sealed");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(std::any_of(c.refusals.begin(), c.refusals.end(),
                              [&err](const std::string& words) { return err.find(words) != std::string::npos; }))
          << err;
      EXPECT_EQ(err.find("reason("), std::string::npos) << "OpenSSL's error texts must be kept: " << err;
    }
  }
}

TEST_F(E2ERouterChroot, SessionProbeAndWill) {
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  auto agent = Agent();

  auto on = sub.WaitFor("kelvane/systems/router/stat", kStart);
  ASSERT_TRUE(on) << agent->Read() << agent->Read(AgentProcess::Stream::kStderr) << Log();
  EXPECT_EQ(on->payload, "on");
  MqttSubscriber late(broker_.port(), broker_.user(), broker_.password(), "kelvane/systems/router/stat");
  auto kept = late.WaitFor("kelvane/systems/router/stat", 10s);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->payload, "on");
  EXPECT_TRUE(kept->retain);
  auto hello = sub.WaitFor("kelvane/status", 10s);
  ASSERT_TRUE(hello);
  EXPECT_NE(hello->payload.find("router"), std::string::npos) << hello->payload;

  // The probe's record, from the stubs' answers.
  auto stats = sub.WaitFor("home-assistant/router/hwstats", kStart);
  ASSERT_TRUE(stats) << Log();
  EXPECT_EQ(stats->payload,
            R"({"vpnclient1": "2", "vpnclient2": "0", "mail_nas": "available", "mail_rasp": "available", "serv_dest": "10.0.0.2"})");
  MqttSubscriber later(broker_.port(), broker_.user(), broker_.password(), "home-assistant/router/hwstats");
  auto kept_stats = later.WaitFor("home-assistant/router/hwstats", 10s);
  ASSERT_TRUE(kept_stats);
  EXPECT_TRUE(kept_stats->retain);
  Calls nvram = CallsOf("nvram", 3);
  ASSERT_GE(nvram.size(), 3u);
  EXPECT_EQ(nvram[0], (std::vector<std::string>{"get", "vpn_client1_state"}));
  EXPECT_EQ(nvram[2], (std::vector<std::string>{"get", "vts_rulelist"}));
  Calls ncat = CallsOf("ncat", 2);
  ASSERT_GE(ncat.size(), 2u);
  EXPECT_EQ(ncat[0], (std::vector<std::string>{"-z", "127.0.0.1", "25"}));

  sub.Clear();
  agent->Kill(9);
  auto off = sub.WaitFor("kelvane/systems/router/stat", 30s);
  ASSERT_TRUE(off) << "the broker publishes the will when the connection drops";
  EXPECT_EQ(off->payload, "off");
}

TEST_F(E2ERouterChroot, RouterCommandsReachTheStubsAndTheBanList) {
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  auto agent = Agent();
  ASSERT_TRUE(sub.WaitFor("kelvane/systems/router/stat", kStart)) << agent->Read() << Log();
  // (subscribed once the first probe has run)
  ASSERT_TRUE(sub.WaitFor("home-assistant/router/hwstats", kStart)) << Log();

  Send(sub, {{"cmd", "uci"}, {"cmd_line", "wireless1"}});
  Calls script = CallsOf("router_cmd.sh", 1);
  ASSERT_EQ(script.size(), 1u) << agent->Read();
  EXPECT_EQ(script[0], (std::vector<std::string>{"-t", "wireless", "-v", "1", "-m", "set"}));
  auto record = sub.WaitFor("kelvane/systems/router/stats", 30s);
  ASSERT_TRUE(record);
  EXPECT_EQ(nlohmann::json::parse(record->payload)["macfilter"], "allow") << record->payload;

  Send(sub, {{"cmd", "uci"}, {"cmd_line", "fw0"}});
  script = CallsOf("router_cmd.sh", 2);
  ASSERT_EQ(script.size(), 2u);
  EXPECT_EQ(script[1], (std::vector<std::string>{"-t", "firewall", "-n", "DOZADIR-ERAR", "-p", "enabled", "-v", "0",
                                                 "-m", "set"}));

  // The port-forward list rewritten through nvram: the HTTPS rule pointing
  // at the new destination, the missing default rules added for the
  // forward address (the broker's, 127.0.0.1); then committed and the
  // firewall restarted.
  Send(sub, {{"cmd", "uci"}, {"cmd_line", "serv_dest"}, {"target", "10.9.9.9"}});
  Calls service = CallsOf("service", 1);
  ASSERT_EQ(service.size(), 1u) << agent->Read() << Log();
  EXPECT_EQ(service[0], (std::vector<std::string>{"restart_firewall"}));
  std::string list = ReadFile(root_ + "/var/stub/vts_rulelist");
  EXPECT_EQ(list.rfind("<web>80>10.0.0.9>80>TCP><HTTPS>443>10.9.9.9>443>TCP><HTTP>80>127.0.0.1>80>TCP>", 0), 0u)
      << list;
  EXPECT_NE(list.find("<EMAIL_143>143>127.0.0.1>143>TCP>"), std::string::npos) << list;
  bool committed = false;
  for (const auto& call : CallsOf("nvram", 1))
    committed = committed || call == std::vector<std::string>{"commit"};
  EXPECT_TRUE(committed);

  // A ban: appended to the list file in the root, the ban list refreshed.
  sub.Clear();
  Send(sub, {{"cmd", "banip"}, {"status", "ban"}, {"target", "203.0.113.7"}});
  ASSERT_TRUE(sub.WaitFor("kelvane/systems/router/stats", 30s)) << agent->Read() << Log();
  EXPECT_EQ(ReadFile(root_ + "/etc/banip/banip.blacklist"), "198.51.100.1\n203.0.113.7\n");
  EXPECT_EQ(CallsOf("banip", 1), (Calls{{"refresh"}}));
}

TEST_F(E2ERouterChroot, GuardRefusesASecondCopyOfTheRouter) {
  // Both copies in one namespace: the first in the background, the second
  // once the first has subscribed; the second's status is written down.
  auto env = AgentProcess::BrokerEnv(broker_.port(), broker_.user(), broker_.password(), "router");
  env["RELAYMON_SYS_ROOT"] = "/sys";
  const std::string script =
      "RELAYMON_LOG_PATH=/var/log/first.log /usr/bin/relaymon >/var/log/first.out 2>&1 &\n"
      "until grep -q '^kelvane/systems/router$' /var/log/first.out; do sleep 1; done\n"
      "RELAYMON_LOG_PATH=/var/log/second.log /usr/bin/relaymon >/var/log/second.out 2>&1\n"
      "echo $? > /var/log/second.status\n"
      "wait\n";
  auto both = InRoot({"/bin/sh", "-c", script}, env);
  std::string status;
  for (int i = 0; i < 1200 && status.empty(); ++i, std::this_thread::sleep_for(100ms))
    status = ReadFile(root_ + "/var/log/second.status");
  ASSERT_EQ(status, "0\n") << ReadFile(root_ + "/var/log/first.out") << ReadFile(root_ + "/var/log/second.out");
  std::string first = ReadFile(root_ + "/var/log/first.log");
  std::string second = ReadFile(root_ + "/var/log/second.log");
  EXPECT_NE(first.find(" | INFO | 1\n"), std::string::npos) << first;
  EXPECT_NE(second.find(" | INFO | script exist\n"), std::string::npos) << second;
  // (a copy the first one forks for a stub bears its name until it execs)
  EXPECT_FALSE(ProcessesInRoot("relaymon").empty()) << "the first copy keeps running";
}

TEST_F(E2ERouterChroot, SelfUpdateEndsTheProcessWithStatusZero) {
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  auto agent = Agent();
  ASSERT_TRUE(sub.WaitFor("kelvane/systems/router/stat", kStart)) << agent->Read() << Log();
  ASSERT_TRUE(WaitForLog("Openvpn1 Status : 2"));
  // A new executable in place (its time changes).
  struct stat st {};
  const std::string exe = root_ + "/usr/bin/relaymon";
  ASSERT_EQ(stat(exe.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= 100;
  ASSERT_EQ(utimensat(AT_FDCWD, exe.c_str(), times, 0), 0);
  ASSERT_TRUE(WaitForLog("| INFO | Script updated ! restarting...")) << Log();
  EXPECT_EQ(agent->WaitExit(kStart), 0) << agent->Read();
}

TEST_F(E2ERouterChroot, BrokerNamedInTheRootsHostsFile) {
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  auto agent = Agent("broker.router.test");
  auto on = sub.WaitFor("kelvane/systems/router/stat", kStart);
  ASSERT_TRUE(on) << agent->Read() << agent->Read(AgentProcess::Stream::kStderr) << Log();
  EXPECT_EQ(on->payload, "on");
}

// A name outside /etc/hosts goes to the DNS server of /etc/resolv.conf:
// the static glibc carries its DNS and hosts lookups, and the root has no
// nsswitch.conf and no C library. The server answers inside the test's own
// network namespace (with the broker), so nothing of this machine answers.
class E2ERouterDns : public testing_support::NetworkNamespace, public E2ERouterChroot {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ok()) << problem();
    E2ERouterChroot::SetUp();
  }
};

TEST_F(E2ERouterDns, BrokerNameResolvesThroughDnsAndAnUnknownNameIsAClearError) {
  testing_support::DnsServer dns(std::map<std::string, std::string>{{"broker.dns.test", "127.0.0.1"}});
  WriteFile(root_ + "/etc/resolv.conf", "nameserver 127.0.0.1\n");
  ASSERT_FALSE(fs::exists(root_ + "/etc/nsswitch.conf"));
  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  auto agent = Agent("broker.dns.test");
  auto on = sub.WaitFor("kelvane/systems/router/stat", kStart);
  ASSERT_TRUE(on) << agent->Read() << agent->Read(AgentProcess::Stream::kStderr) << Log();
  EXPECT_EQ(on->payload, "on");
  const auto asked = dns.Queries();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "broker.dns.test A"), asked.end()) << testing::PrintToString(asked);
  agent->Kill(9);

  // A name of /etc/hosts comes from there first, without a question to DNS.
  auto by_hosts = Agent("broker.router.test");
  EXPECT_TRUE(by_hosts->WaitForLine("Connected with result code 0", AgentProcess::Stream::kStdout, kStart))
      << by_hosts->Read() << by_hosts->Read(AgentProcess::Stream::kStderr);
  by_hosts->Kill(9);
  for (const auto& query : dns.Queries()) EXPECT_EQ(query.find("broker.router.test"), std::string::npos) << query;

  // A name the server does not know ends the start with the reason (the
  // service starts it again).
  auto unknown = Agent("elsewhere.dns.test");
  EXPECT_EQ(unknown->WaitExit(kStart), 1);
  const std::string said = unknown->Read() + unknown->Read(AgentProcess::Stream::kStderr);
  EXPECT_NE(said.find("Cannot connect to the MQTT broker elsewhere.dns.test:" + std::to_string(broker_.port()) +
                      ": Lookup error."),
            std::string::npos)
      << said;
  const auto asked_later = dns.Queries();
  EXPECT_NE(std::find(asked_later.begin(), asked_later.end(), "elsewhere.dns.test A"), asked_later.end())
      << "the server was asked, and said no: " << testing::PrintToString(asked_later);
}

// The packages, unpacked the way opkg does (the outer archive, then the
// control archive's preinst, the data archive at /, postinst) inside the
// root; then the settings file names this test's broker.
class E2ERouterPackage : public E2ERouterChroot {
 protected:
  void SetUp() override {
    E2ERouterChroot::SetUp();
    if (IsSkipped()) return;
    if (Dist().empty()) GTEST_SKIP() << "RELAYMON_ROUTER_DIST names the router packages";
  }

  // Installs dist/<flavour>/relaymon_*.ipk; the output of the maintainer scripts.
  std::string Install(const std::string& flavour) {
    std::string ipk;
    for (const auto& entry : fs::directory_iterator(Dist() + "/" + flavour)) ipk = entry.path();
    fs::copy_file(ipk, root_ + "/tmp/relaymon.ipk");
    const std::string unpack =
        "set -e\n"
        "mkdir /tmp/ipk && cd /tmp/ipk\n"
        "tar -xzf /tmp/relaymon.ipk\n"
        "test \"$(cat debian-binary)\" = 2.0\n"
        "mkdir control && tar -xzf control.tar.gz -C control\n"
        "grep -qx 'Architecture: all' control/control\n"
        "control/preinst install\n"
        "tar -xzf data.tar.gz -C /\n"
        "control/postinst configure\n";
    auto installer = InRoot({"/bin/sh", "-c", unpack});
    EXPECT_EQ(installer->WaitExit(kStart), 0) << installer->Read() << installer->Read(AgentProcess::Stream::kStderr);
    return installer->Read();
  }

  // The broker settings the agent can only have from the settings file: its
  // port, user and password (in a password file, or written in the settings
  // file), and lines that are no settings. `extra` goes first.
  enum class Password { kInAFile, kInTheSettings };
  void WriteSettings(const std::string& etc, Password password = Password::kInAFile, const std::string& extra = "") {
    const std::string settings = root_ + etc + "/relaymon.env";
    struct stat st {};
    ASSERT_EQ(stat(settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    std::string text = ReadFile(settings) + extra;
    text += "RELAYMON_MQTT_HOST=127.0.0.1\n"
            "RELAYMON_MQTT_PORT=" + std::to_string(broker_.port()) + "\n"
            "RELAYMON_MQTT_USER=" + broker_.user() + "\n";
    if (password == Password::kInAFile) {
      text += "RELAYMON_MQTT_PASSWORD_FILE=" + etc + "/mqtt-password\n";
      WriteFile(root_ + etc + "/mqtt-password", broker_.password() + "\n", 0600);
    } else {
      text += "RELAYMON_MQTT_PASSWORD=" + broker_.password() + "\n";
    }
    text += "RELAYMON_SYS_ROOT=/sys\n" + std::string(kNoSettings);
    WriteFile(settings, text, 0600);
  }
  // Lines of a settings file that are no settings of the agent, and what the
  // reader says of each (after "<file> line N skipped: ").
  static constexpr const char* kNoSettings =
      "not a setting\n"
      "PATH=/nowhere\n"
      "RELAYMON_=x\n"
      "RELAYMON_==x\n"
      "RELAYMON_SETTINGS_HOST=127.0.0.1\n"
      "RELAYMON_MQTT_PROT=1\n"
      "RELAYMON_mqtt_host=x\n";
  static std::vector<std::string> NoSettingsReported() {
    return {"not RELAYMON_<NAME>=value",
            "not RELAYMON_<NAME>=value",
            "not RELAYMON_<NAME>=value",
            "\"RELAYMON_\" is no setting name",
            "RELAYMON_SETTINGS_HOST is no setting of relaymon",
            "RELAYMON_MQTT_PROT is no setting of relaymon",
            "\"RELAYMON_mqtt_host\" is no setting name"};
  }
  // What the reader reported of the lines it skipped, in order.
  static std::vector<std::string> Skipped(const std::string& said) {
    std::vector<std::string> out;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find(" skipped: ");
      if (at != std::string::npos) out.push_back(line.substr(at + 10));
    }
    return out;
  }
};

TEST_F(E2ERouterPackage, OpenWrtServiceStartsTheAgentWithTheSettingsFile) {
  std::string installed = Install("openwrt");
  EXPECT_NE(installed.find("set RELAYMON_MQTT_HOST in /etc/relaymon/relaymon.env"), std::string::npos) << installed;
  EXPECT_TRUE(fs::is_symlink(root_ + "/etc/rc.d/S99relaymon")) << "enabled at boot";
  ASSERT_TRUE(fs::exists(root_ + "/usr/bin/relaymon"));
  WriteSettings("/etc/relaymon", Password::kInTheSettings);

  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  // The test root's /etc/rc.common stands in for OpenWrt's: it starts the
  // command procd would run, with the environment the script gave it.
  auto service = InRoot({"/bin/sh", "-c", "/etc/init.d/relaymon start 2>/var/log/start.err; while sleep 1; do :; done"});
  auto on = sub.WaitFor("kelvane/systems/router/stat", kStart);
  ASSERT_TRUE(on) << service->Read() << ReadFile(root_ + "/var/log/start.err")
                  << ReadFile(root_ + "/var/log/relaymon/relaymon.log");
  EXPECT_EQ(on->payload, "on");
  EXPECT_TRUE(fs::exists(root_ + "/var/log/relaymon/relaymon.log")) << "the default log";
  // The lines that are no settings are reported, and nothing else.
  EXPECT_EQ(Skipped(ReadFile(root_ + "/var/log/start.err")), NoSettingsReported());
  const std::string params = ReadFile(root_ + "/var/log/procd.params");
  EXPECT_NE(params.find("respawn 3600 5 0"), std::string::npos) << params;
  // procd shows an instance's environment through "ubus call service list":
  // the password is not in it, only the file it was written to (root's).
  EXPECT_NE(params.find("env RELAYMON_MQTT_PASSWORD_FILE\n"), std::string::npos) << params;
  EXPECT_EQ(params.find("env RELAYMON_MQTT_PASSWORD\n"), std::string::npos) << params;
  EXPECT_EQ(ReadFile(root_ + "/var/run/procd.env").find(broker_.password()), std::string::npos);
  EXPECT_EQ(params.find("RELAYMON_SETTINGS_HOST"), std::string::npos) << params;
  const std::string password_file = root_ + "/var/run/relaymon/mqtt-password";
  struct stat st {};
  ASSERT_EQ(stat(password_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(ReadFile(password_file), broker_.password() + "\n");
}

TEST_F(E2ERouterPackage, EntwareServiceStartsRestartsAndStopsTheAgent) {
  std::string installed = Install("entware");
  EXPECT_NE(installed.find("set RELAYMON_MQTT_HOST in /opt/etc/relaymon/relaymon.env"), std::string::npos)
      << installed;
  // No broker named, no start: a name that is no setting, or the broker's
  // name with nothing after it, does not count.
  const std::string settings = root_ + "/opt/etc/relaymon/relaymon.env";
  const std::string shipped = ReadFile(settings);
  WriteFile(settings, shipped + "RELAYMON_SETTINGS_HOST=127.0.0.1\nRELAYMON_MQTT_HOST=\n", 0600);
  auto refused = InRoot({"/opt/etc/init.d/S99relaymon", "start"});
  EXPECT_EQ(refused->WaitExit(kStart), 1);
  EXPECT_NE(refused->Read(AgentProcess::Stream::kStderr).find("relaymon: no MQTT broker configured"), std::string::npos)
      << refused->Read() << refused->Read(AgentProcess::Stream::kStderr);
  EXPECT_TRUE(ProcessesInRoot("relaymon").empty());
  WriteFile(settings, shipped, 0600);
  WriteSettings("/opt/etc/relaymon");

  MqttSubscriber sub(broker_.port(), broker_.user(), broker_.password(), "#");
  // (a shell stays the namespace's first process and reaps the ended
  // watcher, as a router's init does)
  auto init = InRoot({"/bin/sh", "-c", "/opt/etc/init.d/S99relaymon start; while sleep 1; do :; done"});
  auto on = sub.WaitFor("kelvane/systems/router/stat", kStart);
  ASSERT_TRUE(on) << init->Read() << init->Read(AgentProcess::Stream::kStderr);
  EXPECT_NE(init->Read().find("relaymon started"), std::string::npos) << init->Read();
  EXPECT_EQ(Skipped(init->Read(AgentProcess::Stream::kStderr)), NoSettingsReported());
  EXPECT_TRUE(fs::exists(root_ + "/opt/var/log/relaymon/relaymon.log"));
  std::vector<pid_t> agents = ProcessesInRoot("relaymon");
  ASSERT_EQ(agents.size(), 1u);
  std::string status;
  EXPECT_EQ(Enter(agents[0], {"/opt/etc/init.d/S99relaymon", "status"}, &status), 0) << status;

  // Killed: the will, and the watcher starts it again.
  sub.Clear();
  ASSERT_EQ(kill(agents[0], SIGKILL), 0);
  auto off = sub.WaitFor("kelvane/systems/router/stat", 30s);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->payload, "off");
  auto again = sub.WaitFor("kelvane/systems/router/stat", kStart, [](const auto& m) { return m.payload == "on"; });
  ASSERT_TRUE(again) << "started again after it ended";

  // Stopped: the agent ends and stays ended. (Entered through the
  // namespace's first process, the shell, which outlives the agent: the
  // child of unshare.)
  std::string first = ReadFile("/proc/" + std::to_string(init->pid()) + "/task/" + std::to_string(init->pid()) +
                               "/children");
  ASSERT_FALSE(first.empty());
  std::vector<pid_t> inside = {static_cast<pid_t>(std::stoi(first))};
  std::string stopped;
  EXPECT_EQ(Enter(inside[0], {"/opt/etc/init.d/S99relaymon", "stop"}, &stopped), 0) << stopped;
  EXPECT_NE(stopped.find("relaymon stopped"), std::string::npos) << stopped;
  EXPECT_TRUE(ProcessesInRoot("relaymon").empty());
  EXPECT_FALSE(fs::exists(root_ + "/opt/var/run/relaymon.pid"));
  EXPECT_EQ(Enter(inside[0], {"/opt/etc/init.d/S99relaymon", "status"}, &status), 3) << status;
}

TEST_F(E2ERouterPackage, PackageRefusesAMachineOfAnotherProcessor) {
  // This machine (x86-64) is no router of the package's processor: its
  // preinst refuses it.
  for (const char* flavour : {"openwrt", "entware"}) {
    std::string ipk;
    for (const auto& entry : fs::directory_iterator(Dist() + "/" + flavour)) ipk = entry.path();
    const std::string unpacked = dir_.Sub(flavour);
    fs::create_directories(unpacked + "/control");
    ASSERT_EQ(Run({"tar", "-xzf", ipk, "-C", unpacked}), 0);
    ASSERT_EQ(Run({"tar", "-xzf", unpacked + "/control.tar.gz", "-C", unpacked + "/control"}), 0);
    AgentProcess preinst({"/bin/sh", unpacked + "/control/preinst", "install"});
    EXPECT_EQ(preinst.WaitExit(), 1) << flavour;
    std::string machine;
    Run({"uname", "-m"}, &machine);
    EXPECT_NE(preinst.Read(AgentProcess::Stream::kStderr)
                  .find("relaymon: this package is for " + Arch() + " routers (uname -m: "),
              std::string::npos)
        << preinst.Read(AgentProcess::Stream::kStderr);
    EXPECT_NE(preinst.Read(AgentProcess::Stream::kStderr).find("this router says " + machine), std::string::npos);
  }
}

}  // namespace
