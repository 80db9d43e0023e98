// A child program run as another user of this system (or as ourselves),
// talked to through its standard input and output: the account child of
// account_child.h, which takes the user's groups, group and user ids, in
// that order, before the program runs, so that nothing of the program ever
// runs with our rights.
// The child gets a session of its own (no controlling terminal), a socket
// as standard input (writes to it never raise SIGPIPE: send with
// MSG_NOSIGNAL), a pipe as standard output, /dev/null as standard error, no other
// descriptor, an empty signal mask and default signal dispositions, the
// user's home as its folder, and exactly the environment given.
//
// POSIX only. Thread-safe: the start forks and, in the child, makes only
// calls that are safe after a fork in a threaded process.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/system_accounts.h"

namespace platform {

struct UserChild {
  pid_t pid = -1;
  int input = -1;   // the child's standard input (our end of the socket, for writing)
  int output = -1;  // the child's standard output (our end, for reading)
};

// Starts `program` with `argv` (argv[0] included) as `account` (an account
// child, account_child.h); with `switch_user` false the child keeps our ids
// (an agent run by the user itself). Throws std::runtime_error when no child
// can be made; a program that cannot be executed ends its child with status
// 127.
UserChild StartAsUser(const std::string& program, const std::vector<std::string>& argv, const Account& account,
                      const std::vector<std::string>& env, bool switch_user);

// Ends the child's whole process group at once and reaps the child.
void KillAndReap(const UserChild& child);

// Reaps the child if it has ended; true then.
bool ReapIfEnded(const UserChild& child);

}  // namespace platform
