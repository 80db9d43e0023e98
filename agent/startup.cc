#include "agent/startup.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <thread>
#include <vector>

#include "agent/child_processes.h"
#include "agent/console.h"
#include "agent/discovery_publisher.h"
#include "agent/host_identity.h"
#include "agent/log.h"
#include "agent/on_connect.h"
#include "agent/one_shot.h"
#include "agent/options.h"
#include "agent/periodic_loop.h"
#include "agent/roles.h"
#include "agent/session.h"
#include "agent/service_notify.h"
#include "agent/settings.h"
#include "agent/single_instance.h"
#include "agent/stats.h"
#include "platform/env.h"
#include "platform/file_time.h"
#include "platform/net.h"
#include "platform/own_executable.h"
#include "platform/process_runner.h"
#include "platform/program_arguments.h"
#include "platform/system_name.h"
#include "platform/windows_facilities.h"

namespace agent {

std::string SystemNodeName() { return platform::NodeName(); }

std::string SystemOsName() { return platform::OperatingSystemName(); }

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

void PrintAndLog(const std::string& line) {
  print(line);
  writeLog(line);
}

// Settings first (the OS name chooses the default log path), then who we are.
HostIdentity LoadIdentity() {
  std::string platform_os = SystemOsName();
  Settings s = LoadSettings(platform_os);
  if (!s.OS_NAME.empty() && s.OS_NAME != platform_os) s = LoadSettings(s.OS_NAME);
  HostIdentity id;
  id.curos = s.OS_NAME.empty() ? platform_os : s.OS_NAME;
  id.host = Lower(s.NODE_NAME.empty() ? SystemNodeName() : s.NODE_NAME);
  InstallSettings(std::move(s));
  InstallHostIdentity(id);
  return id;
}

}  // namespace

int run_agent(int argc, char** argv, const AgentMessageHandler& on_message) {
  stats();  // the router status record exists, empty, before anything else
  HostIdentity id;
  try {
    id = LoadIdentity();
  } catch (const SettingsError& e) {  // a setting that cannot be used
    std::fprintf(stderr, "relaymon: %s\n", e.what());
    return 2;
  } catch (const std::runtime_error& e) {  // an unreadable password file
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const Settings& s = settings();
  if (auto error = DiscoverySettingsError(s.HA_DISCOVERY, s.HA_DISCOVERY_PREFIX)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 2;
  }
  print(id.host);
  // The process's own runner and facilities: they live as long as the process.
  // Children never see the agent's secrets; waited programs have deadlines.
  static platform::ProcessRunner runner(s.SHELL, AgentRunnerPolicy(platform::CurrentEnvironment()));
  static std::unique_ptr<platform::WindowsFacilities> windows_facilities = platform::SystemWindowsFacilities();
  platform::WindowsFacilities& windows = *windows_facilities;

  // The command line as UTF-8 (on Windows read from the wide command line).
  std::vector<std::string> words = platform::ProgramArguments(argc, argv);
  std::vector<char*> word_ptrs;
  for (auto& w : words) word_ptrs.push_back(w.data());
  word_ptrs.push_back(nullptr);
  argc = static_cast<int>(words.size());
  argv = word_ptrs.data();

  // Our own executable, resolved once: self-update watches and re-executes
  // it whatever the working folder, and however we were found.
  std::string executable = platform::OwnExecutablePath(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  InstanceCount instances = CountRunningInstances(id.host, platform::OwnProcessName(executable));
  if (instances.refused) {
    writeLog("script exist");
    return 0;
  }
  writeLog(instances.log_text);
  writeLog(std::string("Starting : ") + VERSION);
  writeLog("Getting running proccesses", "DEBUG");
  writeLog("done", "DEBUG");

  double file_timestamp = platform::ModificationTime(executable);

  AgentOptions options = ParseOptions(argc, argv);
  if (options.error) {
    print(*options.error);
    return 2;
  }
  if (options.publish) return RunOneShotPublish(options.topic, options.message);
  if (options.set_variable) {
    if (options.variable) {
      try {
        runner.Start({s.SETX, options.variable->first, options.variable->second});
      } catch (const platform::ProcessError&) {
        // setx that cannot be started changes nothing; the mode still succeeds.
      }
    }
    return 0;
  }

  writeLog(std::string("Starting daemon in versin : ") + VERSION);
  id.IP = platform::get_ip(s.GATEWAY_ADDRESS);
  PrintAndLog("OS : " + id.curos);
  id.mac = platform::LookupMac(MacInterface(id.host, id.curos), s.SYS_ROOT).value_or("None");
  InstallHostIdentity(id);
  PrintAndLog("MAC : " + id.mac);
  PrintAndLog("SYSTEM : " + id.host);
  PrintAndLog("IP : " + id.IP);

  // The session lives as long as the process; it is never destroyed.
  static Session* session = nullptr;
  static AgentParts* parts = nullptr;
  static DiscoveryPublisher* discovery = nullptr;
  SessionConfig config{s.MQTT_HOST, s.MQTT_PORT, s.MQTT_USER, s.MQTT_PASSWORD,
                       CommandTopic(s.TOPIC_ROOT, id.host) + "/stat", 5, s.MAX_PAYLOAD};
  try {
    session = new Session(
        config,
        [](int rc) {
          ConnectContext ctx{*session, [](const std::string& t) { session->subscribe(t); }, runner,
                             [] { std::this_thread::sleep_for(std::chrono::seconds(1)); }, discovery};
          on_connect(ctx, rc);
        },
        [on_message](const std::string& topic, const std::string& payload) {
          // The controller's status and our own configurations are not commands.
          if (discovery && discovery->HandleMessage(topic, payload)) return;
          if (on_message) on_message(*parts, topic, payload);
        });
    parts = new AgentParts{*session, runner, windows};
    if (s.HA_DISCOVERY == "on")
      discovery = new DiscoveryPublisher({id.host, id.curos, s.TOPIC_ROOT, s.HA_DISCOVERY_PREFIX, VERSION, id.mac},
                                         *session);
    writeLog(s.MQTT_HOST);
    session->Connect();
  } catch (const SessionError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  NotifyReady();

  LoopContext loop{*session, runner, windows, [] { session->StartNetworkThread(); }, executable,
                   std::vector<std::string>(argv, argv + argc), file_timestamp, discovery};
  run_periodic_loop(loop);
}

}  // namespace agent
