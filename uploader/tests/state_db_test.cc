/*
 * Tests the state database: one SQLite file that pins a transfer to one receiver, delivery and
 * source folder, and keeps the first scan's files and the parts already sent. open_state_db
 * creates the missing parent folders and an owner-only file in WAL mode with config, files and
 * parts tables. Reopening with any other pin is refused. An older files table loses its sha256
 * column but keeps its rows. Rows of the first scan are never rewritten. source_fingerprint hashes
 * each manifest file's path, size and recorded modification time.
 */
#include "transfer/state_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/base64.h"
#include "lib/digest.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::TempDir;

std::string config_value(StateDb& state, const std::string& key) {
  auto v = state.sql().query_text("SELECT value FROM config WHERE key = ?1", {key});
  EXPECT_TRUE(v);
  return v && v->has_value() ? **v : "<none>";
}

TEST(StateDb, FreshDatabaseIsPrivateAndPinnedToReceiverAndDelivery) {
  TempDir dir;
  // Both parent folders are missing, so opening must create them.
  auto path = dir / "sub/deeper/t.sqlite";
  auto state = open_state_db(path, "https://r.example", "d1", dir / "src");
  ASSERT_TRUE(state) << state.error().full();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(config_value(*state, "receiver"), "https://r.example");
  EXPECT_EQ(config_value(*state, "delivery"), "d1");
  // Opening pins the receiver and the delivery but not the folder; only pin_folder writes that
  // row.
  EXPECT_EQ(config_value(*state, "folder"), "<none>");
  auto mode = state->sql().query_text("PRAGMA journal_mode");
  ASSERT_TRUE(mode);
  EXPECT_EQ(**mode, "wal");
  for (const char* table : {"config", "files", "parts"}) {
    auto found = state->sql().query_text(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1", {table});
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->has_value()) << table;
  }
}

// The first block pins all three values and closes the database. Each case then differs in exactly
// one pin. Reopening with the original three afterwards still works with the pins unchanged, so a
// refused open writes no config.
TEST(StateDb, RefusesAnotherReceiverDeliveryOrFolderAndKeepsPins) {
  TempDir dir;
  auto path = dir / "t.sqlite";
  {
    auto state = open_state_db(path, "https://r.example", "d1", "/data/film");
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->pin_folder("/data/film"));
  }
  struct Case {
    std::string receiver, delivery, folder, message;
  };
  const Case cases[] = {
      {"https://other.example", "d1", "/data/film",
       "State belongs to a different receiver; use a separate state file"},
      {"https://r.example", "d2", "/data/film",
       "State belongs to a different delivery; use a separate state file"},
      {"https://r.example", "d1", "/data/film2",
       "State belongs to a different folder; use a separate state file"},
  };
  for (const auto& c : cases) {
    auto state = open_state_db(path, c.receiver, c.delivery, c.folder);
    ASSERT_FALSE(state) << c.message;
    EXPECT_EQ(state.error().message(), c.message);
  }
  auto state = open_state_db(path, "https://r.example", "d1", "/data/film");
  ASSERT_TRUE(state) << state.error().full();
  EXPECT_EQ(config_value(*state, "delivery"), "d1");
  EXPECT_EQ(config_value(*state, "receiver"), "https://r.example");
}

TEST(StateDb, DropsLegacyHashColumnAndKeepsRows) {
  TempDir dir;
  auto path = dir / "t.sqlite";
  {
    auto db = SqliteDb::open(path);
    ASSERT_TRUE(db);
    // The files table is built by hand in its older shape, with a sha256 column and one row.
    ASSERT_TRUE(db->exec(
        "CREATE TABLE files (path TEXT PRIMARY KEY, size INTEGER NOT NULL, modified TEXT NOT "
        "NULL, sha256 TEXT);"
        "INSERT INTO files VALUES ('a.mxf', 3, '17', 'x');"));
  }
  auto state = open_state_db(path, "https://r", "d", "/f");
  ASSERT_TRUE(state) << state.error().full();
  auto has = state->sql().query_text(
      "SELECT EXISTS(SELECT 1 FROM pragma_table_info('files') WHERE name = 'sha256')");
  ASSERT_TRUE(has);
  EXPECT_EQ(**has, "0");
  // The row survives the column's removal and reads back as size 3 and modified 17.
  auto rec = state->file_record("a.mxf");
  ASSERT_TRUE(rec);
  EXPECT_EQ(*rec, (FileRecord{3, "17"}));
}

TEST(StateDb, FileAndPartStatements) {
  TempDir dir;
  auto state = open_state_db(dir / "t.sqlite", "https://r", "d", "/f");
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->insert_file("b/x.mxf", 10, "1700000000000000001"));
  ASSERT_TRUE(state->insert_file("a.xml", 5, "2"));
  EXPECT_FALSE(state->insert_file("a.xml", 6, "3"));  // the first scan is never rewritten
  auto paths = state->file_paths();
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->size(), 2u);
  auto missing = state->file_record("nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // A known path gives its modification text; an unknown one gives an error rather than an empty
  // value.
  EXPECT_EQ(state->file_modified("b/x.mxf").value_or(""), "1700000000000000001");
  EXPECT_FALSE(state->file_modified("nope"));

  ASSERT_TRUE(state->record_part("f1", 1, "\"e1\""));
  ASSERT_TRUE(state->record_part("f1", 2, "\"e2\""));
  ASSERT_TRUE(state->record_part("f2", 1, "\"x\""));
  // Parts are unique per file id and part number, so the same pair is refused the second time.
  EXPECT_FALSE(state->record_part("f1", 2, "\"again\""));
  ASSERT_TRUE(state->forget_parts("f1"));
  auto left = state->sql().query_text("SELECT group_concat(file_id || number) FROM parts");
  ASSERT_TRUE(left);
  // forget_parts removes both parts of f1, leaving only f2 part 1, which group_concat writes as
  // f21.
  EXPECT_EQ(**left, "f21");

  auto none = state->stored_fingerprint();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(state->store_fingerprint("one"));
  // A second store replaces the first fingerprint; before any store, the read gives an empty
  // optional rather than an error.
  ASSERT_TRUE(state->store_fingerprint("two"));
  EXPECT_EQ(state->stored_fingerprint().value_or(std::nullopt), std::optional<std::string>("two"));
}

TEST(StateDb, FingerprintCoversPathSizeAndModificationTime) {
  TempDir dir;
  auto state = open_state_db(dir / "t.sqlite", "https://r", "d", "/f");
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->insert_file("a.xml", 5, "100"));
  ASSERT_TRUE(state->insert_file("b.mxf", 7, "200"));
  std::vector<ManifestFile> files{{"a.xml", 5}, {"b.mxf", 7}};
  auto fp = source_fingerprint(*state, files);
  ASSERT_TRUE(fp) << fp.error().full();
  using namespace std::string_literals;
  // The input takes the files in manifest order, each as path, NUL, size, NUL, modification time
  // and a newline, with the size from the manifest and the time from the files table.
  std::string input = "a.xml\0"s + "5\0"s + "100\nb.mxf\0"s + "7\0"s + "200\n";
  EXPECT_EQ(*fp, base64_encode(*sha1(input)));
  // SHA-1 gives 20 bytes, which base64 with padding writes as 28 characters.
  EXPECT_EQ(fp->size(), 28u);
  EXPECT_EQ(source_fingerprint(*state, files).value_or(""), *fp);

  std::vector<ManifestFile> resized{{"a.xml", 6}, {"b.mxf", 7}};
  // A changed size or a dropped file changes the fingerprint, and a file that has no row in the
  // files table makes it fail.
  EXPECT_NE(source_fingerprint(*state, resized).value_or(*fp), *fp);
  std::vector<ManifestFile> fewer{{"a.xml", 5}};
  EXPECT_NE(source_fingerprint(*state, fewer).value_or(*fp), *fp);
  std::vector<ManifestFile> unknown{{"c.mxf", 1}};
  EXPECT_FALSE(source_fingerprint(*state, unknown));
}

}  // namespace
}  // namespace reelhaul
