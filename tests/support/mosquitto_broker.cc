/*
 * Runs the installed mosquitto as a child process with a configuration made for one test. The
 * constructors all end in Configure, which settles the password and port, writes the password file
 * and the configuration, and calls Start. Start and Stop wait until the port really accepts or
 * refuses connections, so a test can go on as soon as they return. The port and files stay the
 * same between them, which is what lets clients reconnect after a restart.
 */
#include "tests/support/mosquitto_broker.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/process_runner.h"

namespace testing_support {

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed because mosquitto has to bind the port itself.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// Only the TCP handshake is tried, so this works for a TLS listener as well.
bool PortAcceptsConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

MosquittoBroker::MosquittoBroker() { Configure(nullptr); }

MosquittoBroker::MosquittoBroker(const BrokerTls& tls) { Configure(&tls); }

MosquittoBroker::MosquittoBroker(const BrokerTls& tls, const std::string& extra_config) {
  Configure(&tls, extra_config);
}

MosquittoBroker::MosquittoBroker(const std::string& extra_config) { Configure(nullptr, extra_config); }

// The password is copied before Configure runs, which generates one only when it is empty.
MosquittoBroker::MosquittoBroker(SameUserAs other) : user_(other.broker.user_), password_(other.broker.password_) {
  Configure(nullptr);
}

void MosquittoBroker::Configure(const BrokerTls* tls, const std::string& extra_config) {
  std::random_device rd;
  const char* alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  // 57 is the length of the alphabet (25 small letters, 24 capitals, 8 digits) and has to change
  // with it.
  if (password_.empty())
    for (int i = 0; i < 16; ++i) password_ += alphabet[rd() % 57];
  port_ = FreeLoopbackPort();
  const std::string pwfile = dir_.Sub("passwd");
  WritePasswordFile();
  WriteFile(dir_.Sub("mosquitto.conf"),
            "listener " + std::to_string(port_) + " 127.0.0.1\n"
            "allow_anonymous false\n"
            "password_file " + pwfile + "\n"
            "persistence false\n"
            "set_tcp_nodelay true\n"
            "log_dest file " + dir_.Sub("broker.log") + "\n" +
            (tls == nullptr ? std::string()
                            : "cafile " + tls->cafile + "\ncertfile " + tls->certfile +
                                  "\nkeyfile " + tls->keyfile + "\nrequire_certificate " +
                                  (tls->require_certificate ? "true" : "false") + "\n") +
                extra_config,
            0644);
  Start();
}

void MosquittoBroker::WritePasswordFile() {
  const std::string pwfile = dir_.Sub("passwd");
  // Plain text hashed in place: the password is on no command line.
  WriteFile(pwfile, user_ + ":" + password_ + "\n", 0600);
  platform::ProcessRunner runner;
  auto r = runner.RunAndCapture({"mosquitto_passwd", "-U", pwfile});
  if (r.status != 0) throw std::runtime_error("mosquitto_passwd failed: " + r.output);
  // By now the file holds only a hash. It is opened to other users because mosquitto started as
  // root switches to a user of its own.
  chmod(pwfile.c_str(), 0644);
}

void MosquittoBroker::SetPassword(const std::string& password) {
  password_ = password;
  WritePasswordFile();
  // Sent after the file is complete. The broker reloads in its own time, so the new password may
  // take effect shortly after this returns.
  if (pid_ > 0) kill(pid_, SIGHUP);
}

MosquittoBroker::~MosquittoBroker() { Stop(); }

void MosquittoBroker::Start() {
  if (pid_ > 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    execlp("mosquitto", "mosquitto", "-c", dir_.Sub("mosquitto.conf").c_str(), nullptr);
    _exit(127);
  }
  // Up to 200 tries 25 ms apart, about five seconds. The waitpid check ends the wait early when
  // the child has gone, as it does with status 127 if mosquitto is not installed.
  for (int i = 0; i < 200; ++i) {
    if (PortAcceptsConnections(port_)) return;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("mosquitto exited at start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  throw std::runtime_error("mosquitto did not start listening");
}

void MosquittoBroker::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  platform::WaitForExit(pid_);
  // Marks the broker as stopped; without this the next Start would return at once.
  pid_ = -1;
  // Waits up to about two seconds for the port to refuse connections, so that the test sees the
  // broker as down.
  for (int i = 0; i < 200 && PortAcceptsConnections(port_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace testing_support
