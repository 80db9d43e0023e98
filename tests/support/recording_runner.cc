#include "tests/support/recording_runner.h"

namespace testing_support {

void RecordingRunner::SetResponder(Responder r) {
  platform::MutexLock lock(mu_);
  responder_ = std::move(r);
}

std::vector<RecordedCall> RecordingRunner::calls() const {
  platform::MutexLock lock(mu_);
  return calls_;
}

void RecordingRunner::Clear() {
  platform::MutexLock lock(mu_);
  calls_.clear();
}

platform::CaptureResult RecordingRunner::Record(RecordedCall call) {
  Responder responder;
  {
    platform::MutexLock lock(mu_);
    calls_.push_back(call);
    responder = responder_;
  }
  if (responder) return responder(call);
  return {};
}

void RecordingRunner::Start(const platform::Argv& argv) { Record({"start", argv, "", {}}); }

int RecordingRunner::RunAndWait(const platform::Argv& argv, const platform::RunOptions&) {
  return Record({"run_wait", argv, "", {}}).status;
}

platform::CaptureResult RecordingRunner::RunAndCapture(const platform::Argv& argv) {
  return Record({"run_capture", argv, "", {}});
}

platform::CaptureResult RecordingRunner::ShellCapture(const std::string& command) {
  return Record({"shell_capture", {}, command, {}});
}

int RecordingRunner::ShellWait(const std::string& command) {
  return Record({"shell_wait", {}, command, {}}).status;
}

void RecordingRunner::ShellStart(const std::string& command) {
  Record({"shell_start", {}, command, {}});
}

std::string RecordingRunner::ShellRead(const std::string& command) {
  return Record({"shell_read", {}, command, {}}).output;
}

std::string RecordingRunner::RunPipeline(const std::vector<platform::Argv>& stages) {
  return Record({"pipeline", {}, "", stages}).output;
}

}  // namespace testing_support
