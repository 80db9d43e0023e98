/*
 * Runs no process: each entry point packs its arguments into a RecordedCall with a label of its
 * own and passes it to Record. That stores the call and lets the responder, if one is set, supply
 * the result, from which the entry point returns the status, the output, all of it or nothing.
 */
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
  // Forgets the calls but keeps the responder.
  platform::MutexLock lock(mu_);
  calls_.clear();
}

platform::CaptureResult RecordingRunner::Record(RecordedCall call) {
  // Copied under the lock and called after its release, so a responder may itself use calls() or
  // SetResponder without blocking on mu_.
  Responder responder;
  {
    platform::MutexLock lock(mu_);
    calls_.push_back(call);
    responder = responder_;
  }
  if (responder) return responder(call);
  // Without a responder the caller gets a default CaptureResult.
  return {};
}

void RecordingRunner::Start(const platform::Argv& argv) { Record({"start", argv, "", {}, {}}); }

int RecordingRunner::RunAndWait(const platform::Argv& argv, const platform::RunOptions& options) {
  return Record({"run_wait", argv, "", {}, options}).status;
}

platform::CaptureResult RecordingRunner::RunAndCapture(const platform::Argv& argv,
                                                       const platform::RunOptions& options) {
  return Record({"run_capture", argv, "", {}, options});
}

platform::CaptureResult RecordingRunner::ShellCapture(const std::string& command,
                                                      const platform::RunOptions& options) {
  return Record({"shell_capture", {}, command, {}, options});
}

int RecordingRunner::ShellWait(const std::string& command, const platform::RunOptions& options) {
  return Record({"shell_wait", {}, command, {}, options}).status;
}

void RecordingRunner::ShellStart(const std::string& command) {
  // The result is dropped, yet the responder still runs and can have side effects.
  Record({"shell_start", {}, command, {}, {}});
}

std::string RecordingRunner::ShellRead(const std::string& command, const platform::RunOptions& options) {
  return Record({"shell_read", {}, command, {}, options}).output;
}

std::string RecordingRunner::RunPipeline(const std::vector<platform::Argv>& stages,
                                         const platform::RunOptions& options) {
  return Record({"pipeline", {}, "", stages, options}).output;
}

}  // namespace testing_support
