/*
 * Works out where the running program's file is and what the kernel calls the process. The path
 * comes from the first source that answers: the self link, then `argv0` as a path, then a walk
 * through the search folders, and at last `argv0` unchanged. The name comes from the kernel on
 * Linux, with the shortened file name as the fallback.
 */
#include "platform/own_executable.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/environment_variables.h"

namespace platform {

namespace {

constexpr size_t kProcessNameLength = 15;  // the kernel keeps 16 bytes with the NUL

std::optional<std::string> LinkTarget(const std::string& link) {
  char buf[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  // readlink adds no NUL, so the length counts. An empty target is treated as a failure, which
  // lets the caller look at the first character unchecked.
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

// realpath also resolves symbolic links but fails for a path that does not exist; then the working
// folder is simply put in front.
std::string Absolute(const std::string& path) {
  if (char* real = realpath(path.c_str(), nullptr)) {
    std::string out = real;
    std::free(real);
    return out;
  }
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// The regular-file test matters because folders usually carry the execute bit too.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string OwnExecutablePath(const std::string& argv0, const std::string& self_link,
                              const std::optional<std::string>& search_path) {
  if (auto target = LinkTarget(self_link); target && (*target)[0] == '/') return *target;
  if (argv0.empty()) return argv0;
  if (argv0.find('/') != std::string::npos) return Absolute(argv0);
  // Found through PATH the way the shell found it: the first folder that has it.
  std::string folders = search_path ? *search_path : GetEnvOr("PATH", "/usr/bin:/bin");
  size_t start = 0;
  for (;;) {
    size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty element, as in ":/usr/bin", stands for the working folder.
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + argv0;
    if (IsExecutableFile(candidate)) return Absolute(candidate);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return argv0;
}

// "/usr/bin/relaymon-supervisor" gives "relaymon-superv".
std::string KernelProcessName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.substr(0, kProcessNameLength);
}

std::string OwnProcessName(const std::string& executable) {
#ifdef __linux__
  char name[kProcessNameLength + 1] = {};
  // This asks for the calling thread's name, which is the process's name when the main thread
  // asks.
  if (prctl(PR_GET_NAME, name, 0, 0, 0) == 0 && name[0] != '\0') return name;
#endif
  return KernelProcessName(executable);
}

}  // namespace platform
