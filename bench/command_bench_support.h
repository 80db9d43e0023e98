// What the command benchmarks share: the test-support broker (free loopback
// port, generated password, Nagle off) with an unbounded message queue, the
// relaymon daemon of the same build as a child process connected to it, and
// an MQTT client that publishes commands without waiting and collects
// replies. Header-only so each benchmark stays one file.
//
// Not thread-safe, except BenchClient's reply queue (filled by the client's
// network thread).
#pragma once

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <mosquitto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/mutex.h"
#include "tests/support/agent_process.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/temp_dir.h"

namespace command_bench {

using testing_support::ReadFile;

// The file's bytes from `offset` on.
inline std::string ReadFrom(const std::string& path, size_t offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline size_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// Resident memory of a process in KiB.
inline long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// User plus system CPU time of a process so far, in seconds.
inline double CpuSeconds(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A client of the broker: publishes, and queues every message received on
// its subscriptions.
class BenchClient {
 public:
  explicit BenchClient(const testing_support::MosquittoBroker& broker) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* c = static_cast<BenchClient*>(self);
      platform::MutexLock lock(c->mu_);
      c->received_.emplace_back(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen));
      c->cv_.NotifyAll();
    });
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_username_pw_set(client_, broker.user().c_str(), broker.password().c_str());
    if (mosquitto_connect(client_, "127.0.0.1", broker.port(), 30) != MOSQ_ERR_SUCCESS)
      throw std::runtime_error("bench client cannot connect");
    mosquitto_loop_start(client_);
  }
  ~BenchClient() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }
  void Subscribe(const std::string& topic) {
    mosquitto_subscribe(client_, nullptr, topic.c_str(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  void Publish(const std::string& topic, const std::string& payload) {
    while (mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 0, false) == MOSQ_ERR_NOMEM)
      std::this_thread::yield();
  }
  // Waits for the next received message; empty after `timeout`.
  bool Next(std::string& payload, std::chrono::milliseconds timeout) {
    platform::MutexLock lock(mu_);
    if (!cv_.WaitFor(mu_, timeout, [&]() NO_THREAD_SAFETY_ANALYSIS { return !received_.empty(); })) return false;
    payload = std::move(received_.front());
    received_.pop_front();
    return true;
  }

 private:
  mosquitto* client_;
  platform::Mutex mu_;
  platform::CondVar cv_;
  std::deque<std::string> received_ GUARDED_BY(mu_);
};

// A broker and the daemon, for the life of a benchmark.
class BrokerAndAgent {
 public:
  explicit BrokerAndAgent(const std::string& host)
      : host_(host),
        broker_("max_queued_messages 0\n"),
        agent_({testing_support::AgentProcess::RelaymonPath()}, AgentEnv(broker_, host, sys_.path())) {}
  const testing_support::MosquittoBroker& broker() const { return broker_; }
  pid_t agent_pid() const { return agent_.pid(); }
  std::string log_path() const { return agent_.log_path(); }
  std::string command_topic() const { return "kelvane/systems/" + host_; }

  // Waits until the daemon handles commands: probes until one is logged.
  void WaitUntilHandling(BenchClient& client) {
    for (int i = 0; i < 200; ++i) {
      client.Publish(command_topic(), "{\"cmd\": \"probe\", \"action\": \"ready\"}");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (ReadFile(log_path()).find("| INFO | ready\n") != std::string::npos) return;
    }
    throw std::runtime_error("the agent never handled a command");
  }

 private:
  static std::map<std::string, std::string> AgentEnv(const testing_support::MosquittoBroker& broker,
                                                     const std::string& host, const std::string& sys_root) {
    auto env = testing_support::AgentProcess::BrokerEnv(broker.port(), broker.user(), broker.password(), host);
    env["RELAYMON_SYS_ROOT"] = sys_root;  // an empty tree: no sensors to read
    return env;
  }

  std::string host_;
  testing_support::TempDir sys_;
  testing_support::MosquittoBroker broker_;
  testing_support::AgentProcess agent_;
};

}  // namespace command_bench
