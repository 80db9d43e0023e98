#include "platform/process_runner.h"

#include <algorithm>
#include <cctype>

#include <windows.h>

#include "platform/wide_text.h"
#include "platform/windows_command_line.h"

namespace platform {

namespace {

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n ? Narrow(std::wstring_view(text, n)) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The file name of `path`, lower-cased, without folder.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return Lower(slash == std::string::npos ? path : path.substr(slash + 1));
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
    if (!CreatePipe(&r, &w, nullptr, 0)) throw ProcessError("pipe: " + ErrorText(GetLastError()));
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
// its process handle.
Handle Spawn(const std::string& name, std::wstring command_line, const ChildStdio& stdio,
             const std::vector<std::string>* env) {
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
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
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
  if (!ok) throw ProcessError("cannot run '" + name + "': " + ErrorText(error));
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

std::string ReadAll(HANDLE h) {
  std::string out;
  char buf[8192];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

// Runs a command line with standard output (and standard error when
// `with_stderr`) into a pipe; returns the text read and the exit status.
CaptureResult Capture(const std::string& name, const std::wstring& line, bool with_stderr) {
  Pipe p;
  Handle child;
  {
    // The child's copies of the write end go with this scope: once the
    // child has ended, nothing of ours holds the pipe open.
    ChildStdio stdio;
    stdio.Use(1, p.write_end.get());
    if (with_stderr) stdio.Use(2, p.write_end.get());
    child = Spawn(name, line, stdio, nullptr);
  }
  p.write_end.Close();
  CaptureResult r;
  r.output = ReadAll(p.read_end.get());
  r.status = WaitForExit(reinterpret_cast<std::intptr_t>(child.Release()));
  return r;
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

namespace {

// cmd.exe takes the text after "/c" as it stands ("/s": only the outer
// quotes are removed); any other shell gets it as one "-c" argument.
std::wstring ShellLine(const std::string& shell, const std::string& command) {
  if (!IsCmd(shell)) return CommandLineOf({shell, "-c", command});
  auto program = WindowsCommandLine({shell});
  if (!program) throw ProcessError("cannot run '" + shell + "': a program name cannot hold a double quote");
  return Widen(*program + " /d /s /c \"" + command + "\"");
}

}  // namespace

size_t ProcessRunner::ReapStarted() {
  std::lock_guard<std::mutex> lock(mu_);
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
  Remember(reinterpret_cast<std::intptr_t>(Spawn(argv.empty() ? "" : argv[0], CommandLineOf(argv), ChildStdio(), nullptr).Release()));
}

int ProcessRunner::RunAndWait(const Argv& argv, const RunOptions& options) {
  ReapStarted();
  std::wstring line = CommandLineOf(argv);
  ChildStdio stdio;
  if (options.discard_output) {
    stdio.UseNull(1);
    stdio.UseNull(2);
  }
  Handle child = Spawn(argv[0], line, stdio, options.env ? &*options.env : nullptr);
  return WaitForExit(reinterpret_cast<std::intptr_t>(child.Release()));
}

CaptureResult ProcessRunner::RunAndCapture(const Argv& argv) {
  ReapStarted();
  std::wstring line = CommandLineOf(argv);
  CaptureResult r = Capture(argv[0], line, true);
  r.output = StripLineEnd(std::move(r.output));
  return r;
}

CaptureResult ProcessRunner::ShellCapture(const std::string& command) {
  ReapStarted();
  CaptureResult r = Capture(shell_, ShellLine(shell_, command), true);
  r.output = StripLineEnd(std::move(r.output));
  return r;
}

int ProcessRunner::ShellWait(const std::string& command) {
  ReapStarted();
  Handle child = Spawn(shell_, ShellLine(shell_, command), ChildStdio(), nullptr);
  return WaitForExit(reinterpret_cast<std::intptr_t>(child.Release()));
}

void ProcessRunner::ShellStart(const std::string& command) {
  ReapStarted();
  Remember(reinterpret_cast<std::intptr_t>(Spawn(shell_, ShellLine(shell_, command), ChildStdio(), nullptr).Release()));
}

std::string ProcessRunner::ShellRead(const std::string& command) {
  ReapStarted();
  return Capture(shell_, ShellLine(shell_, command), false).output;
}

std::string ProcessRunner::RunPipeline(const std::vector<Argv>& stages) {
  ReapStarted();
  if (stages.empty()) throw ProcessError("empty pipeline");
  std::vector<std::wstring> lines;
  for (const auto& stage : stages) lines.push_back(CommandLineOf(stage));
  std::vector<Handle> children;
  Pipe last;
  Handle input;  // read end feeding the next stage
  auto wait_all = [&children] {
    for (auto& child : children) WaitForExit(reinterpret_cast<std::intptr_t>(child.Release()));
  };
  try {
    for (size_t i = 0; i < stages.size(); ++i) {
      bool is_last = i + 1 == stages.size();
      Pipe link;
      ChildStdio stdio;
      if (input.get() != nullptr) stdio.Use(0, input.get());
      stdio.Use(1, is_last ? last.write_end.get() : link.write_end.get());
      children.push_back(Spawn(stages[i][0], lines[i], stdio, nullptr));
      input = is_last ? Handle() : std::move(link.read_end);
    }
  } catch (...) {
    input.Close();
    last.write_end.Close();
    wait_all();
    throw;
  }
  last.write_end.Close();
  std::string out = ReadAll(last.read_end.get());
  wait_all();
  return out;
}

}  // namespace platform
