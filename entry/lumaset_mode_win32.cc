#include <optional>

// The Windows build has no lumaset.
std::optional<int> RunLumasetMode(int, char**) { return std::nullopt; }
