// The parent's side of a child whose standard output and error are pipes:
// what both pipes carry is handed on as it comes until the child has ended,
// or its deadline has passed, when its whole process group is killed (what
// its hooks left running goes with it). lumaset --batch's children and the
// loads lumaset-watch starts are supervised this way.
//
// Single-threaded: copy_child_output returns when the child has ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace lumaset {

// Receives a piece of a pipe's content (not cut at line ends).
using OutputSink = std::function<void(std::string_view)>;

struct ChildEnd {
  int status = 0;          // the child's wait status
  bool timed_out = false;  // killed at its deadline
};

// Copies the pipes' read ends `out_fd` and `err_fd` to `out` and `err` until
// child `pid` has ended or `timeout` has passed; closes both descriptors.
ChildEnd copy_child_output(pid_t pid, int out_fd, int err_fd, std::chrono::milliseconds timeout,
                           const OutputSink& out, const OutputSink& err);

}  // namespace lumaset
