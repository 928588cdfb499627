// The next part's signed URL is asked for while the current part goes out. Seen through whole
// transfers: the receiver still signs exactly the parts that are sent, one after the other;
// a URL signed before a refusal, a network failure, a long wait or a stop is never put to; a
// stop does not wait for a URL request still in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "support/transfer_fixture.h"
#include "wait_for.h"

namespace reelhaul {
namespace {

using T = TransferEvent;
using testing::kDelivery;

constexpr std::size_t kBig = 17 * 1024 * 1024 + 5;  // four parts: 5, 5, 5 MiB and 2 MiB + 5

struct PartKey {
  std::string file;
  std::uint64_t number = 0;
  auto operator<=>(const PartKey&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PartKey& p) {
  return out << p.file << "/" << p.number;
}

// The parts named by the requests whose path matches `pattern` (file id, then part number), in
// the order the service received them.
std::vector<PartKey> parts_named(const std::vector<testing::LoggedRequest>& requests,
                                 const std::string& method, const std::regex& pattern) {
  std::vector<PartKey> parts;
  for (const auto& r : requests) {
    std::smatch m;
    if (r.method == method && std::regex_match(r.path, m, pattern)) {
      parts.push_back(PartKey{m[1].str(), std::stoull(m[2].str())});
    }
  }
  return parts;
}

class SignedUrlAheadTest : public testing::TransferFixture {
 protected:
  SignedUrlAheadTest() : TransferFixture(testing::FakeStorage::Keep::Memory, true) {}

  std::vector<PartKey> urls_signed() const {
    static const std::regex url(R"(/v1/deliveries/[^/]+/files/([^/]+)/parts/(\d+)/url)");
    return parts_named(services.receiver.requests(), "POST", url);
  }
  std::vector<PartKey> parts_put() const {
    static const std::regex put(R"(/parts/[^/]+/([^/]+)/(\d+))");
    return parts_named(services.storage.requests(), "PUT", put);
  }
  std::string big_file_id() const {
    const testing::FakeDelivery d = services.receiver.delivery(kDelivery);
    const auto* f = d.file_by_path(pkg->asset_paths()[0]);
    return f ? f->record.id : std::string();
  }
  // Waits until the receiver has the request for the URL of the big file's part `number`
  // asked ahead: the request goes on a thread of its own once that part is hashed, and a
  // loaded machine may not have sent it yet when the part before it is reported.
  bool receiver_has_url_request_for(std::uint64_t number) const {
    return testing::wait_for([&] {
      const std::vector<PartKey> urls = urls_signed();
      return std::count(urls.begin(), urls.end(), PartKey{big_file_id(), number}) > 0;
    });
  }
  std::size_t refusals() const {
    std::size_t n = 0;
    for (const auto& e : events) n += e.get<T::StorageRefused>() ? 1 : 0;
    return n;
  }
};

// Without any failure, the receiver signs each part that is sent once, in the order the parts
// go out: nothing is asked for a part the receiver holds, beyond a file's last part, or beyond
// the new-parts limit.
TEST_F(SignedUrlAheadTest, ReceiverSignsExactlyThePartsSentInTheirOrder) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> max_new_parts;
    std::vector<std::uint64_t> held;  // parts of the big file the receiver already holds
  };
  const Case cases[] = {
      {.name = "whole package"},
      // The four one-part files come first, then the big one.
      {.name = "new-parts limit inside the big file", .max_new_parts = 6},
      {.name = "receiver holds parts of the big file", .held = {2, 4}},
  };
  write_package(kBig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.receiver.edit(kDelivery, [](testing::FakeDelivery& d) {
      d.files.clear();
      d.state = "created";
    });
    services.storage.clear_requests();
    services.receiver.clear_requests();
    std::filesystem::remove_all(state.parent_path());
    on_event = [&](const T& e) {
      if (!e.get<T::InventoryReady>() || c.held.empty()) return;
      services.receiver.edit(kDelivery, [&](testing::FakeDelivery& d) {
        for (auto& f : d.files) {
          if (f.record.path != pkg->asset_paths()[0]) continue;
          for (std::uint64_t n : c.held) {
            f.parts[n] = RemotePart{n, n == 4 ? kBig - 15 * 1024 * 1024 : 5 * 1024 * 1024,
                                    "\"held\""};
          }
        }
      });
    };
    TransferOptions o = options();
    o.max_new_parts = c.max_new_parts;
    Status s = run(o);
    ASSERT_TRUE(s) << s.error().full() << err;
    const std::vector<PartKey> put = parts_put();
    EXPECT_EQ(urls_signed(), put);
    EXPECT_EQ(refusals(), 0u);
    std::size_t expected = total_parts() - c.held.size();
    if (c.max_new_parts) {
      expected = *c.max_new_parts;
      ASSERT_FALSE(put.empty());
      EXPECT_EQ(put.back(), (PartKey{big_file_id(), 2}));
    }
    EXPECT_EQ(put.size(), expected);
    for (std::uint64_t n : c.held) {
      EXPECT_EQ(std::count(put.begin(), put.end(), PartKey{big_file_id(), n}), 0) << n;
    }
  }
}

// Signed URLs live one second here, and every wait of the engine passes on the storage's clock:
// a URL signed before a wait of a second or more is refused when put to. Each case fails one
// PUT of the big file; the run must see no refusal beyond the ones scripted, so every PUT after
// the failure went to a URL signed after it.
TEST_F(SignedUrlAheadTest, UrlSignedBeforeAFailedPutIsNeverPutTo) {
  struct Case {
    const char* name;
    std::uint64_t part;  // of the big file
    testing::Fault fault;
    int times;
    std::size_t refused;  // StorageRefused events expected
  };
  const Case cases[] = {
      {.name = "refusal of a part whose URL was asked for first",
       .part = 1,
       .fault = testing::Fault::with_status(403),
       .times = 1,
       .refused = 1},
      {.name = "network failures of a part whose URL was asked for first",
       .part = 1,
       .fault = testing::Fault::with_status(503),
       .times = 2,
       .refused = 0},
      {.name = "refusal of a part whose URL was asked for ahead",
       .part = 2,
       .fault = testing::Fault::with_status(403),
       .times = 1,
       .refused = 1},
      {.name = "network failures of a part whose URL was asked for ahead",
       .part = 3,
       .fault = testing::Fault::with_status(503),
       .times = 2,
       .refused = 0},
  };
  services.storage.set_url_lifetime(std::chrono::seconds(1));
  write_package(kBig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.receiver.edit(kDelivery, [](testing::FakeDelivery& d) {
      d.files.clear();
      d.state = "created";
    });
    services.storage.clear_requests();
    services.receiver.clear_requests();
    std::filesystem::remove_all(state.parent_path());
    on_event = [&](const T& e) {
      if (!e.get<T::InventoryReady>()) return;
      services.storage.add_fault(
          "PUT", "/parts/" + std::string(kDelivery) + "/" + big_file_id() + "/" +
                     std::to_string(c.part),
          c.fault, c.times);
    };
    Status s = run();
    ASSERT_TRUE(s) << s.error().full() << err;
    EXPECT_EQ(refusals(), c.refused);
    expect_storage_holds_source();
    // Every PUT of a part went to a URL of its own.
    std::map<PartKey, int> unused;
    for (const PartKey& p : urls_signed()) ++unused[p];
    for (const PartKey& p : parts_put()) EXPECT_GE(--unused[p], 0) << p;
  }
}

// Storage takes a part's whole body, then the connection is reset before a byte of answer.
// The HTTP library must not put the part again to the same URL on a new connection (a signed
// URL may be good for one upload only): the part waits like any network failure, then asks
// for a new URL and is put there.
TEST_F(SignedUrlAheadTest, PutLostWithItsConnectionGoesToANewUrlAfterTheWait) {
  write_package(kBig);
  // How long the run had slept, at its last sleep while the second part had its first URL only.
  std::optional<std::chrono::nanoseconds> slept_on_first_url;
  clock->on_sleep([&](std::chrono::nanoseconds total) {
    const std::vector<PartKey> urls = urls_signed();
    if (std::count(urls.begin(), urls.end(), PartKey{big_file_id(), 2}) == 1) {
      slept_on_first_url = total;
    }
  });
  on_event = [&](const T& e) {
    if (!e.get<T::InventoryReady>()) return;
    services.storage.add_fault(
        "PUT", "/parts/" + std::string(kDelivery) + "/" + big_file_id() + "/2",
        testing::Fault::dropped(), 1);
  };
  Status s = run();
  ASSERT_TRUE(s) << s.error().full() << err;
  expect_storage_holds_source();

  const PartKey second{big_file_id(), 2};
  std::vector<std::string> targets;
  for (const auto& r : services.storage.requests()) {
    if (r.method == "PUT" &&
        r.path == "/parts/" + std::string(kDelivery) + "/" + second.file + "/2") {
      targets.push_back(r.target);
    }
  }
  ASSERT_EQ(targets.size(), 2u) << "the lost PUT and one more";
  EXPECT_NE(targets[0], targets[1]) << "the second PUT went to the same signed URL";
  const std::vector<PartKey> urls = urls_signed();
  EXPECT_EQ(std::count(urls.begin(), urls.end(), second), 2);
  // The whole first retry delay was slept before the new URL was asked for.
  EXPECT_EQ(slept_on_first_url, std::optional<std::chrono::nanoseconds>(std::chrono::seconds(1)));
}

// A URL asked for ahead waits while the part before it goes out; when that took long (a slow
// line), the URL is not used: the part asks for a new one, signed just before its PUT.
TEST_F(SignedUrlAheadTest, UrlAskedAheadLongAgoIsAskedForAgain) {
  struct Case {
    std::chrono::seconds second_part_takes;
    int third_part_urls;  // requests for the URL of the big file's third part
  };
  const Case cases[] = {{.second_part_takes = std::chrono::seconds(9), .third_part_urls = 1},
                        {.second_part_takes = std::chrono::seconds(11), .third_part_urls = 2}};
  write_package(kBig);
  const std::string big = pkg->asset_paths()[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_part_takes.count());
    services.receiver.edit(kDelivery, [](testing::FakeDelivery& d) {
      d.files.clear();
      d.state = "created";
    });
    services.storage.clear_requests();
    services.receiver.clear_requests();
    std::filesystem::remove_all(state.parent_path());
    // The first part's report comes while the second part goes out, after the third part's
    // URL was asked for.
    on_event = [&](const T& e) {
      const auto* p = e.get<T::Progress>();
      if (p && p->path == big && p->file_sent_bytes == 5u * 1024 * 1024) {
        // A request still unsent when its URL is dropped for its age is never sent at all.
        ASSERT_TRUE(receiver_has_url_request_for(3));
        clock->advance(c.second_part_takes);
      }
    };
    Status s = run();
    ASSERT_TRUE(s) << s.error().full() << err;
    EXPECT_EQ(refusals(), 0u);
    const std::vector<PartKey> urls = urls_signed();
    EXPECT_EQ(std::count(urls.begin(), urls.end(), PartKey{big_file_id(), 3}),
              c.third_part_urls);
    const std::vector<PartKey> put = parts_put();
    EXPECT_EQ(put.size(), total_parts());
    EXPECT_EQ(urls.size(), put.size() + c.third_part_urls - 1);
  }
}

// A pause while the next part's URL is being asked for ends the run at once: the request is
// abandoned, not waited out, and the rerun sends what is left with URLs signed for it.
TEST_F(SignedUrlAheadTest, PauseAbandonsAUrlRequestInFlight) {
  write_package(kBig);
  const std::string big = pkg->asset_paths()[0];
  // The URL of the big file's third part is asked for while its second part goes out; the
  // receiver holds that request far longer than the test may take.
  services.receiver.add_fault("POST", ".*/parts/3/url",
                              testing::Fault::stalled(std::chrono::seconds(60)));
  on_event = [&](const T& e) {
    const auto* p = e.get<T::Progress>();
    if (p && p->path == big && p->file_sent_bytes == 5u * 1024 * 1024) {
      // The pause comes while the receiver holds the request, not before it was sent.
      ASSERT_TRUE(receiver_has_url_request_for(3));
      pause->store(true);
    }
  };
  Status s = run();
  ASSERT_TRUE(s) << s.error().full() << err;
  EXPECT_EQ(testing::event_name(events.back()), "Paused");
  // The run ended while the receiver still held the request: it was abandoned, not waited out.
  EXPECT_EQ(services.receiver.stalls_run_out(), 0u);

  on_event = nullptr;
  pause->store(false);
  services.receiver.clear_faults();
  s = run();
  ASSERT_TRUE(s) << s.error().full() << err;
  expect_storage_holds_source();
  std::map<PartKey, int> unused;
  for (const PartKey& p : urls_signed()) ++unused[p];
  for (const PartKey& p : parts_put()) EXPECT_GE(--unused[p], 0) << p;
}

}  // namespace
}  // namespace reelhaul
