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

TEST(RegularFile, AMissingFileIsNone) {
  TempDir dir;
  auto missing = read_regular_file(dir / "missing", 10);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

// None of these may block or be read: a FIFO without a writer, a directory, and a symbolic
// link, whether it leads to a file, to a device that never ends or nowhere. Each refusal
// names the file.
TEST(RegularFile, WhatIsNotARegularFileIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "dir");
  testing::write_file(dir / "target", "kept");
  fs::create_symlink(dir / "target", dir / "link");
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "missing", dir / "dangling");
  fs::create_symlink(dir / "dir", dir / "folder-link");
  struct Case {
    const char* name;
    const char* reason;
  };
  const std::string is_a_directory = std::strerror(EISDIR);
  const Case cases[] = {{.name = "fifo", .reason = "Not a regular file"},
                        {.name = "dir", .reason = is_a_directory.c_str()},
                        {.name = "link", .reason = "Is a symbolic link"},
                        {.name = "zero", .reason = "Is a symbolic link"},
                        {.name = "dangling", .reason = "Is a symbolic link"},
                        {.name = "folder-link", .reason = "Is a symbolic link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.name;
    auto text = read_regular_file(path, 1 << 20);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().full(), "Cannot open " + path.string() + ": " + c.reason);
    // Opened for writing and created when missing, as a lock file is: refused the same way.
    auto opened = open_regular_file(path, O_RDWR | O_CREAT, 0600);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().full(), "Cannot open " + path.string() + ": " + c.reason);
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));  // left where it was
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "missing")));
  EXPECT_EQ(testing::read_file(dir / "target"), "kept");
}

// Links among the folders above the file are the user's business (a data folder may live
// behind one): only the file's own place is checked.
TEST(RegularFile, ALinkedFolderAboveTheFileIsFollowed) {
  TempDir dir;
  fs::create_directory(dir / "real");
  testing::write_file(dir / "real/f", "kept");
  fs::create_directory_symlink(dir / "real", dir / "via");
  auto text = read_regular_file(dir / "via/f", 10);
  ASSERT_TRUE(text.has_value() && text->has_value()) << text.error().full();
  EXPECT_EQ(**text, "kept");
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
