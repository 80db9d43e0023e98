#include "platform/system_accounts.h"

namespace platform {

std::string UserName(unsigned) { return ""; }

unsigned EffectiveUserId() { return 0; }

}  // namespace platform
