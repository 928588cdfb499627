// A temporary directory removed with everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace reelhaul::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating parent folders. Aborts the test run on failure.
void write_file(const std::filesystem::path& path, const std::string& content);
// Reads a whole (small) file; test use only.
std::string read_file(const std::filesystem::path& path);

}  // namespace reelhaul::testing
