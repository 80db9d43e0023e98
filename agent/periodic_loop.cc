#include "agent/periodic_loop.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "agent/console.h"
#include "agent/host_reports.h"
#include "agent/log.h"
#include "agent/process_check.h"
#include "agent/router_probe.h"
#include "agent/service_notify.h"
#include "agent/vm_report.h"
#include "agent/windows_report.h"
#include "platform/file_time.h"
#include "platform/number_text.h"
#include "platform/replace_process.h"
#include "platform/rounding.h"

namespace agent {

PeriodicLoop::PeriodicLoop(const LoopContext& ctx, HostIdentity identity, Settings settings)
    : ctx_(ctx), identity_(std::move(identity)), settings_(std::move(settings)), cpu_(settings_.PROC_ROOT) {}

double PeriodicLoop::Now() const {
  if (ctx_.clock) return ctx_.clock();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void PeriodicLoop::Sleep(int seconds) const {
  if (ctx_.sleep_seconds) ctx_.sleep_seconds(seconds);
  else std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void PeriodicLoop::Begin() {
  print(windows() ? "WINDOWS" : "Linux");
  if (ctx_.start_network_thread) ctx_.start_network_thread();
  next_check_ = 0;
}

void PeriodicLoop::Tick() {
  print(windows() ? std::string("Version: ") + VERSION : std::string(VERSION));
  Sleep(5);
  // Programs started without waiting (command handlers) are reaped here.
  ctx_.runner.ReapStarted();

  double mtime = platform::ModificationTime(ctx_.executable);
  print(platform::FormatNumber(mtime));

  double now = Now();
  long long whole = static_cast<long long>(platform::RoundDown(now));
  if (next_check_ < whole) {
    next_check_ = whole + (windows() ? 10 : 20);
    writeLog("Blalala : Next : " + std::to_string(next_check_));
    // A report that fails is that cycle's loss only: the loop goes on.
    try {
      if (windows()) PublishWindowsReport();
      else RoleReport(now);
    } catch (const std::exception& e) {
      print(std::string("Report failed : ") + e.what());
      writeLog(std::string("Report failed : ") + e.what());
    }
  }
  if (!windows()) SelfUpdate(mtime);
  // The tick came round: tell the service manager the loop is alive.
  NotifyWatchdog();
}

void PeriodicLoop::PublishWindowsReport() {
  WindowsReport report;
  if (checkIfProcessRunning("aida64.exe", settings_.PROC_ROOT)) {
    report = BuildAidaReport(ctx_.windows);
  } else {
    report = BuildFallbackReport(ReadFallbackFigures(settings_.PROC_ROOT, settings_.SYS_ROOT, cpu_));
    NoteMissing(MissingFigures(report));
  }
  std::string json = FormatReport(report);
  print(json);
  ctx_.session.publish(ReportTopic(), json, false);
}

void PeriodicLoop::RoleReport(double now) {
  const std::string& host = identity_.host;
  FigureSources src{settings_.PROC_ROOT, settings_.SYS_ROOT, settings_.RAID_PATH,
                    settings_.REBOOT_REQUIRED_PATH, settings_.SYSTEMCTL, settings_.ROOT_DISK_PATH};
  if (host == "asus") {
    HostFigures f = ReadAsusFigures(src);
    NoteMissing(MissingFigures(f, true));
    ctx_.session.publish(ReportTopic(), FormatAsusReport(f), false);
  } else if (host == "openmediavault" || host == "omv") {
    OmvFigures f = ReadOmvFigures(src, ctx_.runner, now);
    NoteMissing(MissingFigures(f));
    ctx_.session.publish(ReportTopic(), FormatOmvReport(f), false);
  } else if (host == "router") {
    check_router(ctx_.session, ctx_.runner, kPeriodicReportBudget);
  } else if (host == "nas") {
    auto vms = report_vm_states(ctx_.session, ctx_.runner, Trace::kLog, kPeriodicReportBudget);
    if (ctx_.discovery && vms) ctx_.discovery->UpdateVms(*vms);
  }
}

void PeriodicLoop::NoteMissing(const std::vector<std::string>& missing) {
  // One line when a figure goes missing, not one per cycle; a figure that
  // comes back and goes missing again is logged again.
  std::set<std::string> now(missing.begin(), missing.end());
  for (const auto& name : now)
    if (!missing_.count(name)) writeLog("Figure not available, sent as null : " + name);
  missing_ = std::move(now);
}

void PeriodicLoop::SelfUpdate(double mtime) {
  if (mtime == ctx_.file_timestamp) return;
  writeLog("Script updated ! restarting...");
  if (identity_.host == "nas") {
    std::vector<std::string> argv = ctx_.argv.empty() ? std::vector<std::string>{ctx_.executable} : ctx_.argv;
    try {
      if (ctx_.replace_process) ctx_.replace_process(ctx_.executable, argv);
      else platform::ReplaceProcess(ctx_.executable, argv);
    } catch (const platform::ProcessError& e) {
      // The old run keeps serving and tries again on the next tick.
      print(e.what());
      writeLog(e.what());
    }
  } else if (identity_.host == "router") {
    if (ctx_.exit_process) {
      ctx_.exit_process(0);
    } else {
      // The network thread is still running: end without running static
      // destructors under it.
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
}

void run_periodic_loop(const LoopContext& ctx) {
  PeriodicLoop loop(ctx, host_identity(), settings());
  loop.Begin();
  for (;;) loop.Tick();
}

}  // namespace agent
