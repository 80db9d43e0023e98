/*
 * Fixed answers: no account is found, every name is empty and the user id is 0.
 */
#include "platform/system_accounts.h"

namespace platform {

std::string UserName(unsigned) { return ""; }

std::optional<Account> FindAccount(const std::string&) { return std::nullopt; }
std::optional<Account> FindAccountById(unsigned) { return std::nullopt; }

unsigned EffectiveUserId() { return 0; }

}  // namespace platform
