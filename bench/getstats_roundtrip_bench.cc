// The round trip of "getstats" through a real broker on loopback: publish the
// command, receive the daemon's reply. Reports the median and the 95th
// percentile as measured by this client.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/command_bench_support.h"

namespace {

using namespace command_bench;

void BM_GetstatsRoundTrip(benchmark::State& state) {
  BrokerAndAgent env("benchrtt");
  BenchClient client(env.broker());
  client.Subscribe("kelvane/monitor/benchrtt");
  env.WaitUntilHandling(client);
  std::vector<double> micros;
  std::string reply;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    client.Publish(env.command_topic(), "{\"cmd\": \"getstats\"}");
    if (!client.Next(reply, std::chrono::seconds(10))) {
      state.SkipWithError("no reply");
      break;
    }
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(us / 1e6);
    micros.push_back(us);
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p95_us"] = micros[micros.size() * 95 / 100];
}
BENCHMARK(BM_GetstatsRoundTrip)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
