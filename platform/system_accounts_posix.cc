/*
 * Looks users up with getpwuid_r and getpwnam_r, which put an entry's strings in a buffer the
 * caller supplies. Each lookup starts with 1024 bytes and doubles them while the call answers
 * ERANGE, up to 1 MiB. A missing entry and a failed call come out alike, as no account or an empty
 * name.
 */
#include "platform/system_accounts.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Copies the strings out of the lookup's buffer, so the Account outlives it.
std::optional<Account> FromEntry(const passwd* entry) {
  if (entry == nullptr) return std::nullopt;
  return Account{entry->pw_name, static_cast<unsigned>(entry->pw_uid), static_cast<unsigned>(entry->pw_gid),
                 entry->pw_dir != nullptr ? entry->pw_dir : "", entry->pw_shell != nullptr ? entry->pw_shell : ""};
}

}  // namespace

std::string UserName(unsigned uid) {
  passwd pw{};
  passwd* result = nullptr;
  std::vector<char> buf(1024);
  while (getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &result) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  return result != nullptr && result->pw_name != nullptr ? result->pw_name : "";
}

std::optional<Account> FindAccount(const std::string& name) {
  // c_str() ends at an embedded NUL, so "bob\0x" would otherwise find the account of "bob".
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  passwd pw{};
  passwd* result = nullptr;
  std::vector<char> buf(1024);
  while (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &result) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  return FromEntry(result);
}

std::optional<Account> FindAccountById(unsigned uid) {
  passwd pw{};
  passwd* result = nullptr;
  std::vector<char> buf(1024);
  while (getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &result) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  return FromEntry(result);
}

unsigned EffectiveUserId() { return static_cast<unsigned>(geteuid()); }

}  // namespace platform
