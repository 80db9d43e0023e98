// TestEnv: an agent Env over recording parts for unit tests: a recording
// console, log, runner and publisher, a fake registry and a status record of
// its own. The settings are the built-in defaults (no environment variables
// read); the identity is a Linux machine named "box".
//
// Not copyable: the Env points into the object. Thread-safe as its parts are.
#pragma once

#include "agent/env.h"
#include "agent/service_notify.h"
#include "agent/stats.h"
#include "tests/support/fake_windows.h"
#include "tests/support/recording_console.h"
#include "tests/support/recording_log.h"
#include "tests/support/recording_publisher.h"
#include "tests/support/recording_runner.h"

namespace testing_support {

struct TestEnv {
  TestEnv();
  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  // Sets the identity's host (and so its role), address and MAC.
  void SetHost(const std::string& host, const std::string& ip = "10.0.0.5",
               const std::string& mac = "aa:bb:cc:dd:ee:ff");

  RecordingConsole console;
  RecordingLog log;
  RecordingRunner runner;
  RecordingPublisher session;
  FakeWindowsFacilities windows;
  agent::Stats stats;
  agent::HandlerWatch handlers;
  agent::Env env;
};

}  // namespace testing_support
