#include "agent/periodic_loop.h"

#include <exception>

#include "agent/discovery_publisher.h"
#include "agent/figure_report.h"
#include "agent/host_reports.h"
#include "agent/process_check.h"
#include "agent/report_interval.h"
#include "agent/router_probe.h"
#include "agent/service_notify.h"
#include "agent/topics.h"
#include "agent/vm_report.h"
#include "agent/windows_report.h"
#include "platform/file_time.h"
#include "platform/number_text.h"
#include "platform/rounding.h"

namespace agent {

PeriodicLoop::PeriodicLoop(const Env& env) : env_(env), cpu_(env.settings.PROC_ROOT) {
  if (env.identity.report.report == HealthReport::kFigures)
    figures_.emplace(FigureSourcesOf(env.settings), env.identity.report.figures, env.Now());
}

void PeriodicLoop::Begin(const std::function<void()>& start_network_thread) {
  env_.print(windows() ? "WINDOWS" : "Linux");
  if (start_network_thread) start_network_thread();
  next_check_ = 0;
}

void PeriodicLoop::Tick() {
  env_.comment(windows() ? std::string("Version: ") + VERSION : std::string(VERSION));
  env_.Sleep(kTickSeconds);
  // Programs started without waiting (command handlers) are reaped here.
  env_.runner->ReapStarted();

  double mtime = platform::ModificationTime(env_.self.executable);
  env_.comment(platform::FormatNumber(mtime));

  double now = env_.Now();
  long long whole = static_cast<long long>(platform::RoundDown(now));
  if (next_check_ < whole) {
    next_check_ = whole + ReportCheckSeconds(windows());
    env_.writeLog("Blalala : Next : " + std::to_string(next_check_));
    // A report that fails is that cycle's loss only: the loop goes on.
    try {
      PublishRoleReport(now);
    } catch (const std::exception& e) {
      env_.print(std::string("Report failed : ") + e.what());
      env_.writeLog(std::string("Report failed : ") + e.what());
    }
  }
  // The controller's "online" that came too soon after the last republish.
  if (env_.discovery) env_.discovery->RepublishIfDue();
  if (env_.identity.role.executable_change != ExecutableChange::kNotWatched) SelfUpdate(mtime);
  // The tick came round: tell the service manager the loop is alive.
  NotifyWatchdog(env_.notify_socket, *env_.handlers, *env_.log);
}

void PeriodicLoop::PublishWindowsReport() {
  WindowsReport report;
  const Settings& s = env_.settings;
  if (checkIfProcessRunning("aida64.exe", s.PROC_ROOT)) {
    report = BuildAidaReport(*env_.windows, env_.commentary());
  } else {
    report = BuildFallbackReport(ReadFallbackFigures(s.PROC_ROOT, s.SYS_ROOT, cpu_, env_.commentary()));
    NoteMissing(MissingFigures(report));
  }
  std::string json = FormatReport(report);
  env_.comment(json);
  env_.session->publish(HealthReportTopic(env_.identity.host), json, false);
}

void PeriodicLoop::PublishRoleReport(double now) {
  switch (env_.identity.role.periodic_report) {
    case RoleReport::kRouterProbe: check_router(env_, kPeriodicReportBudget); break;
    case RoleReport::kVmStates: {
      auto vms = report_vm_states(env_, Trace::kLog, kPeriodicReportBudget);
      if (env_.discovery && vms) env_.discovery->UpdateVms(*vms);
      break;
    }
    default: break;  // the health report, below
  }
  PublishHealthReport(now);
}

void PeriodicLoop::PublishHealthReport(double now) {
  const FigureSources src = FigureSourcesOf(env_.settings);
  const std::string topic = HealthReportTopic(env_.identity.host);
  switch (env_.identity.report.report) {
    case HealthReport::kWindows: PublishWindowsReport(); break;
    case HealthReport::kAsus: {
      HostFigures f = ReadAsusFigures(src, env_.commentary());
      NoteMissing(MissingFigures(f, Role::kAsus));
      env_.session->publish(topic, FormatAsusReport(f), false);
      break;
    }
    case HealthReport::kOmv: {
      OmvFigures f = ReadOmvFigures(src, *env_.runner, now, env_.commentary());
      NoteMissing(MissingFigures(f));
      env_.session->publish(topic, FormatOmvReport(f), false);
      break;
    }
    case HealthReport::kFigures: {
      auto values = figures_->Read(now);
      NoteMissing(MissingFigures(values));
      const std::string json = FormatFigureReport(values);
      env_.comment(json);
      env_.session->publish(topic, json, false);
      break;
    }
    case HealthReport::kNone: break;
  }
}

void PeriodicLoop::NoteMissing(const std::vector<std::string>& missing) {
  // One line when a figure goes missing, not one per cycle; a figure that
  // comes back and goes missing again is logged again.
  std::set<std::string> now(missing.begin(), missing.end());
  for (const auto& name : now)
    if (!missing_.count(name)) env_.writeLog("Figure not available, sent as null : " + name);
  missing_ = std::move(now);
}

void PeriodicLoop::SelfUpdate(double mtime) {
  const SelfImage& self = env_.self;
  if (mtime == self.file_timestamp) return;
  env_.writeLog("Script updated ! restarting...");
  switch (env_.identity.role.executable_change) {
    case ExecutableChange::kReExecutes: {
      std::vector<std::string> argv = self.argv.empty() ? std::vector<std::string>{self.executable} : self.argv;
      try {
        env_.ReplaceProcess(self.executable, argv);
      } catch (const platform::ProcessError& e) {
        // The old run keeps serving and tries again on the next tick.
        env_.print(e.what());
        env_.writeLog(e.what());
      }
      break;
    }
    case ExecutableChange::kEnds: env_.ExitProcess(0); break;
    case ExecutableChange::kLogged:
    case ExecutableChange::kNotWatched: break;
  }
}

void run_periodic_loop(const Env& env, const std::function<void()>& start_network_thread,
                       const std::function<void()>& each_tick) {
  PeriodicLoop loop(env);
  loop.Begin(start_network_thread);
  for (;;) {
    loop.Tick();
    if (each_tick) each_tick();
  }
}

}  // namespace agent
