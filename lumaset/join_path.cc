/*
 * Glues a folder and a name together with one slash where needed, reserving the full length so the
 * result is allocated once.
 */
#include "lumaset/join_path.h"

namespace lumaset {

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || (!name.empty() && name.front() == '/')) return name;
  if (folder.back() == '/') return folder + name;
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  path += '/';
  path += name;
  return path;
}

}  // namespace lumaset
