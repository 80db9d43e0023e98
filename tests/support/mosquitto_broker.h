// A real mosquitto broker for tests: listens on a free loopback port, with a
// password file holding one generated user, no persistence and Nagle off.
// Stop and Start again on the same port simulate a broker restart.
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <string>

#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace testing_support {

// TLS listener files; a broker given them speaks only TLS.
struct BrokerTls {
  std::string cafile;
  std::string certfile;
  std::string keyfile;
  bool require_certificate = false;  // clients must present a certificate from cafile
};

class MosquittoBroker {
 public:
  MosquittoBroker();  // starts it; throws std::runtime_error when it cannot
  explicit MosquittoBroker(const BrokerTls& tls);
  // TLS with further configuration lines (e.g. "acl_file /path\n").
  MosquittoBroker(const BrokerTls& tls, const std::string& extra_config);
  // With further configuration lines (e.g. "max_queued_messages 0\n").
  explicit MosquittoBroker(const std::string& extra_config);
  // With the user and password of another broker (a second broker for the
  // same agents).
  struct SameUserAs {
    const MosquittoBroker& broker;
  };
  explicit MosquittoBroker(SameUserAs other);
  ~MosquittoBroker();

  void Start();
  void Stop();
  // Gives the user `password` instead; a running broker reloads its password
  // file (SIGHUP), a stopped one reads it at its next Start.
  void SetPassword(const std::string& password);

  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

 private:
  TempDir dir_;
  int port_ = 0;
  std::string user_ = "tobryn";
  std::string password_;
  pid_t pid_ = -1;

  void Configure(const BrokerTls* tls, const std::string& extra_config = "");
  void WritePasswordFile();
};

// A loopback TCP port that nothing listens on right now.
int FreeLoopbackPort();

// True when a TCP connection to 127.0.0.1:port succeeds.
bool PortAcceptsConnections(int port);

}  // namespace testing_support
