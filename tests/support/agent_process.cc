/*
 * Starts a program with a rebuilt environment and its output sent to files, then lets a test watch
 * those files and the child's state. The constructor forks and keeps the child's pid_; from then
 * on Running reaps without blocking and stores the decoded status in status_, which WaitExit
 * returns. Waiting for output is polling: the file is read again on each pass. Kill and the
 * destructor ask Running first, so a child that has been reaped is not signalled.
 */
#include "tests/support/agent_process.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/environment_variables.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

namespace {

// Adds a signal's number to 128, as shells do: SIGKILL (9) gives 137, while a plain exit(3) gives
// 3.
int DecodeStatus(int raw) { return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw); }

bool Poll(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The condition comes before the clock, so a zero timeout still gets one check and a change
    // during the last sleep still counts.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string AgentProcess::RelaymonPath() { return std::string(RELAYMON_BIN_DIR) + "/relaymon"; }

std::map<std::string, std::string> AgentProcess::BrokerEnv(int port, const std::string& user,
                                                           const std::string& password,
                                                           const std::string& node) {
  return {{"RELAYMON_MQTT_HOST", "127.0.0.1"},
          {"RELAYMON_MQTT_PORT", std::to_string(port)},
          {"RELAYMON_MQTT_USER", user},
          {"RELAYMON_MQTT_PASSWORD", password},
          {"RELAYMON_NODE_NAME", node}};
}

std::map<std::string, std::string> AgentProcess::IsolatedHostEnv(int port, const std::string& user,
                                                                  const std::string& password,
                                                                  const std::string& node, const std::string& folder) {
  auto env = BrokerEnv(port, user, password, node);
  WriteFile(folder + "/sys/class/net/Ethernet/address", "00:11:22:aa:bb:cc\n");
  env["RELAYMON_SYS_ROOT"] = folder + "/sys";
  std::filesystem::create_directories(folder + "/proc");
  env["RELAYMON_PROC_ROOT"] = folder + "/proc";
  return env;
}

AgentProcess::AgentProcess(std::vector<std::string> argv, std::map<std::string, std::string> env) {
  out_path_ = dir_.Sub("stdout");
  err_path_ = dir_.Sub("stderr");
  log_path_ = dir_.Sub("relaymon.log");
  std::map<std::string, std::string> vars;
  for (const auto& entry : platform::CurrentEnvironment()) {
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    auto eq = entry.find('=');
    if (eq == std::string::npos || entry.rfind("RELAYMON_", 0) == 0) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Never the system's log file, never an address off this machine.
  vars["RELAYMON_LOG_PATH"] = log_path_;
  vars["RELAYMON_GATEWAY_ADDRESS"] = "127.0.0.1";
  vars["RELAYMON_MAIL_NAS_HOST"] = "127.0.0.1";
  vars["RELAYMON_MAIL_RASP_HOST"] = "127.0.0.1";
  vars["RELAYMON_FORWARD_DEST_ADDRESS"] = "127.0.0.1";
  vars["RELAYMON_MQTT_HOST"] = "127.0.0.1";
  for (auto& [k, v] : env) vars[k] = v;
  // The caller's variables win over the defaults above, so Stream::kLog must follow a log path
  // given by the test.
  if (vars["RELAYMON_LOG_PATH"] != log_path_) log_path_ = vars["RELAYMON_LOG_PATH"];

  std::vector<std::string> env_entries = platform::EnvironmentEntries(vars);
  // These arrays point into argv and env_entries, which must stay unchanged until execve. Building
  // them before fork leaves the child only dup2 and execve to do.
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env_entries) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  // O_CLOEXEC closes these descriptors at execve, while the dup2 copies on 0, 1 and 2 lack the
  // flag and stay open.
  int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || in < 0) throw std::runtime_error("cannot open the child's files");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(cargv[0], cargv.data(), cenv.data());
    // Reached only when execve fails. _exit skips the exit handlers and buffered output inherited
    // from the test process; WaitExit then reports 127.
    _exit(127);
  }
  close(out);
  close(err);
  close(in);
}

AgentProcess::~AgentProcess() {
  if (Running()) Kill(SIGKILL);
}

std::string AgentProcess::PathOf(Stream which) const {
  switch (which) {
    case Stream::kStdout: return out_path_;
    case Stream::kStderr: return err_path_;
    case Stream::kLog: return log_path_;
  }
  return out_path_;
}

std::string AgentProcess::Read(Stream which) const { return ReadFile(PathOf(which)); }

std::vector<std::string> AgentProcess::Lines(Stream which) const { return ReadLines(PathOf(which)); }

bool AgentProcess::WaitForLine(const std::string& line, Stream which, std::chrono::milliseconds timeout,
                               size_t count) const {
  // Counts from the start of the file, so lines written before the call count too; to wait for a
  // repeat, pass a higher count.
  return Poll(timeout, [&] {
    size_t n = 0;
    for (const auto& l : Lines(which)) n += l == line;
    return n >= count;
  });
}

bool AgentProcess::WaitForText(const std::string& text, Stream which, std::chrono::milliseconds timeout) const {
  return Poll(timeout, [&] { return Read(which).find(text) != std::string::npos; });
}

std::optional<int> AgentProcess::WaitExit(std::chrono::milliseconds timeout) {
  // Poll's result is not needed: status_ is still empty if the time ran out.
  Poll(timeout, [&] { return !Running(); });
  return status_;
}

bool AgentProcess::Running() {
  if (status_ || pid_ <= 0) return false;
  int raw = 0;
  // Zero means the child still runs. The child's pid means it has ended and is now reaped, which
  // works only once, hence the stored status_.
  pid_t r = waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) {
    status_ = DecodeStatus(raw);
    return false;
  }
  return r == 0;
}

void AgentProcess::Kill(int sig) {
  if (!Running()) return;
  kill(pid_, sig);
  // Other signals may leave the child running, so its end is left for a later Running to notice.
  // The wait here has no timeout and lasts until the child ends.
  if (sig == SIGKILL || sig == SIGTERM) {
    int raw = 0;
    if (waitpid(pid_, &raw, 0) == pid_) status_ = DecodeStatus(raw);
  }
}

}  // namespace testing_support
