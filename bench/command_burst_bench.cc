// A burst of 10,000 command messages with an unknown cmd, published through a
// real broker on loopback to the running daemon: every one must be handled,
// in order, with its six member lines in the agent log. Reports messages per
// second and the daemon's resident memory before and after the bursts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/command_bench_support.h"

namespace {

using namespace command_bench;

constexpr int kBurst = 10000;

// Counts the messages of one burst that are in the log, checking order and
// the six lines of each; lines of the periodic loop may come between them.
// Returns -1 on a line out of place.
long HandledInOrder(const std::string& log, const std::string& tag) {
  static const std::string kAfter[] = {"INFO | nope", "WARNING | Target Not Set", "INFO | Status Not Set",
                                       "INFO | Command Not Set", "INFO | Cmd_line Not Set"};
  const std::string mark = "INFO | " + tag + "-";
  long complete = 0;
  int step = 0;  // 0: expecting an action line; 1..5: the member lines after it
  size_t at = 0;
  for (;;) {
    size_t eol = log.find('\n', at);
    if (eol == std::string::npos) return complete;  // a line still being written
    std::string line = log.substr(at + 22 > eol ? eol : at + 22, eol - std::min(eol, at + 22));
    at = eol + 1;
    if (line.rfind(mark, 0) == 0) {
      if (step != 0 || std::stol(line.substr(mark.size())) != complete) {
        if (std::getenv("BENCH_DEBUG")) std::fprintf(stderr, "at %ld: %s\n", complete, line.c_str());
        return -1;
      }
      step = 1;
    } else if (step > 0 && line == kAfter[step - 1]) {
      if (++step == 6) {
        step = 0;
        ++complete;
      }
    } else if (step > 0 && std::find(std::begin(kAfter), std::end(kAfter), line) != std::end(kAfter)) {
      if (std::getenv("BENCH_DEBUG")) std::fprintf(stderr, "after %ld: %s\n", complete, line.c_str());
      return -1;
    }
  }
}

void BM_UnknownCommandBurst(benchmark::State& state) {
  BrokerAndAgent env("benchburst");
  BenchClient client(env.broker());
  env.WaitUntilHandling(client);
  long rss_before = -1, rss_after = -1;
  int round = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::string tag = "burst" + std::to_string(round++);
    size_t offset = FileSize(env.log_path());
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBurst; ++i)
      client.Publish(env.command_topic(), "{\"cmd\": \"nope\", \"action\": \"" + tag + "-" + std::to_string(i) + "\"}");
    long handled = 0;
    for (int waited = 0; waited < 60000; waited += 10) {
      handled = HandledInOrder(ReadFrom(env.log_path(), offset), tag);
      if (handled < 0 || handled == kBurst) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
    if (handled != kBurst) {
      state.SkipWithError(handled < 0 ? "a message was handled out of order or incompletely"
                                      : "not every message was handled");
      break;
    }
    if (round == 1) rss_before = ResidentKiB(env.agent_pid());
    rss_after = ResidentKiB(env.agent_pid());
  }
  state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(kBurst) * round / seconds);
  state.counters["agent_cpu_s"] = CpuSeconds(env.agent_pid());
  state.counters["rss_first_KiB"] = static_cast<double>(rss_before);
  state.counters["rss_last_KiB"] = static_cast<double>(rss_after);
}
BENCHMARK(BM_UnknownCommandBurst)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
