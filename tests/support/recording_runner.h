// RecordingRunner: a CommandRunner for unit tests of logic. It records every
// call (which way, the argument vector or shell text) and answers from a
// script of canned results; nothing is ever run.
//
// Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/mutex.h"

namespace testing_support {

struct RecordedCall {
  std::string way;           // "start", "run_wait", "run_capture", "shell_capture",
                             // "shell_wait", "shell_start", "shell_read", "pipeline"
  platform::Argv argv;       // argument vector (empty for shell ways)
  std::string shell;         // shell text (empty for argv ways)
  std::vector<platform::Argv> stages;  // pipeline stages
  platform::RunOptions options;        // as passed (the defaults for Start ways)
};

class RecordingRunner : public platform::CommandRunner {
 public:
  // Decides the outcome of one call; throw platform::ProcessError to act as a
  // program that cannot be started. The default answers "" with status 0.
  using Responder = std::function<platform::CaptureResult(const RecordedCall&)>;

  void SetResponder(Responder r);
  std::vector<RecordedCall> calls() const;
  void Clear();

  void Start(const platform::Argv& argv) override;
  int RunAndWait(const platform::Argv& argv, const platform::RunOptions& options = {}) override;
  platform::CaptureResult RunAndCapture(const platform::Argv& argv,
                                        const platform::RunOptions& options = {}) override;
  platform::CaptureResult ShellCapture(const std::string& command,
                                       const platform::RunOptions& options = {}) override;
  int ShellWait(const std::string& command, const platform::RunOptions& options = {}) override;
  void ShellStart(const std::string& command) override;
  std::string ShellRead(const std::string& command, const platform::RunOptions& options = {}) override;
  std::string RunPipeline(const std::vector<platform::Argv>& stages,
                          const platform::RunOptions& options = {}) override;

 private:
  platform::CaptureResult Record(RecordedCall call);

  mutable platform::Mutex mu_;
  std::vector<RecordedCall> calls_ GUARDED_BY(mu_);
  Responder responder_ GUARDED_BY(mu_);
};

}  // namespace testing_support
