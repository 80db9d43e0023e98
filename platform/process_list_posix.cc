#include "platform/process_list.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <memory>

namespace platform {

std::vector<std::string> ProcessNames(const std::string& proc_root) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(proc_root.c_str()), closedir);
  if (!dir) return names;
  while (dirent* e = readdir(dir.get())) {
    std::string pid = e->d_name;
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    std::ifstream status(proc_root + "/" + pid + "/status");
    std::string line;
    if (!status || !std::getline(status, line)) continue;  // vanished or refused
    if (line.rfind("Name:", 0) != 0) continue;
    size_t start = line.find_first_not_of(" \t", 5);
    names.push_back(start == std::string::npos ? "" : line.substr(start));
  }
  return names;
}

}  // namespace platform
