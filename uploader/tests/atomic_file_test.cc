/*
 * Checks write_file_atomically and write_fresh_file, which store a string at a path as a plain
 * file with mode 0600. write_file_atomically writes a sibling temporary named by atomic_temp_path
 * and renames it over the target. The tests check that no temporary is left after success or
 * failure, that a failed rename keeps the old content, and that links or FIFOs planted at either
 * name are replaced rather than followed. write_fresh_file must also truncate to empty and refuse
 * a directory that holds entries.
 */
#include "lib/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::TempDir;

// Masks st_mode with 0777 so only the permission bits remain; a regular file with mode 0100600
// gives 0600. If stat fails, EXPECT_EQ reports it and the zeroed struct gives 0.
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
  // The temporary is the target's own name plus ".tmp", in the same directory.
  EXPECT_EQ(atomic_temp_path(path), dir / "x.session.json.tmp");
  EXPECT_FALSE(std::filesystem::exists(atomic_temp_path(path)));
}

TEST(AtomicFile, ReplacesContentWhole) {
  TempDir dir;
  auto path = dir / "f";
  // A 100000-byte write followed by a one-byte write shows the file is replaced whole, with no
  // tail of 'a's left behind.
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
  // Writing to the directory's path first writes "d.tmp", then the rename onto a directory with an
  // entry fails. The error must name the rename, and the temporary must be removed.
  auto s = write_file_atomically(blocked, "new");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("Cannot rename"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(atomic_temp_path(blocked)));
  EXPECT_EQ(testing::read_file(path), "old");
  // A path whose parent folders do not exist is reported as a failure.
  EXPECT_FALSE(write_file_atomically(dir / "no/such/folder/f", "x"));
}

// Whatever was planted where a writer puts its file or its temporary file (a link to a file
// outside, a dangling link, a FIFO) is replaced, never followed or waited on: the link's
// target keeps its content, a dangling link's target is never created, and the file written
// is a plain file with the new content.
TEST(AtomicFile, PlantedEntriesAreReplacedNeverFollowed) {
  namespace fs = std::filesystem;
  enum class Writer : std::uint8_t { Fresh, Atomic };
  enum class Plant : std::uint8_t { LinkToVictim, DanglingLink, Fifo };
  struct Case {
    const char* name;
    Writer writer;
    bool at_temp;  // planted at the temporary sibling rather than the path itself
    Plant plant;
  };
  const Case cases[] = {
      {.name = "fresh: link at the path", .writer = Writer::Fresh, .at_temp = false,
       .plant = Plant::LinkToVictim},
      {.name = "fresh: dangling link at the path", .writer = Writer::Fresh, .at_temp = false,
       .plant = Plant::DanglingLink},
      {.name = "fresh: fifo at the path", .writer = Writer::Fresh, .at_temp = false,
       .plant = Plant::Fifo},
      {.name = "atomic: link at the path", .writer = Writer::Atomic, .at_temp = false,
       .plant = Plant::LinkToVictim},
      {.name = "atomic: dangling link at the path", .writer = Writer::Atomic, .at_temp = false,
       .plant = Plant::DanglingLink},
      {.name = "atomic: link at the temporary", .writer = Writer::Atomic, .at_temp = true,
       .plant = Plant::LinkToVictim},
      {.name = "atomic: dangling link at the temporary", .writer = Writer::Atomic,
       .at_temp = true, .plant = Plant::DanglingLink},
      {.name = "atomic: fifo at the temporary", .writer = Writer::Atomic, .at_temp = true,
       .plant = Plant::Fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directory(outside);
    const fs::path victim = outside / "victim";
    testing::write_file(victim, "keep");
    const fs::path path = dir / "f";
    // at_temp selects the sibling, such as dir/f.tmp, instead of dir/f itself.
    const fs::path planted = c.at_temp ? atomic_temp_path(path) : path;
    switch (c.plant) {
      case Plant::LinkToVictim:
        fs::create_symlink(victim, planted);
        break;
      case Plant::DanglingLink:
        // The link points at a name that does not exist yet, so a writer that followed it would
        // create outside/created.
        fs::create_symlink(outside / "created", planted);
        break;
      case Plant::Fifo:
        // A FIFO with no reader blocks an open for writing, so a writer that opened it would hang
        // rather than return.
        ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        break;
    }
    Status s = c.writer == Writer::Fresh ? write_fresh_file(path, "new", FileSync::Cached)
                                         : write_file_atomically(path, "new");
    ASSERT_TRUE(s) << s.error().full();
    EXPECT_EQ(testing::read_file(victim), "keep");
    EXPECT_FALSE(fs::exists(outside / "created"));
    // symlink_status does not follow links, so this fails while path is still a link, even one
    // whose target is a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(testing::read_file(path), "new");
    EXPECT_EQ(mode_of(path), 0600u);
    // Checked without following links, so a dangling link left at the temporary name still counts
    // as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(atomic_temp_path(path))));
  }
}

TEST(AtomicFile, FreshFileReplacesContentAndRefusesADirectory) {
  TempDir dir;
  auto path = dir / "started";
  ASSERT_TRUE(write_fresh_file(path, std::string(70000, 'a')));
  ASSERT_TRUE(write_fresh_file(path, {}));
  EXPECT_EQ(testing::read_file(path), "");
  EXPECT_EQ(mode_of(path), 0600u);
  // The directory holds an entry and cannot be removed. write_fresh_file fails with "Cannot
  // remove" and leaves the directory and its content in place.
  std::filesystem::create_directories(dir / "d" / "inside");
  auto s = write_fresh_file(dir / "d", "x");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find("Cannot remove"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "d" / "inside"));
}

}  // namespace
}  // namespace reelhaul
