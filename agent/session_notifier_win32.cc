/*
 * Makes no session notifier: the factory ignores its arguments and returns null.
 */
#include "agent/session_notifier.h"

namespace agent {

std::unique_ptr<DesktopNotifier> MakeSessionNotifier(const Env&, SessionNotifierSetup) { return nullptr; }

}  // namespace agent
