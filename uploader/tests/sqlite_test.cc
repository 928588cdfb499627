#include "lib/sqlite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "child_case.h"
#include "planted_entry.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::TempDir;

TEST(Sqlite, CreatesDatabaseWithOwnerOnlyMode) {
  TempDir dir;
  auto db = SqliteDb::open(dir / "a.sqlite");
  ASSERT_TRUE(db) << db.error().full();
  ASSERT_TRUE(db->exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER)"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.sqlite").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Sqlite, ExistingFileGetsOwnerOnlyMode) {
  TempDir dir;
  testing::write_file(dir / "b.sqlite", "");
  ::chmod((dir / "b.sqlite").c_str(), 0644);
  ASSERT_TRUE(SqliteDb::open(dir / "b.sqlite"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "b.sqlite").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Sqlite, BoundTextIsNeverSql) {
  TempDir dir;
  auto db = SqliteDb::open(dir / "a.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER)"));
  const std::string hostile = "x'); DROP TABLE t; --";
  auto stmt = db->prepare("INSERT INTO t (k, v) VALUES (?1, ?2)");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind_text(1, hostile));
  ASSERT_TRUE(stmt->bind_int64(2, INT64_MAX));
  ASSERT_TRUE(stmt->run());
  // An empty text is stored as an empty text, not as NULL.
  ASSERT_TRUE(db->run("INSERT INTO t (k, v) VALUES (?1, 0)", {std::string_view()}));

  auto read = db->prepare("SELECT k, v FROM t ORDER BY v DESC");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->step(), true);
  EXPECT_EQ(read->column_text(0), hostile);
  EXPECT_EQ(read->column_int64(1), INT64_MAX);
  ASSERT_EQ(read->step(), true);
  EXPECT_FALSE(read->column_is_null(0));
  EXPECT_EQ(read->column_text(0), "");
  EXPECT_EQ(read->step(), false);
}

TEST(Sqlite, QueryTextGivesFirstColumnOrNothing) {
  TempDir dir;
  auto db = SqliteDb::open(dir / "a.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE c (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
  ASSERT_TRUE(db->run("INSERT INTO c (key, value) VALUES (?1, ?2)", {"a", "1"}));
  auto hit = db->query_text("SELECT value FROM c WHERE key = ?1", {"a"});
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, std::optional<std::string>("1"));
  auto miss = db->query_text("SELECT value FROM c WHERE key = ?1", {"b"});
  ASSERT_TRUE(miss);
  EXPECT_FALSE(miss->has_value());
}

TEST(Sqlite, ErrorsCarryTheDatabaseMessage) {
  TempDir dir;
  auto db = SqliteDb::open(dir / "a.sqlite");
  ASSERT_TRUE(db);
  auto bad = db->prepare("SELEC nonsense");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("syntax error"), std::string::npos);
  ASSERT_TRUE(db->exec("CREATE TABLE t (k TEXT PRIMARY KEY)"));
  ASSERT_TRUE(db->run("INSERT INTO t (k) VALUES (?1)", {"a"}));
  auto dup = db->run("INSERT INTO t (k) VALUES (?1)", {"a"});
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().message().find("UNIQUE"), std::string::npos);
  auto nul = SqliteDb::open(dir.path() / std::string("a\0b", 3));
  EXPECT_FALSE(nul);
  EXPECT_FALSE(SqliteDb::open(dir / "missing/folder/x.sqlite"));
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  TempDir dir;
  auto db = SqliteDb::open(dir / "a.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t (k TEXT)"));
  {
    auto tx = SqliteTransaction::begin(*db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->run("INSERT INTO t (k) VALUES (?1)", {"lost"}));
  }
  {
    auto tx = SqliteTransaction::begin(*db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->run("INSERT INTO t (k) VALUES (?1)", {"kept"}));
    ASSERT_TRUE(tx->commit());
  }
  auto stmt = db->prepare("SELECT group_concat(k) FROM t");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step(), true);
  EXPECT_EQ(stmt->column_text(0), "kept");
}

}  // namespace
namespace {

// Opens the database at `path` and writes to it: "refused: " and the error, or "not refused".
std::string use_database(const std::string& path) {
  auto db = SqliteDb::open(path, "state");
  if (!db) return "refused: " + db.error().full();
  auto s = db->exec("CREATE TABLE IF NOT EXISTS u (v INTEGER); INSERT INTO u VALUES (1)");
  if (s) return "not refused";
  return "refused: " + s.error().full();
}

const bool use_database_registered = testing::register_child_work("use the database", use_database);

}  // namespace

// Something that is not a file where a database or one of its side files belongs (anyone
// can leave one in the data folder): using the database fails with an error naming the file,
// and never waits; what was planted is left as it is. Each case runs in a process of its own
// (this program started again) that a time limit ends, so a fault shows as a failed case
// rather than a test that never returns.
TEST(Sqlite, SomethingOtherThanAFileWhereADatabaseBelongsIsRefusedAtOnce) {
  namespace fs = std::filesystem;
  using testing::Planted;
  struct Case {
    const char* name;
    const char* planted;  // the file replaced: "" for the database, or its suffix
    Planted plant;
    bool wal;  // the database was left in WAL mode, so SQLite opens its log and index
  };
  const Case cases[] = {
      {.name = "fifo as the database", .planted = "", .plant = Planted::Fifo, .wal = false},
      {.name = "link to /dev/zero as the database", .planted = "", .plant = Planted::LinkToDevZero,
       .wal = false},
      {.name = "dangling link as the database", .planted = "", .plant = Planted::DanglingLink,
       .wal = false},
      {.name = "fifo as the rollback journal", .planted = "-journal", .plant = Planted::Fifo,
       .wal = false},
      {.name = "socket as the rollback journal", .planted = "-journal", .plant = Planted::Socket,
       .wal = false},
      {.name = "directory as the rollback journal", .planted = "-journal",
       .plant = Planted::Directory, .wal = false},
      {.name = "link to /dev/zero as the rollback journal", .planted = "-journal",
       .plant = Planted::LinkToDevZero, .wal = false},
      {.name = "fifo as the write-ahead log", .planted = "-wal", .plant = Planted::Fifo,
       .wal = true},
      {.name = "dangling link as the write-ahead log", .planted = "-wal",
       .plant = Planted::DanglingLink, .wal = true},
      {.name = "fifo as the shared-memory index", .planted = "-shm", .plant = Planted::Fifo,
       .wal = true},
      {.name = "link to /dev/zero as the shared-memory index", .planted = "-shm",
       .plant = Planted::LinkToDevZero, .wal = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path db_path = dir / "s.sqlite";
    if (*c.planted != '\0') {
      auto db = SqliteDb::open(db_path);
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->exec(c.wal ? "PRAGMA journal_mode=WAL; CREATE TABLE t (v INTEGER)"
                                 : "CREATE TABLE t (v INTEGER)"));
    }
    const std::string planted = db_path.native() + c.planted;
    const fs::path absent = dir / "absent";
    testing::plant(planted, c.plant, absent);
    const std::string file_name = fs::path(planted).filename().string();
    // A wait on what was planted never ends, so a generous limit shows it as surely, and never
    // ends a sound case that a busy machine is slow to run.
    const testing::ChildRun run = testing::run_child_case("use the database", db_path.string(),
                                                          {.time = std::chrono::seconds(30)});
    ASSERT_TRUE(run.ended) << run.failure;
    EXPECT_TRUE(run.report.starts_with("refused: ")) << run.report;
    EXPECT_NE(run.report.find(file_name), std::string::npos)
        << "the error names the file: " << run.report;
    struct stat st {};
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0) << "what was planted is left where it was";
    EXPECT_FALSE(S_ISREG(st.st_mode)) << "what was planted is left as it is";
    EXPECT_FALSE(fs::exists(absent)) << "a dangling link's target is never created";
  }
}

}  // namespace reelhaul
