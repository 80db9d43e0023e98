// What the command benchmarks share: a mosquitto broker on a free loopback
// port (Nagle off), the relaymon daemon of the same build as a child process
// connected to it, and an MQTT client that publishes commands and collects
// replies. Header-only so each benchmark stays one file.
//
// Not thread-safe, except BenchClient's reply queue (filled by the client's
// network thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace command_bench {

inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Spawns argv with extra environment entries; output to `out` (or /dev/null).
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra,
                   const std::string& out = "/dev/null") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("RELAYMON_", 0) != 0) env.push_back(*e);
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, args.data(), envp.data()) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int st;
  waitpid(pid, &st, 0);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline std::string SelfDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.rfind('/'));
}

// A client of the broker: publishes, and queues every message received on
// its subscriptions.
class BenchClient {
 public:
  explicit BenchClient(int port) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* c = static_cast<BenchClient*>(self);
      std::lock_guard<std::mutex> lock(c->mu_);
      c->received_.emplace_back(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen));
      c->cv_.notify_all();
    });
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_username_pw_set(client_, "bench", "bench-pass");
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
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
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, timeout, [&] { return !received_.empty(); })) return false;
    payload = std::move(received_.front());
    received_.pop_front();
    return true;
  }

 private:
  mosquitto* client_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> received_;  // GUARDED_BY(mu_)
};

// A broker and the daemon, for the life of a benchmark.
class BrokerAndAgent {
 public:
  explicit BrokerAndAgent(const std::string& host) : host_(host) {
    char tmpl[] = "/tmp/relaymon-bench-XXXXXX";
    dir_ = mkdtemp(tmpl);
    chmod(dir_.c_str(), 0755);
    port_ = FreePort();
    std::ofstream(dir_ + "/mosquitto.conf")
        << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
        << "set_tcp_nodelay true\nmax_queued_messages 0\nlog_dest none\n";
    broker_ = Spawn({"mosquitto", "-c", dir_ + "/mosquitto.conf"}, {});
    for (int i = 0; i < 100; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port_));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (up) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    mkdir((dir_ + "/sys").c_str(), 0755);
    agent_ = Spawn({SelfDir() + "/relaymon"},
                   {"RELAYMON_MQTT_HOST=127.0.0.1", "RELAYMON_MQTT_PORT=" + std::to_string(port_),
                    "RELAYMON_MQTT_USER=bench", "RELAYMON_MQTT_PASSWORD=bench-pass",
                    "RELAYMON_NODE_NAME=" + host, "RELAYMON_LOG_PATH=" + log_path(),
                    "RELAYMON_GATEWAY_ADDRESS=127.0.0.1", "RELAYMON_SYS_ROOT=" + dir_ + "/sys"},
                   dir_ + "/console.txt");
  }
  ~BrokerAndAgent() {
    Stop(agent_);
    Stop(broker_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  int port() const { return port_; }
  pid_t agent_pid() const { return agent_; }
  std::string log_path() const { return dir_ + "/relaymon.log"; }
  std::string command_topic() const { return "kelvane/systems/" + host_; }

  // Waits until the daemon handles commands: probes until one is logged.
  void WaitUntilHandling(BenchClient& client) {
    for (int i = 0; i < 200; ++i) {
      client.Publish(command_topic(), "{\"cmd\": \"probe\", \"action\": \"ready\"}");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (ReadAll(log_path()).find("| INFO | ready\n") != std::string::npos) return;
    }
    throw std::runtime_error("the agent never handled a command");
  }

 private:
  std::string host_;
  std::string dir_;
  int port_ = 0;
  pid_t broker_ = -1;
  pid_t agent_ = -1;
};

}  // namespace command_bench
