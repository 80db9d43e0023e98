#include "agent/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "agent/child_processes.h"
#include "agent/command_policy.h"
#include "agent/discovery_clear.h"
#include "agent/discovery_publisher.h"
#include "agent/error_output.h"
#include "agent/figure_report.h"
#include "agent/message_routing.h"
#include "agent/message_worker.h"
#include "agent/on_connect.h"
#include "agent/one_shot.h"
#include "agent/options.h"
#include "agent/periodic_loop.h"
#include "agent/session.h"
#include "agent/session_notifier.h"
#include "agent/service_notify.h"
#include "agent/settings_file.h"
#include "agent/single_instance.h"
#include "agent/unknown_settings.h"
#include "agent/verify.h"
#include "platform/environment_variables.h"
#include "platform/file_time.h"
#include "platform/net.h"
#include "platform/own_executable.h"
#include "platform/private_folder.h"
#include "platform/process_runner.h"
#include "platform/program_arguments.h"
#include "platform/system_accounts.h"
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
  std::unique_ptr<DesktopNotifier> notifier;
  MessageRoutes routes;  // fixed before the first connection
  // --settings-file: the file's variables, which stand in for the
  // environment's of the same names.
  std::optional<std::string> settings_file;
  std::map<std::string, std::string> file_variables;
  CommandPolicy commands;
  Env env;
};

// A variable of the environment as the process is to see it: the settings
// file's value, else the environment's.
std::optional<std::string> Variable(const AgentProcess& p, const std::string& name) {
  if (auto it = p.file_variables.find(name); it != p.file_variables.end()) return it->second;
  return platform::GetEnv(name);
}

// The environment as NAME=VALUE entries, the settings file's variables in
// place of the environment's.
std::vector<std::string> ProcessEnvironment(const AgentProcess& p) {
  std::vector<std::string> out;
  for (std::string& entry : platform::CurrentEnvironment())
    if (!p.file_variables.count(entry.substr(0, entry.find('=')))) out.push_back(std::move(entry));
  for (const auto& entry : platform::EnvironmentEntries(p.file_variables)) out.push_back(entry);
  return out;
}

// The settings as the environment gives them, read again for OS_NAME's
// system when it names another. Throws as LoadSettings does.
Settings ReadSettings(const EnvironmentLookup& lookup, const std::string& platform_os, bool superuser) {
  Settings s = LoadSettings(platform_os, lookup, superuser);
  if (!s.OS_NAME.empty() && s.OS_NAME != platform_os) s = LoadSettings(s.OS_NAME, lookup, superuser);
  return s;
}

// The system's name and the lower-cased node name, with the role they give.
void SetSystemIdentity(HostIdentity& identity, const Settings& s, const std::string& platform_os) {
  identity.SetSystem(s.OS_NAME.empty() ? platform_os : s.OS_NAME,
                     platform::AsciiLower(s.NODE_NAME.empty() ? SystemNodeName() : s.NODE_NAME),
                     platform::AsciiLower(s.ROLE));
}

// --settings-file: reads the file into the process's variables. Its
// problems go to `problems`, "FILE: line N ...". The problem that makes the
// file unusable (it cannot be read, or is no text), or nothing.
std::optional<std::string> ReadSettingsFileOption(AgentProcess& p, std::vector<std::string>& problems) {
  const std::string& path = *p.settings_file;
  SettingsFileContents contents;
  try {
    contents = ReadSettingsFile(path);
  } catch (const SettingsFileError& e) {
    return e.what();
  }
  if (contents.refusal) return "the settings file " + path + " cannot be used: " + *contents.refusal;
  for (const auto& problem : contents.problems) problems.push_back(path + ": " + problem);
  p.file_variables = std::move(contents.values);
  return std::nullopt;
}

// The line a hand-run adds when no broker answered: it was started without
// the service's settings, which name the broker. Empty when it was given
// them, or no service's settings file exists.
std::string HandRunHint(const AgentProcess& p) {
#ifdef _WIN32
  (void)p;
  return "";  // no package installs a settings file of this kind there
#else
  if (p.settings_file || platform::GetEnv("RELAYMON_MQTT_HOST")) return "";
  std::string hint = ServiceSettingsHint([](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  });
  return hint.empty() ? "" : "RELAYMON_MQTT_HOST is not set here " + hint;
#endif
}

void PrintHandRunHint(const AgentProcess& p) {
  if (std::string hint = HandRunHint(p); !hint.empty()) std::fprintf(stderr, "relaymon: %s\n", hint.c_str());
}

// Settings first (the OS name and the user choose the default log path),
// then who we are, the command policy, the log and the runner. The exit
// status when start-up must end, with the reason on stderr: 2 for a setting
// or a command file that cannot be used, 1 for an unreadable password file;
// nothing otherwise.
std::optional<int> LoadSettingsAndIdentity(AgentProcess& p) {
  const EnvironmentLookup lookup = [&p](const std::string& name) { return Variable(p, name); };
  const std::string platform_os = SystemOsName();
  const bool superuser = platform::RunningAsSuperuser();
  Env& env = p.env;
  try {
    env.settings = ReadSettings(lookup, platform_os, superuser);
  } catch (const SettingsError& e) {  // a setting that cannot be used
    PrintError(std::string("relaymon: ") + e.what());
    return 2;
  } catch (const std::runtime_error& e) {  // an unreadable password file
    PrintError(e.what());
    return 1;
  }
  // The node name and the role's name are lower-cased once; the role follows
  // from RELAYMON_ROLE, else from the node name.
  SetSystemIdentity(env.identity, env.settings, platform_os);
  // The command file is read once, now: a restart takes a changed one.
  try {
    p.commands = CommandPolicy::Load(env.settings, env.identity.windows());
  } catch (const CommandPolicyError& e) {
    PrintError(std::string("relaymon: ") + e.what());
    return 2;
  }
  env.commands = &p.commands;
  env.notify_socket = Variable(p, "NOTIFY_SOCKET").value_or("");
  // The default log's folder is made private to us; a LOG_PATH that is set
  // is used as it is.
  const bool private_folder =
      !env.identity.windows() && env.settings.LOG_PATH == DefaultLogPath(env.identity.curos, superuser, lookup);
  p.log = std::make_unique<FileLog>(env.settings.LOG_PATH, env.identity.windows(), private_folder);
  // Children never see the agent's secrets; waited programs have deadlines.
  p.runner = std::make_unique<platform::ProcessRunner>(env.settings.SHELL,
                                                       AgentRunnerPolicy(ProcessEnvironment(p)));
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
std::optional<int> RunOneShotModes(const AgentProcess& p, const AgentOptions& options) {
  const Env& env = p.env;
  if (options.error) {
    env.print(*options.error);
    return 2;
  }
  if (options.publish) {
    int status = RunOneShotPublish(env, options.topic, options.message);
    if (status != 0) PrintHandRunHint(p);
    return status;
  }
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
        [&env, routes = &p.routes, worker = p.worker.get()](const std::string& topic, const std::string& payload,
                                                           bool retained) {
          // Only the command topic itself carries commands; they wait for
          // the worker. Discovery's messages are taken here.
          DeliverMessage(env, *routes, topic, payload, retained,
                         [worker](const std::string& t, const std::string& m) { worker->Enqueue(t, m); });
        });
    p.env.session = p.session.get();
    const DiscoveryInputs discovery_inputs{env.identity.host,
                                           env.identity.role,
                                           env.settings.TOPIC_ROOT,
                                           env.settings.HA_DISCOVERY_PREFIX,
                                           VERSION,
                                           env.identity.mac,
                                           env.settings.HA_STATUS_TOPIC,
                                           env.commands,
                                           ReportMembers(env.identity.report, ReadDiskPaths(env.settings.DISK_PATHS).paths)};
    if (env.settings.HA_DISCOVERY == "on") {
      p.discovery = std::make_unique<DiscoveryPublisher>(
          discovery_inputs, *p.session, [&env] { return env.Now(); },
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
    PrintError(e.what());
    PrintHandRunHint(p);
    return false;
  }
  return true;
}

// "--verify": the check of the set-up (verify.h) over the settings as the
// daemon would read them, in place of everything else of the start-up: no
// guard, no log, no session. `problems`: the settings file's.
int RunVerifyMode(AgentProcess& p, std::vector<std::string> problems) {
  const EnvironmentLookup lookup = [&p](const std::string& name) { return Variable(p, name); };
  const std::string platform_os = SystemOsName();
  VerifyInputs in;
  try {
    in.settings = ReadSettings(lookup, platform_os, platform::RunningAsSuperuser());
  } catch (const std::runtime_error& e) {  // a setting that cannot be used, an unreadable password file
    return ReportUnusableSettings(e.what(), p.console);
  }
  // RELAYMON_* names that are no setting, the settings file's among them.
  for (auto& warning : UnknownSettingWarnings(ProcessEnvironment(p))) problems.push_back(std::move(warning));
  SetSystemIdentity(in.identity, in.settings, platform_os);
  // The command policy, as the daemon reads it at its start.
  CommandPolicy policy;
  try {
    policy = CommandPolicy::Load(in.settings, in.identity.windows());
  } catch (const CommandPolicyError& e) {
    problems.push_back(e.what());
  }
  in.policy = &policy;
  in.settings_source = p.settings_file ? *p.settings_file + " and the environment" : "the environment";
  in.settings_problems = std::move(problems);
  in.settings_hint = HandRunHint(p);
  return RunVerify(in, p.console);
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

// The notifier of the "notify" command: every graphical session when run
// by root, else our own session bus. Windows has none.
void StartDesktopNotifier(AgentProcess& p) {
  Env& env = p.env;
  SessionNotifierSetup setup;
  setup.proc_root = env.settings.PROC_ROOT;
  setup.sessions_root = env.settings.LOGIN_SESSIONS_ROOT;
  setup.runtime_root = env.settings.USER_RUNTIME_ROOT;
  setup.program = platform::OwnExecutablePath(env.self.executable);
  setup.every_session = platform::EffectiveUserId() == 0;
  setup.own_bus_address = Variable(p, "DBUS_SESSION_BUS_ADDRESS").value_or("");
  setup.own_runtime_dir = Variable(p, "XDG_RUNTIME_DIR").value_or("");
  p.notifier = MakeSessionNotifier(env, std::move(setup));
  env.notifier = p.notifier.get();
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

  // The command line is read here, and acted on in its place below; only
  // --version answers before anything else. Two options decide how the
  // settings are read, which comes next.
  const AgentOptions options = ParseOptions(argc, argv);
  if (options.version && !options.error) {
    env.print(std::string("relaymon ") + VERSION);
    return 0;
  }
  std::vector<std::string> file_problems;
  if (options.settings_file && !options.error) {
    p.settings_file = options.settings_file;
    if (auto unusable = ReadSettingsFileOption(p, file_problems)) {
      if (options.verify) return ReportUnusableSettings(*unusable, p.console);
      PrintError("relaymon: " + *unusable);
      return 2;
    }
  }
  if (options.verify && !options.error) return RunVerifyMode(p, std::move(file_problems));
  // Lines the unit skips are skipped here too, each named once.
  for (const auto& problem : file_problems) PrintError("relaymon: " + problem);
  // Names that look like settings but are none (the settings file's among
  // them): said before the settings are checked, so that a typo shows next
  // to the problem it may cause, and logged once the log is known.
  const std::vector<std::string> unknown = UnknownSettingWarnings(ProcessEnvironment(p));
  for (const auto& line : unknown) PrintError("relaymon: warning: " + line);
  if (auto status = LoadSettingsAndIdentity(p)) return *status;
  for (const auto& line : unknown) env.writeLog(line, "WARNING");
  env.print(env.identity.host);
  env.self = ReadSelfImage(argc, argv);
  if (AnotherCopyRuns(env)) return 0;
  if (auto status = RunOneShotModes(p, options)) return *status;

  CompleteIdentity(env);
  StartDesktopNotifier(p);
  // The service manager hears READY=1 from the session, once the broker
  // accepted a connection.
  if (!ConnectSession(p, on_message)) return 1;
  run_periodic_loop(
      env,
      [&p] {
        p.session->StartNetworkThread();
        if (p.discovery_clear) ClearDiscovery(p.env, *p.discovery_clear);
      },
      [&p] { p.routes.EndQuietBursts(); });
}

}  // namespace agent
