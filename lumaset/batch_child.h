// One child of the batch dispatch: lumaset run again as another user, cut off
// from everything of root's that it could reach. The child gets a session of
// its own (no controlling terminal), /dev/null as standard input, pipes as
// standard output and error that the parent copies to its own (without
// control sequences where its own is a terminal), no other open
// descriptor, an empty signal mask and default signal dispositions, all
// before it takes the user's groups and ids. At its deadline the child's
// whole process group is killed.
//
// Single-threaded: run_batch_child returns when the child has ended.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "lumaset/batch_session.h"

namespace lumaset {

// Runs `program` with the arguments of `argv` after argument zero, as `user`
// in the user's home folder with exactly `env`; copies its output until it
// ends or `timeout` has passed, through a TerminalTextFilter to a standard
// output or error that is a terminal. Prints a warning when the deadline
// ended it.
// Throws LumasetException when no child can be created.
void run_batch_child(const std::string& program, const std::vector<std::string>& argv, const UserEntry& user,
                     const SessionEnvironment& env, std::chrono::seconds timeout);

}  // namespace lumaset
