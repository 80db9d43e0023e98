#include "tests/support/stub_program.h"

#include "tests/support/temp_dir.h"

namespace testing_support {

void WriteStub(const std::string& path, const std::string& record_file, const std::string& body) {
  std::string script = "#!/bin/sh\n";
  // Each argument ends with a NUL byte, each call with a record separator,
  // so arguments holding new lines are recorded faithfully.
  script += "if [ $# -gt 0 ]; then printf '%s\\0' \"$@\" >> '" + record_file + "'; fi\n";
  script += "printf '\\036' >> '" + record_file + "'\n";
  script += body;
  script += "\n";
  WriteFile(path, script, 0755);
}

std::vector<std::vector<std::string>> ReadInvocations(const std::string& record_file) {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> current;
  std::string arg;
  for (char c : ReadFile(record_file)) {
    if (c == '\0') {
      current.push_back(arg);
      arg.clear();
    } else if (c == '\036') {
      calls.push_back(current);
      current.clear();
    } else {
      arg += c;
    }
  }
  return calls;
}

}  // namespace testing_support
