// time_wait_sockets: puts up to N loopback connections into TIME_WAIT
// (bench/time_wait.h) for the shell benchmarks, and prints how many it
// made. They stay in the table for a minute after it ends.
//
//   time_wait_sockets [N]     (default 10000)
//
// Single-threaded.
#include <cstdio>
#include <cstdlib>

#include "bench/time_wait.h"

int main(int argc, char** argv) {
  const int wanted = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int made = bench_support::MakeTimeWaitSockets(wanted);
  std::printf("%d\n", made);
  return made == wanted ? 0 : 1;
}
