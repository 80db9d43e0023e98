// Stub programs: small shell scripts that stand in for host programs this
// machine lacks (virsh, nvram, service, setx ...). Each records its argument
// vector, NUL-terminated arguments, each call closed by a record separator (\036), in a log file, and
// then runs an optional body (to print an answer or exit with a status).
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Writes an executable stub at `path` that appends its arguments to
// `record_file` and then runs `body` (shell text; may be empty).
void WriteStub(const std::string& path, const std::string& record_file, const std::string& body = "");

// The recorded invocations of a stub: one argument vector per call.
std::vector<std::vector<std::string>> ReadInvocations(const std::string& record_file);

}  // namespace testing_support
