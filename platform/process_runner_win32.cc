#include "platform/process_runner.h"

#include <algorithm>

#include <windows.h>

#include "platform/supervision.h"
#include "platform/wide_text.h"
#include "platform/windows_command_line.h"
#include "platform/windows_error.h"
#include "platform/text.h"

namespace platform {

namespace {

// The file name of `path`, lower-cased, without folder.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return AsciiLower(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// cmd.exe runs batch files and re-reads their command line with its own
// rules, where these characters act whatever the quoting.
bool IsBatchFile(const std::string& program) {
  std::string name = BaseName(program);
  return EndsWith(name, ".bat") || EndsWith(name, ".cmd");
}
bool CmdWouldActOn(const std::string& value) {
  return value.find_first_of("&|<>^%!()\"\r\n") != std::string::npos;
}

bool IsCmd(const std::string& shell) {
  std::string name = BaseName(shell);
  return name == "cmd" || name == "cmd.exe";
}

std::wstring CommandLineOf(const Argv& argv) {
  if (argv.empty() || argv[0].empty()) throw ProcessError("cannot run an empty command");
  auto line = WindowsCommandLine(argv);
  if (!line) throw ProcessError("cannot run '" + argv[0] + "': a program name cannot hold a double quote");
  if (IsBatchFile(argv[0]) &&
      std::any_of(argv.begin() + 1, argv.end(), [](const std::string& a) { return CmdWouldActOn(a); }))
    throw ProcessError("cannot run '" + argv[0] +
                       "': a batch file would let cmd.exe act on characters of its arguments");
  return Widen(*line);
}

// Owns one handle.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      h_ = other.Release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void Close() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

struct Pipe {
  Handle read_end, write_end;
  Pipe() {
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, nullptr, 0)) throw ProcessError("pipe: " + WindowsErrorText(GetLastError()));
    read_end = Handle(r);
    write_end = Handle(w);
  }
};

// The standard input, output and error of one child: inheritable copies,
// made only for it and closed once it has started, so that no other handle
// of ours becomes inheritable.
class ChildStdio {
 public:
  ChildStdio() {
    Use(0, GetStdHandle(STD_INPUT_HANDLE));
    Use(1, GetStdHandle(STD_OUTPUT_HANDLE));
    Use(2, GetStdHandle(STD_ERROR_HANDLE));
  }

  // Gives the child a copy of `h` as slot 0, 1 or 2 (the null device when
  // `h` is no handle).
  void Use(int slot, HANDLE h) {
    HANDLE copy = nullptr;
    if (h == nullptr || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
      copy = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
    }
    slots_[slot] = Handle(copy);
  }
  void UseNull(int slot) { Use(slot, nullptr); }

  HANDLE get(int slot) const { return slots_[slot].get(); }

 private:
  Handle slots_[3];
};

std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::wstring block;
  for (const auto& entry : env) {
    block += Widen(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Starts `command_line` (whose program is `name`, for messages) and returns
// its process handle. With a `job` the process is made part of it before it
// runs, so that every process it starts belongs to the job too.
Handle Spawn(const std::string& name, std::wstring command_line, const ChildStdio& stdio,
             const std::optional<std::vector<std::string>>& env, HANDLE job = nullptr) {
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = stdio.get(0);
  info.StartupInfo.hStdOutput = stdio.get(1);
  info.StartupInfo.hStdError = stdio.get(2);

  // Only the three standard handles are inherited.
  HANDLE inherit[3];
  DWORD count = 0;
  for (int i = 0; i < 3; ++i)
    if (stdio.get(i) != nullptr && std::find(inherit, inherit + count, stdio.get(i)) == inherit + count)
      inherit[count++] = stdio.get(i);
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (job != nullptr ? CREATE_SUSPENDED : 0);
  bool have_list = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                   UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                             count * sizeof(HANDLE), nullptr, nullptr);
  if (have_list) {
    info.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  std::wstring block = env ? EnvironmentBlock(*env) : std::wstring();
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags,
                           env ? block.data() : nullptr, nullptr, &info.StartupInfo, &pi);
  DWORD error = GetLastError();
  if (have_list) DeleteProcThreadAttributeList(list);
  if (!ok) throw ProcessError("cannot run '" + name + "': " + WindowsErrorText(error));
  if (job != nullptr) {
    // (where jobs cannot nest, the deadline still ends the program itself)
    AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
  }
  CloseHandle(pi.hThread);
  return Handle(pi.hProcess);
}

// One trailing line end removed: "\r\n" as Windows programs write it, or "\n".
std::string StripLineEnd(std::string text) {
  bool had_newline = !text.empty() && text.back() == '\n';
  text = StripOneNewline(std::move(text));
  if (had_newline && !text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// The status of a program ended at its deadline, as a SIGKILL gives on POSIX.
constexpr UINT kKilledStatus = 137;

// A job object of its own for a waited program with a deadline: it holds
// the program and everything the program starts.
Handle NewJob(bool wanted) {
  if (!wanted) return Handle();
  return Handle(CreateJobObjectW(nullptr, nullptr));
}

// The processes `children` (of the job `job` when there is one), their
// output read from `pipe` (when there is one) into `out`. Anonymous pipes
// cannot be waited on: what they hold is looked at, and the processes are
// waited for in between.
class WaitedProcesses : public WaitedRun {
 public:
  WaitedProcesses(std::vector<Handle> children, HANDLE job, HANDLE pipe, std::string* out,
                  size_t keep = std::string::npos)
      : children_(std::move(children)), job_(job), pipe_(pipe), out_(out), keep_(keep),
        statuses_(children_.size(), -1) {}

  size_t Running() const override {
    return std::count_if(children_.begin(), children_.end(), [](const Handle& h) { return h.get() != nullptr; });
  }

  void Reap(bool block) override {
    for (size_t i = 0; i < children_.size(); ++i)
      if (children_[i].get() != nullptr && (block || WaitForSingleObject(children_[i].get(), 0) == WAIT_OBJECT_0))
        statuses_[i] = WaitForExit(reinterpret_cast<std::intptr_t>(children_[i].Release()));
  }

  void Kill() override {
    if (job_ != nullptr) TerminateJobObject(job_, kKilledStatus);
    for (auto& child : children_)  // one outside the job too
      if (child.get() != nullptr) TerminateProcess(child.get(), kKilledStatus);
  }

  // Output in an anonymous pipe cannot be waited for, only looked at.
  bool Wakes(bool reading) const override { return !reading; }

  bool Wait(bool reading, std::optional<std::chrono::milliseconds> wait, bool* got) override {
    if (reading && !ReadAvailable(got)) return false;
    if (!*got && (!wait || wait->count() > 0)) WaitForAnExit(wait);
    return reading;
  }

  void Drain() override {
    bool got = false;
    ReadAvailable(&got);
  }

  void Pause(std::chrono::milliseconds wait) override { WaitForAnExit(wait); }

  // The exit status of the process `i`.
  int Status(size_t i) const { return statuses_[i]; }

 private:
  // Reads what the pipe holds right now; bounded, so that a writer that
  // keeps it filled cannot hold us. False once the pipe is closed at the
  // other end.
  bool ReadAvailable(bool* got) {
    char buf[8192];
    for (int i = 0; i < 16; ++i) {
      DWORD available = 0;
      if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) return false;
      if (available == 0) return true;
      DWORD n = 0;
      if (!ReadFile(pipe_, buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) || n == 0) return false;
      if (out_->size() < keep_) out_->append(buf, std::min<size_t>(n, keep_ - out_->size()));
      *got = true;
    }
    return true;
  }

  // Returns when a process ends or `wait` (when given) has passed.
  void WaitForAnExit(std::optional<std::chrono::milliseconds> wait) {
    std::vector<HANDLE> running;
    for (auto& child : children_)
      if (child.get() != nullptr) running.push_back(child.get());
    DWORD ms = wait ? static_cast<DWORD>(wait->count()) : INFINITE;
    if (running.empty())
      Sleep(ms == INFINITE ? 0 : ms);
    else
      WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE, ms);
  }

  std::vector<Handle> children_;
  const HANDLE job_;
  const HANDLE pipe_;
  std::string* const out_;
  const size_t keep_;  // the most output kept
  std::vector<int> statuses_;
};

// What to start: the command line, and the program's name for messages.
struct Launch {
  std::string name;
  std::wstring line;
};

Launch ProgramLaunch(const Argv& argv) {
  std::wstring line = CommandLineOf(argv);
  return {argv[0], std::move(line)};
}

// cmd.exe takes the text after "/c" as it stands ("/s": only the outer
// quotes are removed); any other shell gets it as one "-c" argument.
Launch ShellLaunch(const std::string& shell, const std::string& command) {
  if (!IsCmd(shell)) return {shell, CommandLineOf({shell, "-c", command})};
  auto program = WindowsCommandLine({shell});
  if (!program) throw ProcessError("cannot run '" + shell + "': a program name cannot hold a double quote");
  return {shell, Widen(*program + " /d /s /c \"" + command + "\"")};
}

// Runs `launch` with standard output (and standard error when
// `with_stderr`) into a pipe; returns the text read and the exit status.
CaptureResult Capture(const Launch& launch, bool with_stderr, const std::optional<std::vector<std::string>>& env,
                      std::optional<std::chrono::milliseconds> limit, size_t keep = std::string::npos) {
  Pipe p;
  Handle job = NewJob(limit.has_value());
  std::vector<Handle> children;
  {
    // The child's copies of the write end go with this scope: once the
    // child has ended, nothing of ours holds the pipe open.
    ChildStdio stdio;
    stdio.Use(1, p.write_end.get());
    if (with_stderr) stdio.Use(2, p.write_end.get());
    children.push_back(Spawn(launch.name, launch.line, stdio, env, job.get()));
  }
  p.write_end.Close();
  CaptureResult r;
  WaitedProcesses run(std::move(children), job.get(), p.read_end.get(), &r.output, keep);
  r.timed_out = Supervise(run, true, limit);
  r.status = run.Status(0);
  return r;
}

int Wait(const Launch& launch, bool discard_output, const std::optional<std::vector<std::string>>& env,
         std::optional<std::chrono::milliseconds> limit) {
  Handle job = NewJob(limit.has_value());
  std::vector<Handle> children;
  {
    ChildStdio stdio;
    if (discard_output) {
      stdio.UseNull(1);
      stdio.UseNull(2);
    }
    children.push_back(Spawn(launch.name, launch.line, stdio, env, job.get()));
  }
  WaitedProcesses run(std::move(children), job.get(), nullptr, nullptr);
  Supervise(run, false, limit);
  return run.Status(0);
}

}  // namespace

int WaitForExit(std::intptr_t child) {
  HANDLE h = reinterpret_cast<HANDLE>(child);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(h, &code)) code = static_cast<DWORD>(-1);
  CloseHandle(h);
  return static_cast<int>(code);
}

std::string ProcessRunner::DefaultShell() { return "cmd.exe"; }

size_t ProcessRunner::ReapStarted() {
  MutexLock lock(mu_);
  std::vector<std::intptr_t> still;
  for (std::intptr_t child : started_) {
    HANDLE h = reinterpret_cast<HANDLE>(child);
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
      still.push_back(child);
    } else {
      CloseHandle(h);
    }
  }
  started_.swap(still);
  return started_.size();
}

void ProcessRunner::Start(const Argv& argv) {
  ReapStarted();
  Launch launch = ProgramLaunch(argv);
  Remember(reinterpret_cast<std::intptr_t>(Spawn(launch.name, launch.line, ChildStdio(), ChildEnvironment({})).Release()));
}

int ProcessRunner::RunAndWait(const Argv& argv, const RunOptions& options) {
  ReapStarted();
  return Wait(ProgramLaunch(argv), options.discard_output, ChildEnvironment(options), Deadline(options));
}

CaptureResult ProcessRunner::RunAndCapture(const Argv& argv, const RunOptions& options) {
  ReapStarted();
  if (options.account) throw ProcessError("cannot run '" + argv.at(0) + "' as another user on Windows");
  CaptureResult r = Capture(ProgramLaunch(argv), true, ChildEnvironment(options), Deadline(options),
                            options.output_limit.value_or(std::string::npos));
  r.output = StripLineEnd(std::move(r.output));
  return r;
}

CaptureResult ProcessRunner::ShellCapture(const std::string& command, const RunOptions& options) {
  ReapStarted();
  CaptureResult r = Capture(ShellLaunch(shell_, command), true, ChildEnvironment(options), Deadline(options));
  r.output = StripLineEnd(std::move(r.output));
  return r;
}

int ProcessRunner::ShellWait(const std::string& command, const RunOptions& options) {
  ReapStarted();
  return Wait(ShellLaunch(shell_, command), options.discard_output, ChildEnvironment(options), Deadline(options));
}

void ProcessRunner::ShellStart(const std::string& command) {
  ReapStarted();
  Launch launch = ShellLaunch(shell_, command);
  Remember(reinterpret_cast<std::intptr_t>(Spawn(launch.name, launch.line, ChildStdio(), ChildEnvironment({})).Release()));
}

std::string ProcessRunner::ShellRead(const std::string& command, const RunOptions& options) {
  ReapStarted();
  return Capture(ShellLaunch(shell_, command), false, ChildEnvironment(options), Deadline(options)).output;
}

std::string ProcessRunner::RunPipeline(const std::vector<Argv>& stages, const RunOptions& options) {
  ReapStarted();
  if (stages.empty()) throw ProcessError("empty pipeline");
  std::vector<Launch> launches;
  for (const auto& stage : stages) launches.push_back(ProgramLaunch(stage));
  auto limit = Deadline(options);
  auto env = ChildEnvironment(options);
  Handle job = NewJob(limit.has_value());  // every stage joins it
  std::vector<Handle> children;
  Pipe last;
  Handle input;  // read end feeding the next stage
  try {
    for (size_t i = 0; i < stages.size(); ++i) {
      bool is_last = i + 1 == stages.size();
      Pipe link;
      ChildStdio stdio;
      if (input.get() != nullptr) stdio.Use(0, input.get());
      stdio.Use(1, is_last ? last.write_end.get() : link.write_end.get());
      children.push_back(Spawn(launches[i].name, launches[i].line, stdio, env, job.get()));
      input = is_last ? Handle() : std::move(link.read_end);
    }
  } catch (...) {
    input.Close();
    last.write_end.Close();
    if (job.get() != nullptr) TerminateJobObject(job.get(), kKilledStatus);
    for (auto& child : children) WaitForExit(reinterpret_cast<std::intptr_t>(child.Release()));
    throw;
  }
  last.write_end.Close();
  std::string out;
  WaitedProcesses run(std::move(children), job.get(), last.read_end.get(), &out);
  Supervise(run, true, limit);
  return out;
}

}  // namespace platform
