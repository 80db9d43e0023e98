#include "agent/process_check.h"

#include <algorithm>
#include <cctype>

#include "platform/process_list.h"

namespace agent {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

bool checkIfProcessRunning(const std::string& processName, const std::string& proc_root) {
  const std::string wanted = Lower(processName);
  for (const auto& name : platform::ProcessNames(proc_root))
    if (Lower(name).find(wanted) != std::string::npos) return true;
  return false;
}

}  // namespace agent
