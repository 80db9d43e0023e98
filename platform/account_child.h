// A child process that runs a program as another user of the system, cut off
// from everything of ours that it could reach: a session of its own (no
// controlling terminal), /dev/null as standard input, the given descriptors
// as standard output and error, no other open descriptor, an empty signal
// mask and default signal dispositions, all before it takes the user's
// groups (the user database's), group and user id, and the user's home as
// its working folder. It gets exactly the environment it is given. lumaset's
// batch children and the agent's named commands with a user run this way.
//
// POSIX only (fork and exec; every step in the child is a plain system
// call). Thread-safe: what the child needs is prepared before the fork.
#pragma once

#include <string>
#include <vector>

#include "platform/system_accounts.h"

namespace platform {

// Called in the child when a step before the program could fail: `what`
// names the step and its error. It must end the child.
using AccountChildFailure = void (*)(const char* what);

// Forks the child that runs `program` (a path; no search) with `argv`
// (argument zero included) and `env` (NAME=VALUE entries) as `account`, its
// standard output and error on `out_fd` and `err_fd`, its standard input on
// `in_fd` (-1: /dev/null). Returns its pid, or -1 with errno set when no
// child could be made. `failed` is called in the child when a step fails,
// including the exec; nullptr writes the step to `err_fd` and ends the
// child with status 127. With `switch_user` false the child keeps our ids
// (a program run for our own user) and a home it cannot enter is left for
// "/".
long SpawnAsAccount(const std::string& program, const std::vector<std::string>& argv, const Account& account,
                    const std::vector<std::string>& env, int out_fd, int err_fd, AccountChildFailure failed,
                    int in_fd = -1, bool switch_user = true);

}  // namespace platform
