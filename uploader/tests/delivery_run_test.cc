// The delivery run's checks of what the receiver answers, seen through whole transfers.
#include "transfer/delivery_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/json.h"
#include "lib/sqlite.h"
#include "support/transfer_fixture.h"
#include "transfer/arrival_check.h"

namespace reelhaul {
namespace {

using T = TransferEvent;
using testing::kDelivery;

class DeliveryRunTest : public testing::TransferFixture {
 protected:
  std::string manifest_answer(const std::string& path, std::uint64_t size) {
    return R"({"distributor":"D","state":"uploading","files":[{"id":"file-1","path":")" + path +
           R"(","size":)" + std::to_string(size) + R"(,"part_size":5242880,"state":"pending"}]})";
  }
};

TEST_F(DeliveryRunTest, PartSizeBoundsAreInclusive) {
  write_package();
  const std::pair<std::uint64_t, bool> cases[] = {
      {kMinPartSize - 1, false}, {kMaxPartSize + 1, false}, {kMaxPartSize, true}};
  for (auto [part_size, accepted] : cases) {
    SCOPED_TRACE(part_size);
    services.receiver.edit(kDelivery, [&](testing::FakeDelivery& d) {
      d.part_size = part_size;
      d.files.clear();
      d.state = "created";
    });
    std::filesystem::remove_all(state.parent_path());
    Status s = run();
    if (accepted) {
      EXPECT_TRUE(s) << s.error().full();
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message(), "Unsupported part size from receiver");
    }
  }
}

TEST_F(DeliveryRunTest, ManifestAnswerMustMatchTheSource) {
  write_package();
  const std::string first = pkg->all_paths()[0];
  const std::uint64_t size = std::filesystem::file_size(src / first);
  const std::pair<std::string, std::string> cases[] = {
      {manifest_answer("nope.mxf", 1), "Unexpected server file"},
      {manifest_answer(first, size + 1), "Receiver manifest differs from the selected source"},
  };
  for (const auto& [body, message] : cases) {
    services.receiver.add_fault("POST", ".*/manifest", testing::Fault::body_text(200, body));
    Status s = run();
    ASSERT_FALSE(s) << message;
    EXPECT_EQ(s.error().message(), message);
  }
}

TEST_F(DeliveryRunTest, PartsAnswerMustBeAboutTheFileAndItsSizes) {
  write_package(12 * 1024 * 1024);
  services.receiver.add_fault(
      "GET", ".*/parts",
      testing::Fault::body_text(200, R"({"file":{"id":"other","path":"x","size":1,)"
                                     R"("part_size":5242880,"state":"pending"},"parts":[]})"));
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Receiver returned parts for a different file");

  // The receiver lists a part of the big file with a size that cannot be.
  const std::string big = pkg->asset_paths()[0];
  on_event = [&](const T& e) {
    if (!e.get<T::InventoryReady>()) return;
    services.receiver.edit(kDelivery, [&](testing::FakeDelivery& d) {
      for (auto& f : d.files) {
        if (f.record.path == big) f.parts[1] = RemotePart{1, 3, "\"e\""};
      }
    });
  };
  s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Remote part has an unexpected size");
}

TEST_F(DeliveryRunTest, EmptyFileIsCompletedWithoutParts) {
  write_package();
  const std::string empty = pkg->asset_paths()[1];
  pkg->replace_asset(empty, "");
  Status s = run();
  ASSERT_TRUE(s) << s.error().full() << err;
  EXPECT_NE(out.find("Finalized " + empty + "\n"), std::string::npos);
  for (const auto& e : events) {
    if (const auto* p = e.get<T::Progress>(); p && p->path == empty) {
      EXPECT_EQ(p->file_size, 0u);
    }
  }
  expect_storage_holds_source();
}

TEST_F(DeliveryRunTest, NewPartsLimitZeroStillResumesWhatTheReceiverHas) {
  write_package(12 * 1024 * 1024);
  const std::string big = pkg->asset_paths()[0];
  on_event = [&](const T& e) {
    const auto* p = e.get<T::Progress>();
    if (p && p->path == big && p->file_sent_bytes > 0) pause->store(true);
  };
  ASSERT_TRUE(run());
  on_event = nullptr;
  pause->store(false);
  const std::size_t stored = services.storage.puts_accepted();
  TransferOptions o = options();
  o.max_new_parts = 0;
  ASSERT_TRUE(run(o));
  EXPECT_NE(out.find("Resumed " + big + " part 1/3\n"), std::string::npos);
  EXPECT_NE(out.find("Paused after 0 new parts; rerun the same command to resume\n"),
            std::string::npos);
  EXPECT_EQ(services.storage.puts_accepted(), stored);
  EXPECT_EQ(testing::event_name(events.back()), "Paused");
}

TEST_F(DeliveryRunTest, OtherArrivalStatesEndTheRun) {
  write_package();
  services.receiver.edit(kDelivery, [](testing::FakeDelivery& d) {
    d.arrival_state = "abandoned";
    d.arrival_error = "sender too slow";
  });
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Delivery is abandoned: sender too slow");
}

TEST_F(DeliveryRunTest, StorageRefusalsBelowFourAreWaitedOutWithANewUrl) {
  write_package();
  services.storage.add_fault("PUT", ".*", testing::Fault::with_status(403), 2);
  Status s = run();
  ASSERT_TRUE(s) << s.error().full() << err;
  std::vector<T> refused;
  for (const auto& e : events) {
    if (e.get<T::StorageRefused>()) refused.push_back(e);
  }
  ASSERT_EQ(refused.size(), 2u);
  for (const auto& e : refused) {
    EXPECT_EQ(e.get<T::StorageRefused>()->part, 1u);
    EXPECT_EQ(e.get<T::StorageRefused>()->http_status, 403);
    EXPECT_TRUE(e.get<T::StorageRefused>()->retrying);
  }
  // Waits of 2 and 4 s, then the arrival check's polls.
  std::chrono::nanoseconds refusal_waits{0};
  for (auto d : clock->sleeps()) {
    if (d < std::chrono::seconds(1)) refusal_waits += d;
  }
  EXPECT_EQ(refusal_waits, std::chrono::seconds(6));
  // Each refusal is followed by a request for a new signed URL.
  EXPECT_EQ(services.receiver.count("POST", ".*/parts/\\d+/url"), total_parts() + 2);
  expect_storage_holds_source();
}

// A part's record is committed while the next part is sent, and settled before that part's
// last bytes go out: each part reported as uploaded is in the state database, and storage
// holds no part beyond it (a crash right after a report loses nothing reported, and resends
// nothing).
TEST_F(DeliveryRunTest, EachReportedPartIsRecordedBeforeTheNextIsStored) {
  write_package(12 * 1024 * 1024 + 3);
  std::size_t reported = 0;
  std::uint64_t last_run_bytes = 0;
  on_event = [&](const T& e) {
    const auto* p = e.get<T::Progress>();
    if (p == nullptr || p->run_bytes == last_run_bytes) return;
    last_run_bytes = p->run_bytes;
    ++reported;
    SCOPED_TRACE(reported);
    EXPECT_EQ(services.storage.puts_accepted(), reported);
    auto db = SqliteDb::open(state);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->query_text("SELECT count(*) FROM parts")->value_or(""), std::to_string(reported));
  };
  Status s = run();
  ASSERT_TRUE(s) << s.error().full() << err;
  EXPECT_EQ(reported, total_parts());
  EXPECT_GT(reported, 3u);
  expect_storage_holds_source();
}

// A record that cannot be committed ends the run with the database's error: that part is not
// reported, and the part sent meanwhile is abandoned before storage can have it.
TEST_F(DeliveryRunTest, PartRecordThatFailsEndsTheRunBeforeAnotherPartIsStored) {
  write_package(12 * 1024 * 1024 + 3);
  const std::string big = pkg->asset_paths()[0];
  std::optional<std::size_t> stored_at_first_report;
  on_event = [&](const T& e) {
    const auto* p = e.get<T::Progress>();
    if (p == nullptr || p->path != big || p->file_sent_bytes == 0 || stored_at_first_report) return;
    // The first part of the big file is reported: the second is on its way, and its record
    // will find no table.
    stored_at_first_report = services.storage.puts_accepted();
    auto db = SqliteDb::open(state);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("DROP TABLE parts"));
  };
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().full(), "SQLite (state database): no such table: parts");
  ASSERT_TRUE(stored_at_first_report);
  EXPECT_EQ(services.storage.puts_accepted(), *stored_at_first_report + 1);
  EXPECT_NE(out.find("Uploaded " + big + " part 1/3 "), std::string::npos) << out;
  EXPECT_EQ(out.find("Uploaded " + big + " part 2/3 "), std::string::npos) << out;
}

TEST_F(DeliveryRunTest, ReceivedWithoutReportPrintsOnlyTheInvitation) {
  write_package();
  services.receiver.edit(kDelivery, [](testing::FakeDelivery& d) {
    d.state = "received";
    d.film = "Film";
    d.verification.reset();
  });
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(
      s.error().message(),
      "Destination has not confirmed DCP hash validation; this delivery needs a new validation");
  EXPECT_EQ(out, "Invitation for Distributor\nExpected film: Film\n");
  EXPECT_TRUE(events.empty());
}

// The receiver's names go to the log cut and with their control characters escaped: a reply
// cannot forge a line, drive the terminal or write a line of a megabyte.
TEST_F(DeliveryRunTest, TheReceiversNamesAreLoggedCutAndEscaped) {
  write_package();
  const std::string ellipsis(kEllipsis);
  struct Case {
    std::string name;
    std::string distributor;
    std::optional<std::string> film;
    std::string logged;
  };
  const Case cases[] = {
      {.name = "plain names",
       .distributor = "Les Films du Lac",
       .film = "Été",
       .logged = "Invitation for Les Films du Lac\nExpected film: Été\n"},
      {.name = "a forged line and a cleared terminal",
       .distributor = "D\nReelhaul: FAKE LOG LINE injected",
       .film = "\x1b[2J\x1b[HFilm\x1b]0;title\x07",
       .logged = "Invitation for D\\nReelhaul: FAKE LOG LINE injected\n"
                 "Expected film: \\x1b[2J\\x1b[HFilm\\x1b]0;title\\x07\n"},
      {.name = "a megabyte each",
       .distributor = std::string(1 << 20, 'd'),
       .film = std::string(1 << 20, 'f') + "\n",
       .logged = "Invitation for " + std::string(kQuotedReceiverTextBytes, 'd') + ellipsis +
                 "\nExpected film: " + std::string(kQuotedReceiverTextBytes, 'f') + ellipsis +
                 "\n"},
      {.name = "no film", .distributor = "\r", .film = std::nullopt, .logged = "Invitation for \\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.receiver.edit(kDelivery, [&c](testing::FakeDelivery& d) {
      d.state = "received";
      d.distributor = c.distributor;
      d.film = c.film;
      d.verification.reset();
    });
    EXPECT_FALSE(run());
    EXPECT_EQ(out, c.logged);
  }
}

}  // namespace
}  // namespace reelhaul
