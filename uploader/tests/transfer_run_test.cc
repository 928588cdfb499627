/*
 * Runs whole transfers through run_transfer against the fake receiver, central service and
 * storage, on the fixture's fake clock. The tests check the event sequence, the bytes storage ends
 * up holding, the receiver's journal codes and the printed text. Most tests write the sample
 * package, some with a picture track of kBig bytes, then call run() once or twice. A second run on
 * the same state path resumes or refuses according to what the first one recorded. Faults are
 * queued on the fakes before a run, and on_event hooks act mid-run by raising the pause flag or
 * appending to a source file.
 */
#include "transfer/transfer_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "journal/journal.h"
#include "lib/sqlite.h"
#include "support/transfer_fixture.h"

namespace reelhaul {
namespace {

namespace fs = std::filesystem;
using testing::collapsed;
using testing::kDelivery;
using testing::kToken;
using T = TransferEvent;

// 12582915 bytes; the last part's 2097155 bytes are what the central-mode test expects in the
// printed "part 3/3" line.
constexpr std::size_t kBig = 12 * 1024 * 1024 + 3;  // three parts: 5 MiB, 5 MiB, 2 MiB + 3

class TransferRunTest : public testing::TransferFixture {};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t count_of(const std::vector<std::string>& v, const std::string& x) {
  return static_cast<std::size_t>(std::count(v.begin(), v.end(), x));
}

// Scans from the end, so this is the latest Progress; it is nullptr when the run reported none.
const T::Progress* last_progress(const std::vector<T>& events) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (const auto* p = it->get<T::Progress>()) return p;
  }
  return nullptr;
}

TEST_F(TransferRunTest, WholeTransferInCentralModeDeliversExactBytes) {
  write_package(kBig);
  // The receiver accepts authorization "auth-9" for delivery del-9 with its own token, so the
  // engine must reach del-9 through the grant rather than through kDelivery.
  services.receiver.accept_authorization("auth-9", "del-9", "token-secret-9",
                                         BusinessContext{.film = "Film"});
  TransferOptions o = options();
  // Clearing the direct receiver, delivery and token leaves the central URL, the invitation and
  // the grant as the only route to the destination.
  o.receiver.reset();
  o.delivery.reset();
  o.upload_token.reset();
  o.central = services.central.url();
  o.invitation = "inv-1";
  o.grant = Grant{Company{"c1", "Cinema One", Json(nullptr)}, services.receiver.url(), "auth-9", 0};
  Status s = run(o);
  ASSERT_TRUE(s) << s.error().full() << "\n" << out << err;

  // Collapsed, so any number of consecutive HashProgress or Progress events count as one entry.
  EXPECT_EQ(collapsed(events),
            (std::vector<std::string>{"SourceCheckStarted", "ListingProgress", "FactsReady",
                                      "HashProgress", "SourceCheckPassed", "InventoryReady",
                                      "Progress", "ArrivalCheckStarted", "DeliveryReceived"}));
  const auto* inventory = std::find_if(events.begin(), events.end(), [](const T& e) {
                            return e.get<T::InventoryReady>() != nullptr;
                          })->get<T::InventoryReady>();
  ASSERT_NE(inventory, nullptr);
  EXPECT_EQ(inventory->file_count, pkg->all_paths().size());
  const auto* last = last_progress(events);
  ASSERT_NE(last, nullptr);
  // The final Progress must account for every file and byte of the inventory, both sent overall
  // and sent in this run, since nothing was resumed.
  EXPECT_EQ(last->completed_files, inventory->file_count);
  EXPECT_EQ(last->sent_bytes, inventory->total_bytes);
  EXPECT_EQ(last->run_bytes, inventory->total_bytes);

  testing::FakeDelivery d = services.receiver.delivery("del-9");
  EXPECT_EQ(d.state, "received");
  for (const auto& f : d.files) {
    EXPECT_EQ(services.storage.file_bytes("del-9", f.record.id),
              testing::read_file(src / f.record.path))
        << f.record.path;
  }
  std::vector<std::string> codes;
  for (const auto& e : d.journal) codes.push_back(e.at("code").get<std::string>());
  EXPECT_EQ(codes.front(), "transfer.started");
  EXPECT_EQ(codes.back(), "delivery.received");
  EXPECT_EQ(count_of(codes, "file.uploaded"), inventory->file_count);
  EXPECT_EQ(count_of(codes, "inventory.ready"), 1u);
  // The client string given as "test 1.0" reaches the journal with a platform suffix appended.
  EXPECT_EQ(d.journal.front().at("data").at("client"), "test 1.0 linux/x86_64");

  EXPECT_TRUE(contains(out, "Destination: Cinema One\n"));
  EXPECT_TRUE(contains(out, "Invitation for Distributor\n"));
  EXPECT_TRUE(contains(out, "part 3/3 (2097155 bytes)\n"));
  EXPECT_TRUE(contains(out, "Delivery received and verified\n"));
  // Neither the upload token nor a signed storage URL's query may appear in anything printed.
  EXPECT_FALSE(contains(out + err, "token-secret"));
  EXPECT_FALSE(contains(out + err, "signature="));
  // The state database, the session file and the journal database sit beside the state path, each
  // with mode 0600, readable and writable by the owner only.
  for (const char* name : {"t.sqlite", "t.session.json", "t.journal.sqlite"}) {
    struct stat st {};
    ASSERT_EQ(::stat((state.parent_path() / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

// The engine's requests to each service go over one kept-alive connection for the whole
// transfer (the journal is posted by a client of its own).
// One connection to each service for the transfer thread's requests; the part URLs asked for
// while a part goes out take one more to the receiver, kept as well.
TEST_F(TransferRunTest, RequestsOfATransferShareOneConnectionPerService) {
  write_package(kBig);
  Status s = run();
  ASSERT_TRUE(s) << s.error().full() << err;
  // Collects the peer ports of the receiver or storage requests, leaving out journal posts and
  // keeping either only the part-URL requests (path ending in /url) or only the others.
  const auto peers = [](const std::vector<testing::LoggedRequest>& requests, bool part_urls) {
    std::set<int> ports;
    for (const auto& r : requests) {
      if (!r.path.ends_with("/journal") && r.path.ends_with("/url") == part_urls) {
        ports.insert(r.peer_port);
      }
    }
    return ports;
  };
  const auto puts = services.storage.requests();
  // One PUT per part: no part was sent twice, and the package has more than the three parts of the
  // big file.
  EXPECT_EQ(puts.size(), total_parts());
  EXPECT_GT(total_parts(), 3u);
  EXPECT_EQ(peers(puts, false).size(), 1u);
  const auto asked = services.receiver.requests();
  EXPECT_GT(asked.size(), total_parts());
  const std::set<int> others = peers(asked, false);
  EXPECT_EQ(others.size(), 1u);
  std::set<int> all = peers(asked, true);
  all.insert(others.begin(), others.end());
  EXPECT_EQ(all.size(), 2u);
}

TEST_F(TransferRunTest, PauseMidTransferThenRerunResumesWithoutResending) {
  write_package(kBig);
  const std::string big = pkg->asset_paths()[0];
  // Raises the pause flag at the big file's first Progress with bytes sent; the check below shows
  // the part then under way, 5 MiB, is finished before the run stops.
  on_event = [&](const T& e) {
    const auto* p = e.get<T::Progress>();
    if (p && p->path == big && p->file_sent_bytes > 0) pause->store(true);
  };
  Status s = run();
  ASSERT_TRUE(s) << s.error().full();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(testing::event_name(events.back()), "Paused");
  const auto* last = last_progress(events);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->file_sent_bytes, 5u << 20);
  // A pause asked for by the flag writes no transfer.paused entry to the journal, unlike the
  // new-parts limit below.
  EXPECT_EQ(count_of(journal_codes_at_receiver(), "transfer.paused"), 0u);

  // The hook is cleared and the flag lowered so the second run goes to the end.
  on_event = nullptr;
  pause->store(false);
  s = run();
  ASSERT_TRUE(s) << s.error().full() << err;
  EXPECT_EQ(testing::event_name(events.back()), "DeliveryReceived");
  EXPECT_TRUE(contains(out, "Resumed " + big + " part 1/3\n"));
  EXPECT_TRUE(contains(out, "Already finalized: "));
  // Across both runs storage accepted exactly one PUT per part, so the resumed part was not sent
  // again.
  EXPECT_EQ(services.storage.puts_accepted(), total_parts());
  // The hash check was recorded with the first scan and is not repeated.
  EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                           [](const T& e) { return e.get<T::HashProgress>() != nullptr; }));
  // Resumed parts do not count as bytes of this run.
  for (const auto& e : events) {
    // Selects the big file's Progress at 5 MiB, the point reached by the resumed first part.
    if (const auto* p = e.get<T::Progress>();
        p && p->file_size == kBig && p->file_sent_bytes == 5u << 20) {
      EXPECT_EQ(p->run_bytes, 0u);
    }
  }
  expect_storage_holds_source();
}

TEST_F(TransferRunTest, NewPartsLimitPausesAndIsJournaled) {
  write_package(kBig);
  TransferOptions o = options();
  // Stops the run after two newly sent parts; the pause is reported as success, not as an error.
  o.max_new_parts = 2;
  Status s = run(o);
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_EQ(testing::event_name(events.back()), "Paused");
  EXPECT_TRUE(contains(out, "Paused after 2 new parts; rerun the same command to resume\n"));
  EXPECT_EQ(services.storage.puts_accepted(), 2u);
  EXPECT_EQ(count_of(journal_codes_at_receiver(), "transfer.paused"), 1u);
  // With the limit cleared, the rerun sends the remaining parts, and the total accepted equals
  // total_parts.
  o.max_new_parts.reset();
  ASSERT_TRUE(run(o));
  EXPECT_EQ(services.storage.puts_accepted(), total_parts());
  expect_storage_holds_source();
}

TEST_F(TransferRunTest, PauseBeforeStartTouchesNothing) {
  write_package();
  // Raised before the run starts, so the only event is Paused.
  pause->store(true);
  ASSERT_TRUE(run());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(testing::event_name(events[0]), "Paused");
  // SetUp never creates the sessions directory, so its absence shows the run wrote no state at
  // all.
  EXPECT_FALSE(fs::exists(state.parent_path()));
  EXPECT_TRUE(services.receiver.requests().empty());
}

TEST_F(TransferRunTest, NetworkFaultsInEveryPhaseAreWaitedOut) {
  write_package(kBig);
  using testing::Fault;
  auto& r = services.receiver;
  // Each fault is queued with the number of matching requests it answers; the run must outlast
  // every one, with faulted PUTs not counted in puts_accepted.
  r.add_fault("GET", "/v1/deliveries/del-1", Fault::with_status(503), 3);
  r.add_fault("POST", "/v1/deliveries/del-1/manifest", Fault::reset(), 2);
  r.add_fault("GET", ".*/parts", Fault::with_status(429, "", "30"), 2);
  r.add_fault("POST", ".*/parts/\\d+/url", Fault::with_status(502), 1);
  services.storage.add_fault("PUT", ".*", Fault::with_status(503), 3);
  services.storage.add_fault("PUT", ".*", Fault::reset(), 1);
  r.add_fault("POST", ".*/files/[^/]+/complete", Fault::stalled(std::chrono::milliseconds(100)), 1);
  r.add_fault("POST", "/v1/deliveries/del-1/complete", Fault::with_status(504), 1);
  Status s = run();
  ASSERT_TRUE(s) << s.error().full() << "\n" << err;
  expect_storage_holds_source();
  EXPECT_EQ(services.storage.puts_accepted(), total_parts());
  // The first delivery request failed three times: the third failure was announced and its
  // success reported.
  EXPECT_TRUE(contains(err, "Network Unreachable; retrying in 5s (waiting for 3s)\n"));
  EXPECT_TRUE(contains(err, "Network restored after 8s\n"));
  // The fake clock only records waits, so these seconds pass at once in real time.
  EXPECT_GE(clock->slept(), std::chrono::seconds(8));
  EXPECT_EQ(testing::event_name(events.back()), "DeliveryReceived");
}

TEST_F(TransferRunTest, ReceiverValidationRefusalEndsThisRunAndTheNext) {
  write_package();
  // The receiver reports its arrival check as failed, which the engine must surface as a
  // validation failure at the Arrival stage.
  services.receiver.edit(kDelivery, [](testing::FakeDelivery& d) {
    d.arrival_state = "failed";
    d.arrival_error = "DCP hash mismatch at the receiver";
    d.arrival_verification.reset();
  });
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "Destination DCP validation failed: DCP hash mismatch at the receiver");
  EXPECT_EQ(events.back(),
            T(T::ValidationFailed{"DCP hash mismatch at the receiver", ValidationStage::Arrival}));
  auto codes = journal_codes_at_receiver();
  EXPECT_EQ(codes.back(), "transfer.error");
  // The second run is still refused, now with the delivery itself reported as failed, so one
  // refusal cannot be retried away.
  s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Delivery failed: DCP hash mismatch at the receiver");
}

TEST_F(TransferRunTest, StorageRefusingFourTimesEndsTheRun) {
  write_package();
  // Four 403 answers to PUT requests; the fault queue is then empty, which lets the rerun at the
  // end succeed.
  services.storage.add_fault("PUT", ".*", testing::Fault::with_status(403), 4);
  Status s = run();
  ASSERT_FALSE(s);
  const auto* refusal = s.error().find<StorageRefusal>();
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->status, 403);
  EXPECT_EQ(refusal->part, 1u);
  std::vector<bool> retrying;
  for (const auto& e : events) {
    if (const auto* r = e.get<T::StorageRefused>()) retrying.push_back(r->retrying);
  }
  // The first three refusals are retried and the fourth ends the run.
  EXPECT_EQ(retrying, (std::vector<bool>{true, true, true, false}));
  // Waits of 2, 4 and 8 s between the refusals, in slices of 200 ms.
  EXPECT_EQ(clock->slept(), std::chrono::seconds(14));
  EXPECT_EQ(clock->sleeps().front(), std::chrono::milliseconds(200));
  EXPECT_EQ(s.error().message(), "Storage refused part 1 of " + refusal->path + " (403)");
  // The next run sends the part again and finishes.
  ASSERT_TRUE(run());
  expect_storage_holds_source();
}

TEST_F(TransferRunTest, ExpiredSessionIsRefusedWithTheReceiverStatus) {
  write_package();
  // The receiver's token changes, so the fixture's kToken no longer authorizes and the receiver
  // answers 401 before any part is sent.
  services.receiver.edit(kDelivery, [](testing::FakeDelivery& d) { d.upload_token = "renewed"; });
  Status s = run();
  ASSERT_FALSE(s);
  const auto* http = s.error().find<HttpError>();
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->status, 401);
  EXPECT_EQ(services.storage.puts_accepted(), 0u);
}

TEST_F(TransferRunTest, SourceFileChangedWhileSentIsRefused) {
  write_package(kBig);
  const std::string big = pkg->asset_paths()[0];
  // Appends one byte to the big file while its first part is under way; the hook clears itself so
  // only one byte is added.
  on_event = [&](const T& e) {
    const auto* p = e.get<T::Progress>();
    if (p && p->path == big && p->run_bytes > 0 && p->file_sent_bytes < p->file_size) {
      std::ofstream(src / big, std::ios::app) << "x";
      on_event = nullptr;
    }
  };
  Status s = run();
  ASSERT_FALSE(s);
  // The message for this run names the full local path.
  EXPECT_EQ(s.error().message(), "Source changed during transfer: " + (src / big).string());
  EXPECT_EQ(journal_codes_at_receiver().back(), "transfer.error");
  // A rerun refuses the changed package instead of sending a mix of two versions.
  s = run();
  ASSERT_FALSE(s);
  // The rerun compares against the first scan's record and refuses, naming the path relative to
  // the folder.
  EXPECT_EQ(s.error().message(), "Source changed since the first scan: " + big);
}

// A source folder named in Latin-1: what the receiver's journal gets never shows the user's
// path, neither as the file system's bytes nor as text.
TEST_F(TransferRunTest, JournalHidesASourcePathThatIsNotUtf8) {
  // Set before write_package, so the package is written under a folder whose last byte is not
  // valid UTF-8.
  src = fs::canonical(dir.path()) / "caf\xE9";
  fs::create_directories(src);
  write_package(kBig);
  const std::string big = pkg->asset_paths()[0];
  on_event = [&](const T& e) {
    const auto* p = e.get<T::Progress>();
    if (p && p->path == big && p->run_bytes > 0 && p->file_sent_bytes < p->file_size) {
      std::ofstream(src / big, std::ios::app) << "x";
      on_event = nullptr;
    }
  };
  Status s = run();
  ASSERT_FALSE(s);
  // The local error keeps the raw path bytes, while the journal below must not.
  ASSERT_TRUE(contains(s.error().message(), src.native()));

  const auto journal = services.receiver.delivery(kDelivery).journal;
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().at("code"), "transfer.error");
  // In the journal the folder shows as its last name in angle brackets, with the invalid byte
  // replaced by U+FFFD and the relative path appended.
  EXPECT_EQ(journal.back().at("message"),
            "Source changed during transfer: <caf\xEF\xBF\xBD>/" + big);
  const std::string parent = fs::canonical(dir.path()).native();
  // Every journal entry, serialized, must leave out the canonical temporary directory that holds
  // the folder.
  for (const auto& entry : journal) {
    const std::string text = write_json(entry);
    SCOPED_TRACE(text);
    EXPECT_FALSE(contains(text, parent));
  }
}

// A damaged database says which one it is, by its role and never by its path.
TEST_F(TransferRunTest, DamagedDatabaseIsNamedByItsRole) {
  struct Case {
    const char* file;
    std::string message;
  };
  const Case cases[] = {
      {.file = "t.sqlite", .message = "SQLite (state database): file is not a database"},
      {.file = "t.journal.sqlite", .message = "SQLite (journal): file is not a database"},
  };
  write_package();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case starts from a fresh state directory, so only the one file filled with 4096 bytes
    // of 'x' is present.
    fs::remove_all(state.parent_path());
    fs::create_directories(state.parent_path());
    std::ofstream(state.parent_path() / c.file) << std::string(4096, 'x');
    Status s = run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().full(), c.message);
  }
}

TEST_F(TransferRunTest, PackageAboveTheSizeLimitIsRefusedBeforeSending) {
  write_package();
  TransferOptions o = options();
  // A limit of 10 bytes is smaller than any package, so the run is refused at the Source stage.
  o.max_bytes = 10;
  Status s = run(o);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "dcp_too_large_for_kind");
  EXPECT_EQ(events.back(),
            T(T::ValidationFailed{"dcp_too_large_for_kind", ValidationStage::Source}));
  // The refusal comes before the manifest is posted to the receiver.
  EXPECT_EQ(services.receiver.count("POST", ".*/manifest"), 0u);
  // Nothing was committed: the next run is a first scan again.
  auto db = SqliteDb::open(state);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->query_text("SELECT count(*) FROM files")->value_or(""), "0");
}

TEST_F(TransferRunTest, DamagedPackageIsRefusedLocally) {
  write_package();
  // Damages the first asset after it is written, so the local hash check fails before anything is
  // sent.
  pkg->corrupt(pkg->asset_paths()[0]);
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("DCP hash mismatch: ")) << s.error().message();
  const auto* failed = events.back().get<T::ValidationFailed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, s.error().message());
  EXPECT_EQ(services.receiver.count("POST", ".*/manifest"), 0u);
}

TEST_F(TransferRunTest, StatePathInsideTheSourceFolderIsRefused) {
  write_package();
  TransferOptions o = options();
  // A state path under the source folder is refused; src/sub is still a directory after the
  // refusal.
  o.state = src / "sub" / "t.sqlite";
  Status s = run(o);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "The state database must be outside the source folder");
  EXPECT_TRUE(fs::is_directory(src / "sub"));
  // "film2" shares the text prefix "film" but is a sibling, so the inside check must compare path
  // components, and this run succeeds.
  o.state = src.string() + "2/t.sqlite";  // a sibling whose name begins with the folder's
  EXPECT_TRUE(run(o)) << out << err;
  o.folder = dir / "nothing";
  s = run(o);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Source folder not found");
}

TEST_F(TransferRunTest, DeliveryAlreadyReceivedOrVerifyingSkipsTheScan) {
  write_package();
  // The first run delivers; the second finds the delivery already received, sends nothing and
  // emits only DeliveryReceived.
  ASSERT_TRUE(run());
  std::size_t puts = services.storage.puts_accepted();
  ASSERT_TRUE(run());
  EXPECT_TRUE(contains(out, "Delivery already received and verified\n"));
  EXPECT_EQ(collapsed(events), std::vector<std::string>{"DeliveryReceived"});
  services.receiver.edit(kDelivery, [](testing::FakeDelivery& d) {
    d.state = "verifying";
    // The delivery is put back to verifying for three polls, so this run waits for the receiver
    // instead of scanning again.
    d.verifying_polls = 3;
  });
  // A fresh clock, which options() picks up, so sleeps() holds only this run's waits.
  clock = std::make_shared<testing::FakeClock>();
  ASSERT_TRUE(run());
  EXPECT_EQ(collapsed(events),
            (std::vector<std::string>{"ArrivalCheckStarted", "DeliveryReceived"}));
  // The run's first request saw "verifying" and the wait polled twice more, 2 s apart.
  EXPECT_EQ(clock->sleeps(), (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(2),
                                                                    std::chrono::seconds(2)}));
  EXPECT_EQ(services.storage.puts_accepted(), puts);
  // Without a recorded verification, a received delivery is refused and the message asks for a new
  // validation.
  services.receiver.edit(kDelivery, [](testing::FakeDelivery& d) { d.verification.reset(); });
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(
      s.error().message(),
      "Destination has not confirmed DCP hash validation; this delivery needs a new validation");
}

TEST_F(TransferRunTest, FolderThatIsAFileAndRelativeStatePath) {
  write_package();
  TransferOptions o = options();
  // The first path of the package, which is a file, given as the folder.
  o.folder = src / pkg->all_paths()[0];
  Status s = run(o);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "--folder must be a directory");

  // A state path of one component lands in the working directory.
  const fs::path work = dir.path() / "work";
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  // The working directory is changed for the run and restored before the ASSERT, so a failure does
  // not leave it changed for later tests.
  fs::current_path(work);
  o = options();
  o.state = "rel.sqlite";
  s = run(o);
  fs::current_path(before);
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_TRUE(fs::exists(work / "rel.sqlite"));
  // The journal database name is taken from the state path: rel.sqlite gives rel.journal.sqlite,
  // just as t.sqlite gives t.journal.sqlite.
  EXPECT_TRUE(fs::exists(work / "rel.journal.sqlite"));
}

}  // namespace
}  // namespace reelhaul
