/*
 * Gives Env its behaviour: the clock, pause, re-execution, exit and detached-work calls each try
 * the function set in Env first and fall back to the real thing when it is empty. The calls are
 * const and change nothing in Env.
 */
#include "agent/env.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/replace_process.h"

namespace agent {

Console& Env::commentary() const {
  static DiscardingConsole quiet;  // keeps no state: shared by every thread
  return settings.CONSOLE == "events" ? quiet : *console;
}

double Env::Now() const {
  if (clock) return clock();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void Env::Sleep(int seconds) const {
  if (sleep_seconds) sleep_seconds(seconds);
  else std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void Env::ReplaceProcess(const std::string& path, const std::vector<std::string>& argv) const {
  if (replace_process) replace_process(path, argv);
  else platform::ReplaceProcess(path, argv);
}

void Env::ExitProcess(int status) const {
  if (exit_process) {
    // A function set here may return, so control can come back to the caller, which the real exit
    // never allows.
    exit_process(status);
    return;
  }
  // std::_Exit need not flush open streams, so buffered output could be lost without this.
  std::fflush(nullptr);
  std::_Exit(status);
}

void Env::RunApart(std::function<void()> work) const {
  if (run_apart) {
    run_apart(std::move(work));
    return;
  }
  // The process's Env outlives every such thread: it is never destroyed.
  std::thread(std::move(work)).detach();
}

}  // namespace agent
