#include "agent/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "agent/child_processes.h"
#include "agent/discovery_clear.h"
#include "agent/discovery_publisher.h"
#include "agent/figure_report.h"
#include "agent/message_routing.h"
#include "agent/message_worker.h"
#include "agent/on_connect.h"
#include "agent/one_shot.h"
#include "agent/options.h"
#include "agent/periodic_loop.h"
#include "agent/session.h"
#include "agent/service_notify.h"
#include "agent/single_instance.h"
#include "platform/environment_variables.h"
#include "platform/file_time.h"
#include "platform/net.h"
#include "platform/own_executable.h"
#include "platform/private_folder.h"
#include "platform/process_runner.h"
#include "platform/program_arguments.h"
#include "platform/system_name.h"
#include "platform/text.h"
#include "platform/windows_facilities.h"

namespace agent {

std::string SystemNodeName() { return platform::NodeName(); }

std::string SystemOsName() { return platform::OperatingSystemName(); }

namespace {

void PrintAndLog(const Env& env, const std::string& line) {
  env.print(line);
  env.writeLog(line);
}

// The parts the process's Env points to. Made once and never destroyed: the
// network thread may use them up to the process's last moment.
struct AgentProcess {
  StreamConsole console{stdout};
  Stats stats;  // the router status record, empty from the start
  std::unique_ptr<platform::WindowsFacilities> windows = platform::SystemWindowsFacilities();
  HandlerWatch handlers;
  std::unique_ptr<FileLog> log;
  std::unique_ptr<platform::ProcessRunner> runner;
  std::unique_ptr<MessageWorker> worker;
  std::unique_ptr<Session> session;
  std::unique_ptr<DiscoveryPublisher> discovery;
  std::unique_ptr<DiscoveryClearer> discovery_clear;
  MessageRoutes routes;  // fixed before the first connection
  Env env;
};

// Settings first (the OS name and the user choose the default log path),
// then who we are, the log and the runner. The exit status when start-up
// must end, with the reason on stderr: 2 for a setting that cannot be used,
// 1 for an unreadable password file; nothing otherwise.
std::optional<int> LoadSettingsAndIdentity(AgentProcess& p) {
  const EnvironmentLookup lookup = [](const std::string& name) { return platform::GetEnv(name); };
  const std::string platform_os = SystemOsName();
  const bool superuser = platform::RunningAsSuperuser();
  Env& env = p.env;
  try {
    env.settings = LoadSettings(platform_os, lookup, superuser);
    if (!env.settings.OS_NAME.empty() && env.settings.OS_NAME != platform_os)
      env.settings = LoadSettings(env.settings.OS_NAME, lookup, superuser);
  } catch (const SettingsError& e) {  // a setting that cannot be used
    std::fprintf(stderr, "relaymon: %s\n", e.what());
    return 2;
  } catch (const std::runtime_error& e) {  // an unreadable password file
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // The node name and the role's name are lower-cased once; the role follows
  // from RELAYMON_ROLE, else from the node name.
  env.identity.SetSystem(env.settings.OS_NAME.empty() ? platform_os : env.settings.OS_NAME,
                         platform::AsciiLower(env.settings.NODE_NAME.empty() ? SystemNodeName() : env.settings.NODE_NAME),
                         platform::AsciiLower(env.settings.ROLE));
  env.notify_socket = platform::GetEnv("NOTIFY_SOCKET").value_or("");
  // The default log's folder is made private to us; a LOG_PATH that is set
  // is used as it is.
  const bool private_folder =
      !env.identity.windows() && env.settings.LOG_PATH == DefaultLogPath(env.identity.curos, superuser, lookup);
  p.log = std::make_unique<FileLog>(env.settings.LOG_PATH, env.identity.windows(), private_folder);
  // Children never see the agent's secrets; waited programs have deadlines.
  p.runner = std::make_unique<platform::ProcessRunner>(env.settings.SHELL,
                                                       AgentRunnerPolicy(platform::CurrentEnvironment()));
  env.log = p.log.get();
  env.runner = p.runner.get();
  return std::nullopt;
}

// The single-instance guard and the first log lines. True when another copy
// runs and this one must end.
bool AnotherCopyRuns(const Env& env) {
  InstanceCount instances = CountRunningInstances(env, platform::OwnProcessName(env.self.executable));
  if (instances.refused) {
    env.writeLog("script exist");
    return true;
  }
  env.writeLog(instances.log_text);
  env.writeLog(std::string("Starting : ") + VERSION);
  env.writeLog("Getting running proccesses", "DEBUG");
  env.writeLog("done", "DEBUG");
  return false;
}

// The agent's own program and FILE_TIMESTAMP, as started. The executable is
// resolved once: self-update watches and re-executes it whatever the working
// folder, and however we were found.
SelfImage ReadSelfImage(int argc, char** argv) {
  SelfImage self;
  self.executable = platform::OwnExecutablePath(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  self.argv.assign(argv, argv + argc);
  self.file_timestamp = platform::ModificationTime(self.executable);
  return self;
}

// The command line's modes that end start-up: an option error, the one-shot
// publisher and the Windows user variable. Their exit status, or nothing for
// the daemon.
std::optional<int> RunOneShotModes(const Env& env, const AgentOptions& options) {
  if (options.error) {
    env.print(*options.error);
    return 2;
  }
  if (options.publish) return RunOneShotPublish(env, options.topic, options.message);
  if (options.set_variable) {
    if (options.variable) {
      try {
        env.runner->Start({env.settings.SETX, options.variable->first, options.variable->second});
      } catch (const platform::ProcessError&) {
        // setx that cannot be started changes nothing; the mode still succeeds.
      }
    }
    return 0;
  }
  return std::nullopt;
}

// The health report: the role's designed one unless RELAYMON_FIGURES chose
// another, with only the figures whose hardware the machine has. What the
// setting asks for and does not get is logged.
void ChooseReport(Env& env) {
  std::string ignored;
  env.identity.report = ChooseHealthReport(env.identity.role, ReadFigureSetting(env.settings.FIGURES), ignored);
  if (!ignored.empty()) env.writeLog(ignored, "WARNING");
  HealthReportChoice& report = env.identity.report;
  if (report.report != HealthReport::kFigures) return;
  const std::vector<Figure> present = PresentFigures(FigureSourcesOf(env.settings), report.figures);
  std::string absent;
  for (Figure f : report.figures)
    if (std::find(present.begin(), present.end(), f) == present.end()) absent += std::string(absent.empty() ? "" : ", ") + FigureKey(f);
  if (!absent.empty()) env.writeLog("Figures left out, the machine has no such hardware : " + absent);
  report.figures = present;
}

// The daemon's own address and MAC, announced on every connection.
void CompleteIdentity(Env& env) {
  env.writeLog(std::string("Starting daemon in versin : ") + VERSION);
  env.identity.IP = platform::get_ip(env.settings.GATEWAY_ADDRESS);
  PrintAndLog(env, "OS : " + env.identity.curos);
  env.identity.mac =
      platform::LookupMac(std::string(env.identity.role.mac_interface), env.settings.SYS_ROOT).value_or("None");
  PrintAndLog(env, "MAC : " + env.identity.mac);
  PrintAndLog(env, "SYSTEM : " + env.identity.host);
  PrintAndLog(env, "IP : " + env.identity.IP);
  if (!env.settings.ROLE.empty()) PrintAndLog(env, "ROLE : " + env.identity.role_name + " (" + std::string(env.identity.role.model) + ")");
  ChooseReport(env);
}

// Creates the broker session, wired to the connect handler and, through the
// message worker, to `on_message`, and makes the first connection. False,
// with the reason on stderr, when either fails.
bool ConnectSession(AgentProcess& p, const AgentMessageHandler& on_message) {
  const Env& env = p.env;
  // Commands run on the worker, in order and one at a time, so that one that
  // waits for programs never holds up the session's keep-alive.
  p.worker = std::make_unique<MessageWorker>(env, [&env, on_message](const std::string& topic,
                                                                     const std::string& payload) {
    if (on_message) on_message(env, topic, payload);
  });
  try {
    p.session = std::make_unique<Session>(
        env, [&env](int rc) { on_connect(env, rc); },
        [&env, routes = &p.routes, worker = p.worker.get()](const std::string& topic, const std::string& payload) {
          // Only the command topic itself carries commands; they wait for
          // the worker. Discovery's messages are taken here.
          DeliverMessage(env, *routes, topic, payload, [worker](const std::string& t, const std::string& m) {
            worker->Enqueue(t, m);
          });
        });
    p.env.session = p.session.get();
    const DiscoveryInputs discovery_inputs{env.identity.host,
                                           env.identity.role,
                                           env.settings.TOPIC_ROOT,
                                           env.settings.HA_DISCOVERY_PREFIX,
                                           VERSION,
                                           env.identity.mac,
                                           env.settings.HA_STATUS_TOPIC,
                                           ReportMembers(env.identity.report, ReadDiskPaths(env.settings.DISK_PATHS).paths)};
    if (env.settings.HA_DISCOVERY == "on") {
      p.discovery = std::make_unique<DiscoveryPublisher>(discovery_inputs, *p.session,
                                                         [&env](const std::string& line) { env.writeLog(line); });
      p.env.discovery = p.discovery.get();
    } else if (env.settings.HA_DISCOVERY == "clear") {
      p.discovery_clear = std::make_unique<DiscoveryClearer>(discovery_inputs, *p.session);
      p.env.discovery_clear = p.discovery_clear.get();
    }
    p.routes = RoutesOf(env);
    env.writeLog(env.settings.MQTT_HOST);
    p.session->Connect();
  } catch (const SessionError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
  return true;
}

// With discovery "clear": removes the configurations this machine
// published, once the first connection has subscribed to them, and logs
// each one. The wait is bounded; the agent then runs as with discovery off.
void ClearDiscovery(const Env& env, DiscoveryClearer& clearer) {
  constexpr std::chrono::seconds kConnectWait{15};
  constexpr std::chrono::seconds kRetainedWindow{2};
  auto removed = clearer.Clear(kConnectWait, kRetainedWindow);
  if (!removed) {
    const std::string line = "Discovery configurations not cleared: no subscription to them within " +
                             std::to_string(kConnectWait.count()) + " s";
    env.print(line);
    env.writeLog(line, "WARNING");
    return;
  }
  for (const auto& topic : *removed) PrintAndLog(env, "Removed the discovery configuration " + topic);
  PrintAndLog(env, "Cleared " + std::to_string(removed->size()) + " discovery configurations");
}

}  // namespace

int run_agent(int argc, char** argv, const AgentMessageHandler& on_message) {
  // Held by a static pointer, so it stays reachable to the end.
  static AgentProcess* const process = new AgentProcess;
  AgentProcess& p = *process;
  Env& env = p.env;
  env.console = &p.console;
  env.stats = &p.stats;
  env.windows = p.windows.get();
  env.handlers = &p.handlers;

  // The command line as UTF-8 (on Windows read from the wide command line).
  std::vector<std::string> words = platform::ProgramArguments(argc, argv);
  std::vector<char*> word_ptrs;
  for (auto& w : words) word_ptrs.push_back(w.data());
  word_ptrs.push_back(nullptr);
  argc = static_cast<int>(words.size());
  argv = word_ptrs.data();

  if (auto status = LoadSettingsAndIdentity(p)) return *status;
  env.print(env.identity.host);
  env.self = ReadSelfImage(argc, argv);
  if (AnotherCopyRuns(env)) return 0;
  if (auto status = RunOneShotModes(env, ParseOptions(argc, argv))) return *status;

  CompleteIdentity(env);
  if (!ConnectSession(p, on_message)) return 1;
  NotifyReady(env.notify_socket);
  run_periodic_loop(env, [&p] {
    p.session->StartNetworkThread();
    if (p.discovery_clear) ClearDiscovery(p.env, *p.discovery_clear);
  });
}

}  // namespace agent
