// A whole transfer set up against the fake services: a sample package in a source folder, a
// state path beside it, a receiver delivery reachable directly with a token, and a fake clock
// so that every wait of the engine passes at once.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "fake_receiver.h"
#include "lib/transfer_options.h"
#include "sample_package.h"
#include "temp_dir.h"
#include "transfer/transfer_run.h"

namespace reelhaul::testing {

inline constexpr char kDelivery[] = "del-1";
inline constexpr char kToken[] = "token-secret-1";

// The short name of an event's kind, for comparing sequences.
std::string event_name(const TransferEvent& e);
// Event names with repeats of the same name collapsed into one.
std::vector<std::string> collapsed(const std::vector<TransferEvent>& events);

class TransferFixture : public ::testing::Test {
 protected:
  // With `storage_on_test_clock`, the storage tells the expiry of its signed URLs by the
  // test's clock, on which the engine's waits pass.
  explicit TransferFixture(FakeStorage::Keep keep = FakeStorage::Keep::Memory,
                           bool storage_on_test_clock = false);
  void SetUp() override;

  // Writes the sample package; `big_bytes` > 0 makes its picture track that large, so that it
  // has several parts of 5 MiB.
  void write_package(std::size_t big_bytes = 0);
  TransferOptions options() const;
  // Runs the transfer, keeping its events and its standard output and error.
  Status run(const TransferOptions& o);
  Status run() { return run(options()); }

  // Every file of the package as the receiver's storage holds it equals the source.
  void expect_storage_holds_source();
  std::size_t total_parts() const;
  std::vector<std::string> journal_codes_at_receiver() const;

  TempDir dir;
  std::filesystem::path src;
  std::filesystem::path state;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  FakeServices services;
  std::optional<SamplePackage> pkg;
  PauseFlag pause = make_pause_flag();
  std::vector<TransferEvent> events;
  std::function<void(const TransferEvent&)> on_event;
  std::string out;
  std::string err;
};

}  // namespace reelhaul::testing
