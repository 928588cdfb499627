#include "lib/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::TempDir;

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(AtomicFile, WritesNewFileWithOwnerOnlyModeAndNoTemporaryLeft) {
  TempDir dir;
  auto path = dir / "x.session.json";
  ASSERT_TRUE(write_file_atomically(path, "{\"a\":1}"));
  EXPECT_EQ(testing::read_file(path), "{\"a\":1}");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(atomic_temp_path(path), dir / "x.session.json.tmp");
  EXPECT_FALSE(std::filesystem::exists(atomic_temp_path(path)));
}

TEST(AtomicFile, ReplacesContentWhole) {
  TempDir dir;
  auto path = dir / "f";
  ASSERT_TRUE(write_file_atomically(path, std::string(100000, 'a')));
  ASSERT_TRUE(write_file_atomically(path, "b"));
  EXPECT_EQ(testing::read_file(path), "b");
}

TEST(AtomicFile, StaleTemporaryAndPlantedLinkAreNotFollowed) {
  TempDir dir;
  auto path = dir / "f";
  auto victim = dir / "victim";
  testing::write_file(victim, "keep");
  // A link planted where the temporary file goes must not redirect the write.
  std::filesystem::create_symlink(victim, atomic_temp_path(path));
  ASSERT_TRUE(write_file_atomically(path, "new"));
  EXPECT_EQ(testing::read_file(victim), "keep");
  EXPECT_EQ(testing::read_file(path), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST(AtomicFile, FailureKeepsOldContentAndRemovesTemporary) {
  TempDir dir;
  auto path = dir / "f";
  ASSERT_TRUE(write_file_atomically(path, "old"));
  // A directory in the target's place makes the rename fail after the temporary was written.
  auto blocked = dir / "d";
  std::filesystem::create_directory(blocked);
  testing::write_file(blocked / "inside", "x");
  auto s = write_file_atomically(blocked, "new");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("Cannot rename"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(atomic_temp_path(blocked)));
  EXPECT_EQ(testing::read_file(path), "old");
  EXPECT_FALSE(write_file_atomically(dir / "no/such/folder/f", "x"));
}

}  // namespace
}  // namespace reelhaul
