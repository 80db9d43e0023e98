// TempDir: a fresh folder under /tmp, mode 0755 (so a broker that drops to
// its own user can read files in it), removed with everything in it when the
// object goes away.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `text` to `path` (creating parent folders), with the given mode.
void WriteFile(const std::string& path, const std::string& text, unsigned mode = 0644);
// Reads a whole file; empty text when it cannot be read.
std::string ReadFile(const std::string& path);
// Lines of a file, without their line ends.
std::vector<std::string> ReadLines(const std::string& path);

}  // namespace testing_support
