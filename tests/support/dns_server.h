// DnsServer: a small DNS server for tests, on UDP 127.0.0.1:53 of the
// calling thread's network namespace (network_namespace.h keeps it off this
// machine's own resolver). It answers A queries for the names it is given
// with their IPv4 address, any other type of such a name with no record
// (NOERROR), and every other name with NXDOMAIN; it records each query.
// Enough for a resolver that reads /etc/resolv.conf, such as glibc's.
//
// Thread-safe: a thread of its own serves; Queries may be called from any
// thread.
#pragma once

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"

namespace testing_support {

class DnsServer {
 public:
  // `names`: name (lower case, no final dot) -> IPv4 address. Serving once
  // it returns; throws std::runtime_error when it cannot bind the port.
  explicit DnsServer(std::map<std::string, std::string> names);
  ~DnsServer();
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;

  // "NAME TYPE" of every query so far ("broker.test A", "broker.test AAAA",
  // "x.test 15" for a type without a name here), in the order of arrival.
  std::vector<std::string> Queries() const EXCLUDES(mu_);

 private:
  void Serve();
  // The answer to one query; empty when it is not one to answer.
  std::string Answer(const std::string& query) EXCLUDES(mu_);

  const std::map<std::string, std::string> names_;
  int socket_ = -1;
  int stop_[2] = {-1, -1};  // a pipe: written to end the thread
  mutable platform::Mutex mu_;
  std::vector<std::string> queries_ GUARDED_BY(mu_);
  std::thread thread_;
};

}  // namespace testing_support
