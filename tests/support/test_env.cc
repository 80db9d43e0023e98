/*
 * Wires an agent Env to the parts held beside it, so what code does through the Env can be read
 * from those parts.
 */
#include "tests/support/test_env.h"

namespace testing_support {

TestEnv::TestEnv() {
  env.settings = agent::LoadSettings("Linux", [](const std::string&) { return std::nullopt; }, false);
  env.identity.SetSystem("Linux", "box");
  env.console = &console;
  env.log = &log;
  env.runner = &runner;
  env.session = &session;
  env.stats = &stats;
  env.windows = &windows;
  env.handlers = &handlers;
}

void TestEnv::SetHost(const std::string& host, const std::string& ip, const std::string& mac) {
  // SetSystem takes both values, so the present system name is passed back unchanged.
  env.identity.SetSystem(env.identity.curos, host);
  env.identity.IP = ip;
  env.identity.mac = mac;
}

}  // namespace testing_support
