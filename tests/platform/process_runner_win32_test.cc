// The Windows runner with real children: the stub recorder (a Windows
// program built beside this test) reports the arguments it read back from
// its command line.
#include "platform/process_runner.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/program_arguments.h"

namespace platform {
namespace {

std::string BesideTest(const std::string& name) {
  std::string self = ExecutablePath("");
  return self.substr(0, self.find_last_of("\\/") + 1) + name;
}

std::string Stub() { return BesideTest(RELAYMON_STUB_RECORDER); }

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
  TempFolder() {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    path_ = std::string(base) + "relaymon-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter_++);
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~TempFolder() { std::system(("rmdir /s /q \"" + path_ + "\" >NUL 2>&1").c_str()); }
  std::string Sub(const std::string& name) const { return path_ + "\\" + name; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ProcessRunnerWin32, EveryValueArrivesAsExactlyOneArgument) {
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
  EXPECT_EQ(SplitAtNul(r.output), values);
}

TEST(ProcessRunnerWin32, ExitStatusAndChildEnvironment) {
  ProcessRunner runner;
  std::vector<std::string> env = {"STUB_EXIT_STATUS=7", "SystemRoot=C:\\windows"};
  EXPECT_EQ(runner.RunAndWait({Stub(), "x"}, RunOptions{env, true}), 7);
  EXPECT_EQ(runner.RunAndWait({Stub()}, RunOptions{std::vector<std::string>{"SystemRoot=C:\\windows"}, true}), 0);
}

TEST(ProcessRunnerWin32, StartedProgramsAreRecordedAndReaped) {
  TempFolder dir;
  std::string record = dir.Sub("calls");
  SetEnvironmentVariableA("STUB_RECORD_FILE", record.c_str());
  ProcessRunner runner;
  runner.Start({Stub(), "first one"});
  runner.Start({Stub(), "second"});
  SetEnvironmentVariableA("STUB_RECORD_FILE", nullptr);
  for (int i = 0; i < 200 && runner.ReapStarted() > 0; ++i) Sleep(50);
  EXPECT_EQ(runner.ReapStarted(), 0u);
  std::ifstream in(record, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(std::string("first one\0\036", 11)), std::string::npos);
  EXPECT_NE(text.find(std::string("second\0\036", 8)), std::string::npos);
}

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
  EXPECT_EQ(runner.RunAndCapture({script, "plain words"}).output, "plain words");
}

TEST(ProcessRunnerWin32, ShellWaysUseCmd) {
  ProcessRunner runner;
  EXPECT_EQ(ProcessRunner::DefaultShell(), "cmd.exe");
  CaptureResult r = runner.ShellCapture("echo one& echo two& exit /b 3");
  EXPECT_EQ(r.output, "one\r\ntwo");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(runner.ShellRead("echo text"), "text\r\n");
  EXPECT_EQ(runner.ShellWait("exit /b 4"), 4);
}

TEST(ProcessRunnerWin32, PipelineFeedsEachStageTheNextOne) {
  ProcessRunner runner;
  std::string out = runner.RunPipeline({{Stub(), "a b", "c"}, {Stub(), "--cat"}, {Stub(), "--cat"}});
  EXPECT_EQ(SplitAtNul(out), (std::vector<std::string>{"a b", "c"}));
}

}  // namespace
}  // namespace platform
