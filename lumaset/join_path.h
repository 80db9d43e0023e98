// Joining a folder and a name into one path, as std::filesystem's "/" does
// on this system ("a" + "b" is "a/b", "a/" + "b" is "a/b", "" + "b" is "b",
// an absolute name stands alone), without building path objects: the
// listing joins several paths for every stored profile.
//
// Thread-safety: pure function.
#pragma once

#include <string>

namespace lumaset {

std::string join_path(const std::string& folder, const std::string& name);

}  // namespace lumaset
