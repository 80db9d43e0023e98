// The broker-owner check of one fresh connection (agent/broker_trust.h), as
// the agent makes it before the password leaves: a connection to a
// listener of this process that has not accepted it yet. Measured with the
// socket table as it is and beside 10,000 loopback sockets in TIME_WAIT, the
// table of a loaded machine; for comparison, reading the kernel's whole TCP
// tables (/proc/net/tcp and tcp6), which is what a check through them costs
// at the least and grows with every socket. Goal: the check < 500 µs in
// both, reported as median_us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "agent/broker_trust.h"
#include "bench/time_wait.h"

namespace {

struct PendingConnection {
  int listener = -1, client = -1;
  PendingConnection() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    bind(listener, reinterpret_cast<sockaddr*>(&addr), length);
    listen(listener, 4);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(client, reinterpret_cast<sockaddr*>(&addr), length);
  }
  ~PendingConnection() {
    close(client);
    close(listener);
  }
};

void Median(benchmark::State& state, std::vector<double> micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p95_us"] = micros[micros.size() * 95 / 100];
}

template <typename F>
void Timed(benchmark::State& state, F&& f) {
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    f();
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(us / 1e6);
    micros.push_back(us);
  }
  Median(state, std::move(micros));
}

void Check(benchmark::State& state) {
  PendingConnection connection;
  Timed(state, [&] {
    auto refusal = agent::RefuseBrokerSocket(connection.client);
    if (refusal) state.SkipWithError(refusal->c_str());
    benchmark::DoNotOptimize(refusal);
  });
}

void ReadTables(benchmark::State& state) {
  std::vector<char> buffer(1 << 16);
  size_t bytes = 0;
  Timed(state, [&] {
    bytes = 0;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
      int fd = open(path, O_RDONLY | O_CLOEXEC);
      for (ssize_t n; fd >= 0 && (n = read(fd, buffer.data(), buffer.size())) > 0;) bytes += static_cast<size_t>(n);
      if (fd >= 0) close(fd);
    }
  });
  state.counters["table_bytes"] = static_cast<double>(bytes);
}

void BM_OwnerCheck(benchmark::State& state) { Check(state); }
void BM_ReadProcTables(benchmark::State& state) { ReadTables(state); }

// The TIME_WAIT sockets live a minute: made once, for the runs after.
void BM_OwnerCheckBeside10000TimeWait(benchmark::State& state) {
  static const int made = bench_support::MakeTimeWaitSockets(10000);
  state.counters["time_wait_made"] = made;
  Check(state);
}
void BM_ReadProcTablesBeside10000TimeWait(benchmark::State& state) {
  static const int made = bench_support::MakeTimeWaitSockets(10000);
  state.counters["time_wait_made"] = made;
  ReadTables(state);
}

BENCHMARK(BM_OwnerCheck)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadProcTables)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OwnerCheckBeside10000TimeWait)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadProcTablesBeside10000TimeWait)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
