// The Windows runner with real children: the stub recorder (a Windows
// program built beside this test) reports the arguments it read back from
// its command line.
#include "platform/process_runner.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/own_executable.h"

namespace platform {
namespace {

// Keeps the executable's path up to and including its last slash or backslash. With neither in the
// path, npos + 1 wraps to 0 and the bare name is returned.
std::string BesideTest(const std::string& name) {
  std::string self = OwnExecutablePath("");
  return self.substr(0, self.find_last_of("\\/") + 1) + name;
}

std::string Stub() { return BesideTest(RELAYMON_STUB_RECORDER); }

// A NUL ends each item rather than separating two, so empty arguments survive: "a\0\0" gives {"a",
// ""}. Text after the last NUL is dropped.
std::vector<std::string> SplitAtNul(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == '\0') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return out;
}

// A folder of its own under the temporary folder, removed afterwards.
class TempFolder {
 public:
  // The process id keeps test programs running side by side apart, the counter keeps several
  // folders of one process apart. GetTempPathA returns a path that already ends in a backslash, so
  // none is added.
  TempFolder() {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    path_ = std::string(base) + "relaymon-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter_++);
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  // rmdir /s takes the contents along, which RemoveDirectory would refuse. A failed removal is
  // silent and fails no test.
  ~TempFolder() { std::system(("rmdir /s /q \"" + path_ + "\" >NUL 2>&1").c_str()); }
  std::string Sub(const std::string& name) const { return path_ + "\\" + name; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

// Binary mode keeps "\r\n" as written; text mode would turn it into "\r\r\n".
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether the process `pid` ends within `wait_ms` (or is gone already).
bool Ends(DWORD pid, DWORD wait_ms) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return true;
  // A wait of 0 only polls: a process still running gives WAIT_TIMEOUT and so false.
  bool ended = WaitForSingleObject(h, wait_ms) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

// A process that cannot be opened, such as one already gone, is skipped, so this may follow a
// successful Ends().
void Kill(DWORD pid) {
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
    TerminateProcess(h, 1);
    CloseHandle(h);
  }
}

RunOptions WithDeadline(std::chrono::milliseconds limit) {
  RunOptions options;
  options.deadline = limit;
  return options;
}

TEST(ProcessRunnerWin32, EveryValueArrivesAsExactlyOneArgument) {
  // Each value strains one quoting rule. The trailing backslash of "C:\dir with space\" would
  // escape a closing quote unless doubled, the empty string vanishes unless quoted, and
  // backslashes count as escapes only in front of a quote.
  const std::vector<std::string> values = {
      "plain",
      "two words",
      "",
      R"(say "hi")",
      R"(C:\dir with space\)",
      R"(a\"b)",
      R"(a\\"b)",
      R"(")",
      R"(\\server\share\)",
      "&|<>^%PATH%!",
      "\"&calc.exe\" & echo pwned | more > x ^ <y",
      "tab\tand\nnew line",
      "Gr\xc3\xbc\xc3\x9f\x65 \xe2\x9c\x93 \xf0\x9f\x98\x80",  // Grüße ✓ and an emoji: UTF-8 both ways
  };
  ProcessRunner runner;
  Argv argv = {Stub()};
  argv.insert(argv.end(), values.begin(), values.end());
  CaptureResult r = runner.RunAndCapture(argv);
  EXPECT_EQ(r.status, 0);
  // The stub ends every argument with a NUL, so the comparison also catches a value that was
  // split, merged or lost.
  EXPECT_EQ(SplitAtNul(r.output), values);
}

TEST(ProcessRunnerWin32, ExitStatusAndChildEnvironment) {
  ProcessRunner runner;
  RunOptions options;
  options.discard_output = true;
  options.env = std::vector<std::string>{"STUB_EXIT_STATUS=7", "SystemRoot=C:\\windows"};
  EXPECT_EQ(runner.RunAndWait({Stub(), "x"}, options), 7);
  // The second run leaves STUB_EXIT_STATUS out: status 0 shows that nothing of the first run's
  // environment lingers.
  options.env = std::vector<std::string>{"SystemRoot=C:\\windows"};
  EXPECT_EQ(runner.RunAndWait({Stub()}, options), 0);
}

TEST(ProcessRunnerWin32, StartedProgramsAreRecordedAndReaped) {
  TempFolder dir;
  std::string record = dir.Sub("calls");
  // Set in the test's own environment, which the children inherit. It has to stay until both have
  // been started and is removed right after, so that stubs of later tests do not record into this
  // folder.
  SetEnvironmentVariableA("STUB_RECORD_FILE", record.c_str());
  ProcessRunner runner;
  runner.Start({Stub(), "first one"});
  runner.Start({Stub(), "second"});
  SetEnvironmentVariableA("STUB_RECORD_FILE", nullptr);
  // Polls for at most 200 * 50 ms = 10 s, until ReapStarted returns 0.
  for (int i = 0; i < 200 && runner.ReapStarted() > 0; ++i) Sleep(50);
  EXPECT_EQ(runner.ReapStarted(), 0u);
  std::ifstream in(record, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The explicit length keeps the embedded NUL, where a plain literal would end: 9 characters, NUL
  // and \036 make 11. The two programs run side by side and may record in either order, hence a
  // search and not a comparison of the whole text.
  EXPECT_NE(text.find(std::string("first one\0\036", 11)), std::string::npos);
  EXPECT_NE(text.find(std::string("second\0\036", 8)), std::string::npos);
}

// Three different causes give the same exception: a path that does not exist, an empty argument
// list, and a quote inside the program's name.
TEST(ProcessRunnerWin32, ProgramsThatCannotStartThrow) {
  ProcessRunner runner;
  EXPECT_THROW(runner.RunAndWait({"C:\\no\\such\\program.exe"}), ProcessError);
  EXPECT_THROW(runner.Start({}), ProcessError);
  EXPECT_THROW(runner.RunAndCapture({"bad\"name.exe"}), ProcessError);
}

// cmd.exe re-reads a batch file's command line by its own rules: values it
// would act on are refused instead of being handed over.
TEST(ProcessRunnerWin32, BatchFilesNeverSeeCmdMetacharacters) {
  TempFolder dir;
  std::string script = dir.Sub("tool.cmd");
  Write(script, "@echo %~1\r\n");
  ProcessRunner runner;
  for (const std::string value : {"a&calc", "x|y", "%PATH%", "a^b", "q\"uote", "(x)", "!v!"})
    EXPECT_THROW(runner.RunAndCapture({script, value}), ProcessError) << value;
  // %~1 drops the quotes around the argument, so the blank arrives without them. RunAndCapture
  // also drops the line end that echo writes.
  EXPECT_EQ(runner.RunAndCapture({script, "plain words"}).output, "plain words");
}

TEST(ProcessRunnerWin32, ShellWaysUseCmd) {
  ProcessRunner runner;
  EXPECT_EQ(ProcessRunner::DefaultShell(), "cmd.exe");
  // No blank stands before each "&", because echo would print it as part of its text.
  CaptureResult r = runner.ShellCapture("echo one& echo two& exit /b 3");
  EXPECT_EQ(r.output, "one\r\ntwo");
  EXPECT_EQ(r.status, 3);
  // Unlike ShellCapture above, ShellRead keeps the final line end.
  EXPECT_EQ(runner.ShellRead("echo text"), "text\r\n");
  EXPECT_EQ(runner.ShellWait("exit /b 4"), 4);
}

TEST(ProcessRunnerWin32, PipelineFeedsEachStageTheNextOne) {
  ProcessRunner runner;
  // The first stage writes "a b\0c\0" and the two --cat stages hand it on, so NUL bytes have to
  // pass through both pipes unchanged.
  std::string out = runner.RunPipeline({{Stub(), "a b", "c"}, {Stub(), "--cat"}, {Stub(), "--cat"}});
  EXPECT_EQ(SplitAtNul(out), (std::vector<std::string>{"a b", "c"}));
}

// Wine starts programs slowly on a loaded machine: the deadlines leave room.
TEST(ProcessRunnerWin32Deadline, EveryWaitedWayEndsTheWholeJobAtTheDeadline) {
  using namespace std::chrono_literals;
  TempFolder dir;
  ProcessRunner runner;
  const auto options = WithDeadline(4s);
  // The program leaves a helper behind holding its output, writes the
  // helper's process id, prints "partial" and hangs.
  const std::string helper_file = dir.Sub("helper");
  const std::string hang = "\"" + Stub() + "\" --hang \"" + helper_file + "\"";
  struct Case {
    const char* way;
    std::function<void()> run;
  } cases[] = {
      {"capture",
       [&] {
         // ShellCapture drops the newline after "partial"; the "read" and "pipeline" cases below
         // expect it to be kept.
         auto r = runner.ShellCapture(hang, options);
         EXPECT_EQ(r.status, 137);
         EXPECT_TRUE(r.timed_out);
         EXPECT_EQ(r.output, "partial") << "what came before the deadline is kept";
       }},
      {"wait", [&] { EXPECT_EQ(runner.ShellWait(hang + " >NUL", options), 137); }},
      {"read", [&] { EXPECT_EQ(runner.ShellRead(hang, options), "partial\n"); }},
      {"argv", [&] { EXPECT_EQ(runner.RunAndWait({Stub(), "--hang", helper_file}, options), 137); }},
      {"pipeline",
       [&] {
         EXPECT_EQ(runner.RunPipeline({{Stub(), "--hang", helper_file}, {Stub(), "--cat"}}, options), "partial\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    // Without this, a run that never wrote its helper's id would be judged by the id left from the
    // case before.
    DeleteFileA(helper_file.c_str());
    auto start = std::chrono::steady_clock::now();
    c.run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the deadline was not kept";
    // A missing or empty file reads as "", which atol turns into 0. The assertion below then stops
    // the test before 0 is used as a process id.
    DWORD helper = static_cast<DWORD>(std::atol(Read(helper_file).c_str()));
    ASSERT_GT(helper, 0u);
    EXPECT_TRUE(Ends(helper, 5000)) << "the helper in the program's job was not ended";
    // Ends a helper that outlived the expectation above, so that a failing test leaves no process
    // behind.
    Kill(helper);
  }
}

TEST(ProcessRunnerWin32Deadline, OutputIsReadFromTheProgramNotFromWhatItLeftRunning) {
  using namespace std::chrono_literals;
  // A program that starts a helper holding its output and ends at once,
  // without and with a deadline: the run ends with the program, the helper
  // is left alone.
  for (bool with_deadline : {false, true}) {
    SCOPED_TRACE(with_deadline ? "deadline" : "no deadline");
    ProcessRunner runner;
    auto start = std::chrono::steady_clock::now();
    // The deadline of 40 s lies beyond the 30 s checked below: a run that returned only because
    // its deadline struck would fail the time check.
    auto r = runner.RunAndCapture({Stub(), "--daemon"}, with_deadline ? WithDeadline(40s) : RunOptions{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(r.status, 4);
    EXPECT_FALSE(r.timed_out);
    // rfind with position 0 tests for a prefix. "started\n" is 8 characters long, so the helper's
    // id begins at offset 8.
    ASSERT_EQ(r.output.rfind("started\n", 0), 0u) << r.output;
    DWORD helper = static_cast<DWORD>(std::atol(r.output.substr(8).c_str()));
    ASSERT_GT(helper, 0u);
    EXPECT_FALSE(Ends(helper, 0)) << "a program that ended in time keeps its helper";
    // The runner leaves this helper running, so the test has to end it.
    Kill(helper);
  }
}

TEST(ProcessRunnerWin32Policy, ChildrenGetThePolicyEnvironmentAndParsedOutputTheCLocale) {
  using namespace std::chrono_literals;
  TempFolder dir;
  const std::string record = dir.Sub("started");
  ProcessRunner runner("cmd.exe", {std::vector<std::string>{"KEPT=1", "LC_ALL=de_DE.UTF-8", "SystemRoot=C:\\windows",
                                                            "STUB_RECORD_FILE=" + record},
                                   5s});
  // cmd leaves the name of an undefined variable as typed, so a literal %PATH% shows that the
  // test's own PATH did not reach the child.
  EXPECT_EQ(runner.ShellCapture("echo %KEPT%/%LC_ALL%/%PATH%").output, "1/de_DE.UTF-8/%PATH%");
  // ParsedOutput() changes LC_ALL to C and leaves the policy's other variables in place.
  EXPECT_EQ(runner.ShellCapture("echo %KEPT%/%LC_ALL%", ParsedOutput()).output, "1/C");
  RunOptions own;
  // An environment given with the call replaces the policy's instead of adding to it, so KEPT is
  // undefined here.
  own.env = std::vector<std::string>{"ONLY=this", "SystemRoot=C:\\windows"};
  EXPECT_EQ(runner.ShellCapture("echo %ONLY%/%KEPT%", own).output, "this/%KEPT%");
  // Programs started without waiting get the policy's environment too.
  runner.Start({Stub(), "started"});
  for (int i = 0; i < 400 && runner.ReapStarted() > 0; ++i) Sleep(50);
  // Comparing the whole file works because only one stub has run so far. The --sleep run below
  // gets the same STUB_RECORD_FILE and therefore has to come after this check.
  EXPECT_EQ(Read(record), std::string("started\0\036", 9));
  // The policy's deadline holds where a call names none.
  EXPECT_EQ(runner.RunAndWait({Stub(), "--sleep"}), 137);
}

}  // namespace
}  // namespace platform
