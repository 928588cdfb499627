/*
 * Tests for the journal. It keeps log entries in a SQLite file beside a state database and hides
 * the delivery folder inside messages. It turns transfer events and errors into coded rows with
 * JSON data, and ships unsent rows in batches. The fixture opens a journal for "/data/My Film" in
 * a temporary directory. rows() reads the table back through its own connection, and attach
 * installs a poster that records each batch's entries. Shipping happens on flush or when certain
 * events are recorded, and only once a poster is set.
 */
#include "journal/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_http_server.h"
#include "journal/journal_sender.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::TempDir;
using T = TransferEvent;

// One journal row as read back; sent holds the 0/1 shipped flag.
struct Row {
  std::string level, code, message, data;
  int sent;
};

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Takes the state database path and the folder to mask; entries go to abc.journal.sqlite
    // beside it.
    auto j = open_journal(dir / "abc.sqlite", "/data/My Film");
    ASSERT_TRUE(j) << j.error().full();
    journal.emplace(std::move(*j));
  }
  std::vector<Row> rows() {
    // A separate connection, so it only sees rows the journal has committed.
    auto db = SqliteDb::open(dir / "abc.journal.sqlite");
    EXPECT_TRUE(db);
    auto stmt = db->prepare("SELECT level, code, message, data, sent FROM journal ORDER BY seq");
    EXPECT_TRUE(stmt);
    std::vector<Row> out;
    // A failed step ends the loop like the end of the rows, so a read error shows up as fewer
    // rows.
    while (stmt->step().value_or(false)) {
      out.push_back({stmt->column_text(0), stmt->column_text(1), stmt->column_text(2),
                     stmt->column_text(3), static_cast<int>(stmt->column_int64(4))});
    }
    return out;
  }
  // Attaches a poster that records each batch and answers with `ok`.
  void attach(bool* ok) {
    // ok is read on every call, so a test can flip it between records to turn refusals into
    // acceptance.
    journal->set_poster([this, ok](const std::string& body) {
      auto parsed = parse_json(body);
      EXPECT_TRUE(parsed);
      // Only the entries array is kept, so batches[i].size() is the entry count of that batch.
      batches.push_back(parsed->at("entries"));
      return *ok;
    });
  }

  TempDir dir;
  std::optional<Journal> journal;
  std::vector<Json> batches;
};

TEST_F(JournalTest, FileBesideStateDatabaseIsPrivate) {
  struct stat st {};
  ASSERT_EQ(::stat((dir / "abc.journal.sqlite").c_str(), &st), 0);
  // Owner read/write only, with no group or other bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The journal name puts "journal" before the ".sqlite" extension of the state database name.
  EXPECT_EQ(journal_path("/x/y/1234.sqlite"), "/x/y/1234.journal.sqlite");
}

TEST_F(JournalTest, MessagesAreMaskedAndCutToFiveHundredCharacters) {
  // Every occurrence of the whole folder path becomes its last segment in angle brackets.
  journal->record("error", "x", "/data/My Film/a.mxf and /data/My Film/b.mxf", Json::object());
  journal->record("info", "long", std::string(600, 'a'), Json::object());
  std::string accents;
  // 500 two-byte characters make 1000 bytes. The 501st character is dropped, so the limit counts
  // characters rather than bytes.
  for (int i = 0; i < 500; ++i) accents += "\xC3\xA9";
  journal->record("info", "wide", accents + "\xC3\xA9", Json::object());
  auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].message, "<My Film>/a.mxf and <My Film>/b.mxf");
  EXPECT_EQ(r[1].message, std::string(500, 'a'));
  EXPECT_EQ(r[2].message, accents);
  EXPECT_EQ(r[0].data, "{}");
}

// A folder name in Latin-1 is not UTF-8: messages may hold its raw bytes or its text form
// (bytes replaced by U+FFFD), and both are hidden.
TEST(JournalMask, PathThatIsNotUtf8IsHiddenInBothForms) {
  TempDir dir;
  const std::string raw = "/home/jos\xE9/caf\xE9";
  const std::string text = "/home/jos\xEF\xBF\xBD/caf\xEF\xBF\xBD";
  const std::string mask = "<caf\xEF\xBF\xBD>";
  struct Case {
    std::string message;
    std::string stored;
  };
  // The last case shares only the parent prefix and is stored unchanged, so masking needs the
  // whole folder path.
  const Case cases[] = {
      {.message = "open " + raw + "/a.mxf", .stored = "open " + mask + "/a.mxf"},
      {.message = "open " + text + "/a.mxf", .stored = "open " + mask + "/a.mxf"},
      {.message = raw + " then " + text, .stored = mask + " then " + mask},
      {.message = "/home/jos\xE9/other", .stored = "/home/jos\xE9/other"},
  };
  auto journal = open_journal(dir / "s.sqlite", raw);
  ASSERT_TRUE(journal) << journal.error().full();
  // All cases are recorded first, then read in seq order so each row pairs with its case.
  for (const auto& c : cases) journal->record("error", "x", c.message, Json::object());
  auto db = SqliteDb::open(dir / "s.journal.sqlite");
  ASSERT_TRUE(db);
  auto stmt = db->prepare("SELECT message FROM journal ORDER BY seq");
  ASSERT_TRUE(stmt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(stmt->step().value_or(false));
    EXPECT_EQ(stmt->column_text(0), c.stored);
  }
}

TEST_F(JournalTest, EventRowsFollowTheirRules) {
  // Several events leave no row: hash and listing progress, the second offline wait (same issue as
  // before), and progress that does not change the completed-file count. A wait is written again
  // after a restore or when the issue changes.
  std::vector<T> events = {
      T::HashProgress{"a", 1, 2},
      T::ListingProgress{"a", 1, 1},
      T::NetworkWaiting{5, 3, NetworkIssue::Offline},
      T::NetworkWaiting{10, 8, NetworkIssue::Offline},
      T::NetworkWaiting{20, 18, NetworkIssue::Unreachable},
      T::NetworkRestored{38},
      T::NetworkWaiting{5, 3, NetworkIssue::Unreachable},
      T::Progress{"a.mxf", 0, 10, 0, 2, 0, 0, 5},
      T::Progress{"a.mxf", 5, 10, 1, 2, 5, 5, 5},
      T::Progress{"a.mxf", 5, 10, 1, 2, 5, 5, 5},
      T::Progress{"b.mxf", 10, 10, 2, 2, 10, 5, 5},
      T::StorageRefused{"b.mxf", 3, 403, true},
      T::StorageRefused{"b.mxf", 3, 403, false},
      T::ValidationFailed{"bad", ValidationStage::Arrival},
      T::SourceCheckSkipped{},
      T::InventoryReady{{{"a.mxf", 5}}, 1, 5},
      T::Ignored{{"x", "y"}, 25},
  };
  // Each event is recorded in order; the expected list below omits the events that write nothing.
  for (const auto& e : events) journal->record_event(e);
  auto r = rows();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& row : r) got.emplace_back(row.code, row.data);
  // Data objects are serialized with keys in sorted order. The file.uploaded rows take
  // completed_files from the fourth Progress field: 0 to 1 once despite the repeated event, then 1
  // to 2.
  std::vector<std::pair<std::string, std::string>> want = {
      {"network.waiting", R"({"issue":"offline","retry_in_secs":5,"waited_secs":3})"},
      {"network.waiting", R"({"issue":"unreachable","retry_in_secs":20,"waited_secs":18})"},
      {"network.restored", R"({"waited_secs":38})"},
      {"network.waiting", R"({"issue":"unreachable","retry_in_secs":5,"waited_secs":3})"},
      {"file.uploaded", R"({"completed_files":1,"size":5})"},
      {"file.uploaded", R"({"completed_files":2,"size":5})"},
      {"storage.refused", R"({"http_status":403,"part":3,"retrying":true})"},
      {"storage.refused", R"({"http_status":403,"part":3,"retrying":false})"},
      {"validation.failed", R"({"stage":"arrival"})"},
      {"source_check.skipped", "{}"},
      {"inventory.ready", R"({"file_count":1,"total_bytes":5})"},
      {"inventory.ignored", R"({"count":25,"paths":["x","y"]})"},
  };
  EXPECT_EQ(got, want);
  // Row 4 is the first file.uploaded, whose message is the file name.
  EXPECT_EQ(r[4].message, "a.mxf");
  // A refusal that is still retrying is a warning; the final refusal is an error.
  EXPECT_EQ(r[6].level, "warning");
  EXPECT_EQ(r[7].level, "error");
  EXPECT_EQ(r[9].message, "Source check disabled by the user");
}

TEST_F(JournalTest, FactsAreJournaledWithoutTitle) {
  // The title is set only to check that it never reaches the data. dcp_bytes appears as
  // total_bytes, and the empty subtitle list is still written as [].
  DcpFacts f;
  f.kind = "FTR";
  f.content_kinds = {"feature"};
  f.audio_languages = {"fr"};
  f.durations = {5400};
  f.versions = {VersionKind::Ov, VersionKind::Vf};
  f.title = "Secret";
  f.dcp_bytes = 99;
  journal->record_event(T::FactsReady{f});
  auto r = rows();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].code, "inventory.content_kinds");
  EXPECT_EQ(r[0].data,
            R"({"audio_languages":["fr"],"durations_secs":[5400],"kind":"FTR","kinds":["feature"],)"
            R"("subtitle_languages":[],"total_bytes":99,"versions":["ov","vf"]})");
}

TEST_F(JournalTest, ErrorsCarryTheirKind) {
  // The message is the full context chain. The data always carries both keys, with null for the
  // kinds the error is not.
  journal->record_error(Error::msg("disk gone").context("while sending"));
  journal->record_error(Error(HttpError{409, "\"x\""}).context("manifest"));
  journal->record_error(Error(NetworkError{NetworkIssue::Blocked, "tls"}));
  auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].code, "transfer.error");
  EXPECT_EQ(r[0].message, "while sending: disk gone");
  EXPECT_EQ(r[0].data, R"({"http_status":null,"network_issue":null})");
  EXPECT_EQ(r[1].data, R"({"http_status":409,"network_issue":null})");
  EXPECT_EQ(r[2].data, R"({"http_status":null,"network_issue":"blocked"})");
}

TEST_F(JournalTest, ShipsInBatchesOfTwenty) {
  // The entries are recorded before any poster is attached, so nothing ships until flush; 45
  // splits into 20 + 20 + 5.
  for (int i = 0; i < 45; ++i) journal->record("info", "c" + std::to_string(i), "", Json::object());
  bool ok = true;
  attach(&ok);
  journal->flush();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 20u);
  EXPECT_EQ(batches[1].size(), 20u);
  EXPECT_EQ(batches[2].size(), 5u);
  // "at" is read back from the batch itself because it is a timestamp; seq numbering starts at 1.
  EXPECT_EQ(batches[0][0].dump(),
            R"({"at":)" + std::to_string(batches[0][0]["at"].get<std::int64_t>()) +
                R"(,"code":"c0","data":{},"level":"info","message":"","seq":1})");
  EXPECT_EQ(batches[2][4]["seq"], 45);
  // Each accepted batch marks its rows as sent.
  for (const auto& row : rows()) EXPECT_EQ(row.sent, 1);

  batches.clear();
  // Only the 40 new rows ship, in two full batches, so rows already sent are not posted again.
  for (int i = 0; i < 40; ++i) journal->record("info", "d", "", Json::object());
  journal->flush();
  ASSERT_EQ(batches.size(), 2u);
}

TEST_F(JournalTest, RefusedBatchStaysUnsentAndIsShippedLater) {
  bool ok = false;
  attach(&ok);
  // This event ships at once; the refused batch leaves the row unsent.
  journal->record_event(T::SourceCheckStarted{});
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(rows()[0].sent, 0);
  // A network wait is not shipped on its own.
  journal->record_event(T::NetworkWaiting{5, 3, NetworkIssue::Offline});
  EXPECT_EQ(batches.size(), 1u);
  ok = true;
  // The accepted batch carries the earlier refused entry, the network wait and this event: three
  // entries.
  journal->record_event(T::ArrivalCheckStarted{});
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1].size(), 3u);
  for (const auto& row : rows()) EXPECT_EQ(row.sent, 1);
}

TEST_F(JournalTest, WithoutSenderNothingIsShipped) {
  // Without a poster the row is still stored, just never shipped.
  journal->record_event(T::DeliveryReceived{});
  EXPECT_TRUE(batches.empty());
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(JournalTest, LockedDatabaseKeepsEntriesQueued) {
  auto other = SqliteDb::open(dir / "abc.journal.sqlite");
  ASSERT_TRUE(other);
  // An exclusive lock on another connection makes the journal's writes fail, so entries wait in
  // its memory queue.
  ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE"));
  journal->record("info", "first", "", Json::object());
  journal->record("info", "second", "", Json::object());
  EXPECT_EQ(journal->queued(), 2u);
  ASSERT_TRUE(other->exec("COMMIT"));
  // The next record writes the queued entries first, keeping their order, then the new one.
  journal->record("info", "third", "", Json::object());
  EXPECT_EQ(journal->queued(), 0u);
  auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].code, "first");
  EXPECT_EQ(r[2].code, "third");
}

TEST_F(JournalTest, RowWithBrokenDataIsShippedWithNull) {
  // The arguments are seq 3 and at 7; data that does not parse ships as null instead of failing
  // the row.
  auto row = journal_row_json(3, 7, "info", "c", "m", "{not json");
  EXPECT_EQ(write_json(row),
            R"({"at":7,"code":"c","data":null,"level":"info","message":"m","seq":3})");
}

TEST(JournalSink, ForwardsAfterJournalingAndReportsSourceErrors) {
  TempDir dir;
  auto j = open_journal(dir / "s.sqlite", "/f");
  ASSERT_TRUE(j);
  std::vector<T> seen;
  // Each event is journaled and then passed to the callback.
  EventSink sink = forward_event(*j, [&](T e) { seen.push_back(e); });
  // A pause request comes back as it was and is not forwarded as an event.
  Error paused = report_source_error(sink, Error(PauseRequested{}));
  EXPECT_TRUE(paused.is<PauseRequested>());
  EXPECT_TRUE(seen.empty());
  // Any other source error becomes a Source-stage ValidationFailed carrying the outer message,
  // while the returned error keeps the full chain.
  Error refused =
      report_source_error(sink, Error::caused_by("Invalid PKL hash", Error::msg("b64")));
  EXPECT_EQ(refused.full(), "Invalid PKL hash: b64");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], T(T::ValidationFailed{"Invalid PKL hash", ValidationStage::Source}));
  auto db = SqliteDb::open(dir / "s.journal.sqlite");
  // The journal row keeps only the outer message, not the cause.
  auto code = db->query_text("SELECT code || ':' || message FROM journal");
  ASSERT_TRUE(code);
  EXPECT_EQ(**code, "validation.failed:Invalid PKL hash");
}

}  // namespace
}  // namespace reelhaul

namespace reelhaul {
namespace {

// The delivery id comes from the receiver; it must land in one path segment, never reshape
// the path, and the upload token must travel only in the Authorization header.
TEST(JournalSender, ShipsToTheEncodedDeliveryPathWithTheToken) {
  testing::TempDir dir;
  testing::FakeHttpServer server;
  // The pattern accepts any delivery segment; 204 with no body counts as accepted.
  server.route("POST", "/v1/deliveries/.*/journal",
               [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server.start();
  auto journal = open_journal(dir / "abc.sqlite", "/data/Film");
  ASSERT_TRUE(journal) << journal.error().full();
  // The delivery id holds a slash, dots and a space; the base URL ends with a slash.
  ASSERT_TRUE(attach_journal_sender(*journal, server.url() + "/", "../d 1", "tok-123"));
  journal->record("info", "test.entry", "hello", Json::object());
  journal->flush();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The slash becomes %2F and the space %20, so "../d 1" stays one segment and cannot climb the
  // path.
  EXPECT_EQ(requests[0].target, "/v1/deliveries/..%2Fd%201/journal");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
  // The token must not appear anywhere in the posted entries.
  EXPECT_EQ(requests[0].body.find("tok-123"), std::string::npos);
}

}  // namespace
}  // namespace reelhaul
