/*
 * Creates a folder when it is absent, then judges what is at the path in the same way whether it
 * was just made or already there. Creation alone is no proof, since something else may have
 * appeared meanwhile.
 */
#include "platform/private_folder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Creates `path` and the folders above it that are missing, each 0700.
// Empty when it now exists; otherwise the system's error text.
std::string MakeFolders(const std::string& path) {
  // EEXIST also comes back for a file or a link; the caller's checks sort those out.
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return "";
  if (errno != ENOENT) return std::strerror(errno);
  // Finds the slash before the last name, ignoring trailing ones: "/a/b/c/" gives "/a/b". With no
  // folder left to create above, the recursion ends.
  std::string::size_type slash = path.find_last_not_of('/');
  slash = slash == std::string::npos ? std::string::npos : path.rfind('/', slash);
  if (slash == std::string::npos || slash == 0) return std::strerror(ENOENT);
  if (std::string why = MakeFolders(path.substr(0, slash)); !why.empty()) return why;
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return "";
  return std::strerror(errno);
}

}  // namespace

bool RunningAsSuperuser() { return geteuid() == 0; }

std::string PreparePrivateFolder(const std::string& path) {
  const std::string folder = "the folder " + path;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return folder + ": " + std::strerror(errno);
    if (std::string why = MakeFolders(path); !why.empty()) return folder + " cannot be made: " + why;
    // Looks again, because `st` was not filled by the failed call.
    if (lstat(path.c_str(), &st) != 0) return folder + ": " + std::strerror(errno);
  }
  // lstat describes a link itself, so a link to a folder is told apart from a folder.
  if (S_ISLNK(st.st_mode)) return folder + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (st.st_uid != geteuid()) return folder + " belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return folder + " is writable by other users";
  return "";
}

}  // namespace platform
