/*
 * Helpers for the transfer tests: they name and collapse engine events, and give TransferFixture
 * methods that lay out a source folder and a state path under a temporary directory, build
 * TransferOptions aimed at the fake receiver, run the engine while recording its events and
 * printed output, and read back what the fake receiver and storage hold. SetUp registers the
 * delivery and starts the services before any test body runs, and write_package must come before
 * run(). options() copies fixture fields when it is called, so reassigning src, state or clock
 * first changes the next run.
 */
#include "support/transfer_fixture.h"

#include <type_traits>

namespace reelhaul::testing {

namespace fs = std::filesystem;

std::string event_name(const TransferEvent& e) {
  // Indexed by the variant's alternative index, so these 18 names must stay in the order of
  // TransferEvent's alternatives; inserting or reordering one alternative would mislabel every
  // later kind.
  static const char* const kNames[] = {"SourceCheckStarted",
                                       "SourceCheckPassed",
                                       "SourceCheckSkipped",
                                       "HashProgress",
                                       "ListingProgress",
                                       "InventoryReady",
                                       "FactsReady",
                                       "Ignored",
                                       "InCloud",
                                       "CloudDownload",
                                       "Progress",
                                       "ValidationFailed",
                                       "StorageRefused",
                                       "ArrivalCheckStarted",
                                       "DeliveryReceived",
                                       "Paused",
                                       "NetworkWaiting",
                                       "NetworkRestored"};
  return kNames[e.index()];
}

std::vector<std::string> collapsed(const std::vector<TransferEvent>& events) {
  std::vector<std::string> names;
  for (const auto& e : events) {
    std::string n = event_name(e);
    // Only adjacent repeats merge: Progress, Progress, HashProgress, Progress gives Progress,
    // HashProgress, Progress.
    if (names.empty() || names.back() != n) names.push_back(n);
  }
  return names;
}

// clock is declared before services, so it is already constructed when passed here; without
// storage_on_test_clock the storage is given nullptr instead.
TransferFixture::TransferFixture(FakeStorage::Keep keep, bool storage_on_test_clock)
    : services(keep, storage_on_test_clock ? clock : nullptr) {}

void TransferFixture::SetUp() {
  // Canonical paths, so they compare equal to paths the engine resolves; the sessions directory is
  // not created here and is left for the run to create.
  src = fs::canonical(dir.path()) / "film";
  state = fs::canonical(dir.path()) / "sessions" / "t.sqlite";
  fs::create_directories(src);
  services.receiver.add_delivery(kDelivery, kToken);
  services.start();
}

void TransferFixture::write_package(std::size_t big_bytes) {
  pkg = SamplePackage::write(src);
  if (big_bytes > 0) {
    // Each byte's value depends on its position, so the content is not all zeros; it then replaces
    // the file at the first asset path.
    std::string content(big_bytes, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
      content[i] = static_cast<char>(i * 7 + i / 4096);
    pkg->replace_asset(pkg->asset_paths()[0], content);
  }
}

TransferOptions TransferFixture::options() const {
  TransferOptions o;
  o.folder = src;
  o.state = state;
  o.client = "test 1.0";
  o.receiver = services.receiver.url();
  o.delivery = kDelivery;
  o.upload_token = kToken;
  o.allow_http = true;
  o.clock = clock;
  return o;
}

Status TransferFixture::run(const TransferOptions& o) {
  // Events are cleared on each call, so after a second run they hold only that run's events.
  events.clear();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // on_event is called after the event is appended, so it can inspect the run so far and act
  // mid-run, for example by raising the pause flag.
  Status s = run_transfer(o, pause, [this](TransferEvent e) {
    events.push_back(e);
    if (on_event) on_event(events.back());
  });
  out = ::testing::internal::GetCapturedStdout();
  err = ::testing::internal::GetCapturedStderr();
  return s;
}

void TransferFixture::expect_storage_holds_source() {
  FakeDelivery d = services.receiver.delivery(kDelivery);
  // An ASSERT failure here returns from this helper only; the calling test goes on.
  ASSERT_FALSE(d.files.empty());
  for (const auto& f : d.files) {
    std::string source = read_file(src / f.record.path);
    EXPECT_EQ(services.storage.file_bytes(kDelivery, f.record.id), source) << f.record.path;
  }
}

std::size_t TransferFixture::total_parts() const {
  std::size_t n = 0;
  for (const auto& f : services.receiver.delivery(kDelivery).files) {
    // Ceiling division: 12582915 bytes in 5242880-byte parts gives (12582915 + 5242879) / 5242880
    // = 3; an empty file adds 0.
    n += (f.record.size + f.record.part_size - 1) / f.record.part_size;
  }
  return n;
}

std::vector<std::string> TransferFixture::journal_codes_at_receiver() const {
  std::vector<std::string> codes;
  for (const auto& e : services.receiver.delivery(kDelivery).journal) {
    // Codes are returned in the order the receiver keeps its journal, so front() and back() are
    // the first and last entries.
    codes.push_back(e.at("code").get<std::string>());
  }
  return codes;
}

}  // namespace reelhaul::testing
