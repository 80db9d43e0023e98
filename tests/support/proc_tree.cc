/*
 * Builds fake process entries as plain files below a temporary folder, with File as the basis for
 * Process.
 */
#include "tests/support/proc_tree.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

namespace testing_support {

void ProcTree::File(const std::string& entry, const std::string& file, const std::string& content) {
  WriteFile(dir_.Sub(entry + "/" + file), content);
}

void ProcTree::OwnedFile(const std::string& entry, const std::string& file, const std::string& content, uid_t uid) {
  const std::string path = dir_.Sub(entry + "/" + file);
  WriteFile(path, content);
  if (chown(path.c_str(), uid, 0) != 0) throw std::runtime_error("cannot give " + path + " away: " + std::strerror(errno));
}

void ProcTree::Process(const std::string& pid, const std::string& name, const std::string& cmdline) {
  // For the name "sshd" this gives "Name:\tsshd" and a state line, tab-separated as in the
  // kernel's file.
  File(pid, "status", "Name:\t" + name + "\nState:\tS (sleeping)\n");
  File(pid, "cmdline", cmdline);
}

void ProcTree::Clear() {
  // Only the contents go; the folder stays, so path() remains usable.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove_all(entry.path());
}

}  // namespace testing_support
