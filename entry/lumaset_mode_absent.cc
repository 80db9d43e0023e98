#include <optional>

// A build without lumaset (Windows, routers): relaymon is only the agent.
std::optional<int> RunLumasetMode(int, char**) { return std::nullopt; }
