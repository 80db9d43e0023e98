// The accounts of this system as far as deciding whom to trust needs them:
// where ordinary users' ids begin (UID_MIN of /etc/login.defs; below it are
// the system's own accounts), a user id's name, and whose rights this
// process has. Windows has no such ids: there the answers are fixed ones
// that no caller relies on.
//
// Thread-safe: reads the file system and the user database only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The first id given to ordinary users when none is set.
inline constexpr unsigned kDefaultFirstUserId = 1000;

// UID_MIN from login.defs text ("UID_MIN  1000"; comments begin with '#'),
// or kDefaultFirstUserId when the text sets none or an unusable one.
unsigned ParseFirstUserId(std::string_view login_defs);

// ParseFirstUserId of the file at `path`; kDefaultFirstUserId when the file
// cannot be read.
unsigned FirstUserId(const std::string& path = "/etc/login.defs");

// The name of `uid` in the user database, or "" when it has none.
std::string UserName(unsigned uid);

// A user of the user database, as a program run in that user's name needs
// it.
struct Account {
  std::string name;
  unsigned uid = 0;
  unsigned gid = 0;  // the primary group
  std::string home;
  std::string shell;
  bool operator==(const Account&) const = default;
};

// The user database's entry of `name`, or nothing when there is none (always
// nothing on Windows).
std::optional<Account> FindAccount(const std::string& name);
// The same by user id.
std::optional<Account> FindAccountById(unsigned uid);

// The effective user id of this process (0 on Windows).
unsigned EffectiveUserId();

}  // namespace platform
