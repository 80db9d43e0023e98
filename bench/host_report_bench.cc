// Building and serialising one health report from figures already read:
// the part of each report cycle that is the agent's own work.
#include <benchmark/benchmark.h>

#include "agent/figure_report.h"
#include "agent/host_reports.h"
#include "agent/uptime_text.h"
#include "agent/windows_report.h"

namespace {

const agent::HostFigures kFigures{27.8, 45.0, 2100, 34.5, 25.0, 13.0};

void BM_AsusReport(benchmark::State& state) {
  for (auto _ : state) {
    agent::HostFigures f = kFigures;
    f.load = agent::CpuFigure(0.52, 4);
    std::string payload = agent::FormatAsusReport(f);
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_AsusReport);

void BM_OmvReport(benchmark::State& state) {
  for (auto _ : state) {
    agent::OmvFigures f{kFigures, 71.2, true, agent::FormatUptime(1234567), false};
    f.host.load = agent::CpuFigure(0.52, 4);
    std::string payload = agent::FormatOmvReport(f);
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_OmvReport);

void BM_WindowsFallbackReport(benchmark::State& state) {
  for (auto _ : state) {
    auto report = agent::BuildFallbackReport({34.5, 25.0, 12.3});
    std::string payload = agent::FormatReport(report);
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_WindowsFallbackReport);

// For comparison: reading the figures of the recorded tree as well.
void BM_AsusReportWithReading(benchmark::State& state) {
  const std::string tree = std::string(RELAYMON_TEST_FIXTURES) + "/proc-sys";
  agent::FigureSources src{tree + "/proc", tree + "/sys", "", "", ""};
  std::FILE* null = std::fopen("/dev/null", "w");  // the diagnostics are not what is measured
  agent::StreamConsole console(null);
  for (auto _ : state) {
    std::string payload = agent::FormatAsusReport(agent::ReadAsusFigures(src, console));
    benchmark::DoNotOptimize(payload);
  }
  std::fclose(null);
}
BENCHMARK(BM_AsusReportWithReading);

// The figure report of every figure over the recorded Pi tree, reading
// included (as the loop does it every cycle).
void BM_LinuxFigureReportWithReading(benchmark::State& state) {
  const std::string tree = std::string(RELAYMON_TEST_FIXTURES) + "/figure-trees/pi";
  agent::FigureSources src{tree + "/proc", tree + "/sys", "", "/nonexistent/reboot-required", ""};
  std::vector<agent::Figure> every;
  for (const auto& row : agent::FigureTable()) every.push_back(row.figure);
  agent::FigureReader reader(src, agent::PresentFigures(src, every), 0.0);
  double now = 0;
  for (auto _ : state) {
    std::string payload = agent::FormatFigureReport(reader.Read(now += 20));
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_LinuxFigureReportWithReading);

}  // namespace

BENCHMARK_MAIN();
