#include "lib/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "temp_dir.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(RegularFile, ReadsAWholeFileUpToItsCapAndNothingMore) {
  TempDir dir;
  struct Case {
    const char* content;
    std::size_t cap;
    bool read;
  };
  const Case cases[] = {
      {.content = "", .cap = 0, .read = true},
      {.content = "abc", .cap = 3, .read = true},
      {.content = "abcd", .cap = 3, .read = false},
      {.content = "abcd", .cap = 0, .read = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.content) + " cap " + std::to_string(c.cap));
    testing::write_file(dir / "f", c.content);
    auto text = read_regular_file(dir / "f", c.cap);
    ASSERT_EQ(text.has_value(), c.read);
    if (c.read) {
      ASSERT_TRUE(text->has_value());
      EXPECT_EQ(**text, c.content);
    } else {
      EXPECT_EQ(text.error().chain().back(), "File too large");
    }
  }
}

TEST(RegularFile, AMissingFileIsNoneAndALinkToAFileIsThatFile) {
  TempDir dir;
  auto missing = read_regular_file(dir / "missing", 10);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  testing::write_file(dir / "target", "kept");
  fs::create_symlink(dir / "target", dir / "link");
  auto linked = read_regular_file(dir / "link", 10);
  ASSERT_TRUE(linked.has_value() && linked->has_value());
  EXPECT_EQ(**linked, "kept");
}

// None of these may block or be read: a FIFO without a writer, a directory, a device that
// never ends, and a dangling link's missing target (which is simply missing).
TEST(RegularFile, WhatIsNotARegularFileIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "dir");
  fs::create_symlink("/dev/zero", dir / "zero");
  struct Case {
    const char* name;
    const char* reason;
  };
  const std::string is_a_directory = std::strerror(EISDIR);
  const Case cases[] = {{"fifo", "Not a regular file"},
                        {"dir", is_a_directory.c_str()},
                        {"zero", "Not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = read_regular_file(dir / c.name, 1 << 20);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().chain().back(), c.reason);
    // Opened for writing and created when missing, as a lock file is: refused the same way.
    auto opened = open_regular_file(dir / c.name, O_RDWR | O_CREAT, 0600);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().chain().back(), c.reason);
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));  // left where it was
}

TEST(RegularFile, OpenCreatesAMissingFileWithItsMode) {
  TempDir dir;
  ::umask(022);
  auto opened = open_regular_file(dir / "lock", O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(opened.has_value() && opened->has_value());
  struct stat st {};
  ASSERT_EQ(::fstat((*opened)->get(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Not inherited by a child process.
  EXPECT_NE(::fcntl((*opened)->get(), F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace
}  // namespace reelhaul
