// A real two-node RabbitMQ cluster with its MQTT plugin on loopback, for the
// cluster tests: started by tests/support/rabbitmq_cluster.sh in a fresh
// temporary folder with one generated user (MQTT only, no anonymous
// clients), and stopped, every process it started, when the object goes.
// Starting takes half a minute: a test suite shares one cluster.
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace testing_support {

class RabbitmqCluster {
 public:
  // Throws std::runtime_error with the script's output when the cluster does
  // not come up within its bound.
  RabbitmqCluster();
  ~RabbitmqCluster();
  RabbitmqCluster(const RabbitmqCluster&) = delete;
  RabbitmqCluster& operator=(const RabbitmqCluster&) = delete;

  // True when rabbitmq-server is installed here.
  static bool Available();

  // The MQTT port of node 0 (A) or 1 (B).
  int port(int node) const { return ports_[node]; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

  // Kills one node at once (a crashed cluster member).
  void KillNode(int node);

 private:
  TempDir dir_;
  int ports_[2] = {0, 0};
  std::string user_ = "tobryn";
  std::string password_;
};

}  // namespace testing_support
