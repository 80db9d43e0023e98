#include "platform/system_accounts.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string UserName(unsigned uid) {
  passwd pw{};
  passwd* result = nullptr;
  std::vector<char> buf(1024);
  while (getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &result) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  return result != nullptr && result->pw_name != nullptr ? result->pw_name : "";
}

unsigned EffectiveUserId() { return static_cast<unsigned>(geteuid()); }

}  // namespace platform
