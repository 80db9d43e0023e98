// The Windows sources of the host facts the agent reads: system figures,
// mount points, the process list, file times, the environment, the log file
// and the program's own command line and file.
#include <windows.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/append_file.h"
#include "platform/environment_variables.h"
#include "platform/file_time.h"
#include "platform/net.h"
#include "platform/own_executable.h"
#include "platform/process_list.h"
#include "platform/program_arguments.h"
#include "platform/system_figures.h"
#include "platform/system_name.h"

namespace platform {
namespace {

// The figures differ from one machine to the next, so only their bounds are checked. Each optional
// is tested with ASSERT_TRUE before it is read, because ASSERT leaves the test while EXPECT would
// go on and dereference nothing.
TEST(HostFactsWin32, SystemFiguresAreInRange) {
  ASSERT_TRUE(LogicalCpuCount().has_value());
  EXPECT_GE(*LogicalCpuCount(), 1);
  auto memory = ReadMemory();
  ASSERT_TRUE(memory.has_value());
  EXPECT_GT(memory->total, 0u);
  EXPECT_LE(memory->available, memory->total);
  EXPECT_GE(memory->percent, 0.0);
  EXPECT_LE(memory->percent, 100.0);
  auto swap = ReadSwap();
  ASSERT_TRUE(swap.has_value());
  EXPECT_LE(swap->free, swap->total);
  EXPECT_FALSE(ReadLoadAverages().has_value());  // Windows keeps none
  auto boot = ReadBootTime();
  ASSERT_TRUE(boot.has_value());
  EXPECT_LE(*boot, static_cast<long long>(time(nullptr)));

  CpuUsageMeter meter;
  // Spins instead of sleeping, so that processor time passes between making the meter and asking
  // it for a percentage.
  for (ULONGLONG until = GetTickCount64() + 100; GetTickCount64() < until;) {
  }
  auto cpu = meter.Percent();
  ASSERT_TRUE(cpu.has_value());
  EXPECT_GE(*cpu, 0.0);
  EXPECT_LE(*cpu, 100.0);

  auto disk = DiskUsagePercent("C:\\");
  ASSERT_TRUE(disk.has_value());
  EXPECT_GE(*disk, 0.0);
  EXPECT_LE(*disk, 100.0);
  // A path that does not exist gives no value; a 0 would read as an empty disk.
  EXPECT_FALSE(DiskUsagePercent("Q:\\no\\such\\folder").has_value());

  // A drive's root is where its file system is mounted; a folder on it is not.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  EXPECT_TRUE(IsMountPoint("C:\\"));
  // In Win32 paths a bare C: means the current folder of that drive, yet here it has to count as
  // the root.
  EXPECT_TRUE(IsMountPoint("C:"));
  EXPECT_FALSE(IsMountPoint("C:\\windows"));
  // A trailing backslash alone must not make a folder look like a root.
  EXPECT_FALSE(IsMountPoint("C:\\windows\\"));
  EXPECT_FALSE(IsMountPoint(""));
  EXPECT_FALSE(IsMountPoint("Q:\\no\\such\\folder"));
}

TEST(HostFactsWin32, OwnProcessAndFileAreFound) {
  // The name passed in has neither folder nor extension, so the .exe expected below can only come
  // from the system's answer.
  std::string self = OwnExecutablePath("platform_tests");
  // Both separators are accepted. With none at all, npos + 1 wraps to 0 and the whole string is
  // kept.
  std::string name = self.substr(self.find_last_of("\\/") + 1);
  EXPECT_EQ(name, "platform_tests.exe");
  EXPECT_EQ(OwnProcessName(self), "platform_tests.exe");
  auto names = ProcessNames();
  EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  double mtime = ModificationTime(self);
  EXPECT_GT(mtime, 1.6e9);  // later than 2020
  // time() gives whole seconds while the file time may carry a fraction: a file written at 100.7
  // with a clock reading 100 still passes as 100.7 <= 101.
  EXPECT_LE(mtime, static_cast<double>(time(nullptr)) + 1);
  EXPECT_EQ(ModificationTime("C:\\no\\such\\file"), 0);
}

TEST(HostFactsWin32, TextCrossesTheApiBoundaryAsUtf8) {
  // Spelled in bytes so that the source file's encoding plays no part. The e is written \x65
  // because a hex escape takes in every hex digit that follows it, and a plain e would become part
  // of \x9f.
  const std::string value = "C:\\Gr\xc3\xbc\xc3\x9f\x65\\\xe2\x9c\x93";  // C:\Grüße\✓
  ASSERT_TRUE(SetEnvironmentVariableW(L"RELAYMON_TEST_WIDE", L"C:\\Gr\u00fc\u00dfe\\\u2713"));
  EXPECT_EQ(GetEnv("RELAYMON_TEST_WIDE"), value);
  auto env = CurrentEnvironment();
  EXPECT_NE(std::find(env.begin(), env.end(), "RELAYMON_TEST_WIDE=" + value), env.end());
  // A null value deletes the variable, whereas the empty string below sets it to nothing. GetEnv
  // has to keep the two apart: nullopt for the first, an empty text for the second.
  SetEnvironmentVariableW(L"RELAYMON_TEST_WIDE", nullptr);
  EXPECT_EQ(GetEnv("RELAYMON_TEST_WIDE"), std::nullopt);
  SetEnvironmentVariableW(L"RELAYMON_TEST_EMPTY", L"");
  EXPECT_EQ(GetEnv("RELAYMON_TEST_EMPTY"), "");
  SetEnvironmentVariableW(L"RELAYMON_TEST_EMPTY", nullptr);
  // Windows names variables without regard to case.
  EXPECT_TRUE(SameVariableName("Relaymon_Mqtt_Password", "RELAYMON_MQTT_PASSWORD"));
  // Names are compared whole: one that merely begins with the other is a different variable.
  EXPECT_FALSE(SameVariableName("RELAYMON_MQTT_PASSWORD_FILE", "RELAYMON_MQTT_PASSWORD"));

  // A log file whose name needs UTF-16: appended to, one piece after the other.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps test runs at the same time from sharing a file.
  std::wstring wide_path = std::wstring(temp) + L"relaymon-\u00fc-" + std::to_wstring(GetCurrentProcessId()) + L".log";
  // With length -1 the count includes the terminating null, hence the string of n - 1 characters.
  // The second call writes all n bytes, and its null lands on the string's own terminator.
  int n = WideCharToMultiByte(CP_UTF8, 0, wide_path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string path(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide_path.c_str(), -1, path.data(), n, nullptr, nullptr);
  ASSERT_TRUE(AppendToFile(path.c_str(), "one\r\n").ok());
  ASSERT_TRUE(AppendToFile(path.c_str(), "two\r\n").ok());
  // Binary mode keeps \r\n as it is on disk; text mode would fold it to \n and the comparison
  // would fail.
  std::ifstream in(wide_path.c_str(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the touch and the delete below, which an open handle could block.
  in.close();
  EXPECT_EQ(text, "one\r\ntwo\r\n");
  double before = ModificationTime(path);
  // Longer than the usual system clock step of about 16 ms, so the new time is strictly later and
  // not merely equal.
  Sleep(20);
  EXPECT_TRUE(TouchNow(path));
  EXPECT_GT(ModificationTime(path), before);
  DeleteFileW(wide_path.c_str());
  EXPECT_FALSE(AppendToFile("Q:\\no\\such\\folder\\x.log", "x").ok());
}

// The log's policy: only a regular file of ours with one name, never what a
// link at the path points to.
TEST(HostFactsWin32, AppendPolicyRefusesWhatIsNotOurOwnPlainFile) {
  const AppendPolicy strict{/*follow_links=*/false, /*own_file_only=*/true, 0600};
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring base = std::wstring(temp) + L"relaymon-append-" + std::to_wstring(GetCurrentProcessId());
  // AppendToFile takes UTF-8 and the Win32 calls take UTF-16, so the paths are needed in both
  // forms.
  auto narrow = [](const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
  };
  std::string log = narrow(base + L".log");
  std::string second = narrow(base + L"-second-name.log");
  std::string link = narrow(base + L"-link.log");
  std::string folder = narrow(base + L"-folder");

  EXPECT_TRUE(AppendToFile(log.c_str(), "kept\r\n", strict).ok()) << "a new file is ours";
  EXPECT_TRUE(AppendToFile(log.c_str(), "kept\r\n", strict).ok());
  // NUL opens like a file but is a device, so the check has to look at what was opened.
  EXPECT_EQ(AppendToFile("NUL", "x", strict).error, "not a regular file");
  CreateDirectoryW((base + L"-folder").c_str(), nullptr);
  EXPECT_FALSE(AppendToFile(folder.c_str(), "x", strict).ok());
  // A hard link is a second, equal name for the same file, so the append is refused under either
  // name.
  ASSERT_TRUE(CreateHardLinkW((base + L"-second-name.log").c_str(), (base + L".log").c_str(), nullptr));
  EXPECT_EQ(AppendToFile(log.c_str(), "x", strict).error, "the file has more than one name");
  EXPECT_EQ(AppendToFile(second.c_str(), "x", strict).error, "the file has more than one name");
  // Back to one name, so that the link below is refused for being a link and not for the file's
  // second name.
  DeleteFileW((base + L"-second-name.log").c_str());
  // (Wine reports success without making the link: then there is nothing to refuse)
  CreateSymbolicLinkW((base + L"-link.log").c_str(), (base + L".log").c_str(), 0);
  // Making a symbolic link can need a privilege, so the attributes decide whether there is one.
  // They describe the link, not its target. The invalid value has all bits set and would pass the
  // reparse test, so it is ruled out first.
  DWORD link_attributes = GetFileAttributesW((base + L"-link.log").c_str());
  if (link_attributes != INVALID_FILE_ATTRIBUTES && (link_attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    EXPECT_EQ(AppendToFile(link.c_str(), "x", strict).error, "the path is a symbolic link");
    EXPECT_TRUE(AppendToFile(link.c_str(), "via link\r\n").ok()) << "the default policy follows links";
    DeleteFileW((base + L"-link.log").c_str());
  }
  std::ifstream in((base + L".log").c_str(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Two appends of six characters make 12. The text written through the link may follow, depending
  // on whether a link could be made.
  EXPECT_EQ(text.substr(0, 12), "kept\r\nkept\r\n") << "nothing was written through a refused path";
  // Every refused call tried to write an x, a letter that none of the accepted texts contains.
  EXPECT_EQ(text.find('x'), std::string::npos);
  DeleteFileW((base + L".log").c_str());
  RemoveDirectoryW((base + L"-folder").c_str());
}

TEST(HostFactsWin32, NetworkFacts) {
  EXPECT_EQ(get_ip("127.0.0.1"), "127.0.0.1");
  // A text that is no address falls back to loopback, so a caller cannot tell this from a real
  // loopback result.
  EXPECT_EQ(get_ip("not an address"), "127.0.0.1");
  EXPECT_EQ(LookupMac("no such adapter"), std::nullopt);
  EXPECT_EQ(LookupMac(""), std::nullopt);
}

TEST(HostFactsWin32, SystemNameAndNodeName) {
  EXPECT_EQ(OperatingSystemName(), "Windows");
  wchar_t name[256];
  DWORD size = 256;
  // On success size becomes the length without the terminating null, which is what NodeName's
  // length is compared with.
  ASSERT_TRUE(GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size));
  EXPECT_FALSE(NodeName().empty());
  EXPECT_EQ(NodeName().size(), static_cast<size_t>(size));  // ASCII host names
}

TEST(HostFactsWin32, ArgumentsComeFromTheWideCommandLine) {
  // The passed vector says "ignored" while the first word returned names the test program, which
  // shows that the words do not come from argv.
  char name[] = "ignored";
  char* argv[] = {name, nullptr};
  auto words = ProgramArguments(1, argv);
  ASSERT_FALSE(words.empty());
  EXPECT_NE(words[0].find("platform_tests"), std::string::npos);
}

}  // namespace
}  // namespace platform
