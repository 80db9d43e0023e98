/*
 * Drives a shell script that starts and stops the broker nodes, passing it a folder, a user and a
 * password file. The script's last output line carries the two ports, which the constructor
 * parses.
 */
#include "tests/support/rabbitmq_cluster.h"

#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "platform/process_runner.h"

namespace testing_support {

namespace {

const std::string kScript = std::string(RELAYMON_TEST_SUPPORT_DIR) + "/rabbitmq_cluster.sh";

platform::CaptureResult RunScript(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"bash", kScript};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessRunner runner;
  return runner.RunAndCapture(argv);
}

}  // namespace

bool RabbitmqCluster::Available() { return access("/usr/lib/rabbitmq/bin/rabbitmq-server", X_OK) == 0; }

RabbitmqCluster::RabbitmqCluster() {
  std::random_device rd;
  const char* alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  // The alphabet has 57 characters, leaving out the easily confused l, I, O, 0 and 1.
  for (int i = 0; i < 16; ++i) password_ += alphabet[rd() % 57];
  const std::string cluster = dir_.Sub("cluster");
  const std::string password_file = dir_.Sub("password");
  WriteFile(password_file, password_ + "\n", 0600);
  auto r = RunScript({"start", cluster, user_, password_file});
  // Searching from size - 2 skips the final newline: "up\n5001 5002\n" yields "5001 5002\n".
  // Without an earlier newline, npos + 1 is 0 and the whole output is taken.
  std::istringstream ports(r.output.substr(r.output.find_last_of('\n', r.output.size() - 2) + 1));
  if (r.status != 0 || !(ports >> ports_[0] >> ports_[1])) {
    // A throwing constructor gets no destructor call, so stop what did start here.
    RunScript({"stop", cluster});
    throw std::runtime_error("the RabbitMQ cluster did not start (status " + std::to_string(r.status) +
                             "): " + r.output);
  }
}

RabbitmqCluster::~RabbitmqCluster() { RunScript({"stop", dir_.Sub("cluster")}); }

void RabbitmqCluster::KillNode(int node) { RunScript({"stop-node", dir_.Sub("cluster"), node == 0 ? "a" : "b"}); }

}  // namespace testing_support
