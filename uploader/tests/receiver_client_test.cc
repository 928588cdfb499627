/*
 * Runs the receiver client against in-process fakes of the receiver service and object storage. A
 * fake clock drives the retry waits, so they cost no real time. The fixture registers one delivery
 * with its token, starts the fakes and builds one shared HTTP client. Each client() call makes a
 * fresh ReceiverClient that shares the clock, the pause flag and an event vector. The tests walk a
 * full delivery from manifest through signed part uploads, completion and verification. They then
 * check how refusals, unreadable bodies, network failures, a stall and a pause end or retry a
 * request, and that printed text and errors never carry the token or a signed query.
 */
#include "cloud/receiver_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "fake_clock.h"
#include "fake_receiver.h"
#include "lib/base64.h"
#include "lib/digest.h"
#include "network/network_failure.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using testing::Fault;

// The token the fake delivery accepts; the last test searches printed text and error messages for
// this exact string, so it must not occur in anything logged for another reason.
const std::string kToken = "SECRET-TOKEN-7f3a";

// Gives the Content-MD5 value a signed part is bound to: the chunk's MD5 digest, base64-encoded
// from its raw bytes.
std::string content_md5(std::string_view bytes) {
  auto d = md5(bytes);
  return base64_encode(std::span<const std::uint8_t>(d->data(), d->size()));
}

class ReceiverClientTest : public ::testing::Test {
 protected:
  // The delivery is added before the fakes start. Every test uses the 5s connect and 20s total
  // timeouts except the stall test, which builds its own client.
  void SetUp() override {
    svc.receiver.add_delivery("d1", kToken);
    svc.start();
    HttpClientSettings settings;
    settings.connect_timeout = 5s;
    settings.total_timeout = 20s;
    http = *build_http_client(settings);
  }

  ReceiverClient client() {
    // The base URL gets two extra trailing slashes, and requests still reach the fake's paths, so
    // the client must tolerate them. The lambda appends to the fixture's events, so a client must
    // not outlive the fixture.
    return ReceiverClient(svc.receiver.url() + "//", kToken, default_retry_policy(clock), http,
                          pause, [this](TransferEvent e) { events.push_back(std::move(e)); });
  }

  // What put_part does with a signed part, for the round trip.
  Result<HttpResponse> put(const SignedPart& part, std::string_view bytes) {
    // Sends exactly the URL and headers the receiver signed, with the given bytes as body,
    // straight to storage without the receiver client's token or retries.
    HttpRequest req;
    req.method = "PUT";
    req.url = part.url;
    for (const auto& [k, v] : part.headers) req.header(k, v);
    req.borrowed_body = bytes;
    return http->send(req);
  }

  Json manifest(const std::vector<ManifestFile>& files) {
    return manifest_body("test 1.0 linux/x86_64", files, true);
  }

  testing::FakeServices svc;
  HttpClientPtr http;
  // Shared with every retry policy built in client(), so slept() totals all fake waits in a test.
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  // One flag shared by every client the fixture makes; once set, later clients see it too.
  PauseFlag pause = make_pause_flag();
  std::vector<TransferEvent> events;
  // Receiver path of the delivery "d1" registered in SetUp.
  const std::string d = delivery_path("d1");
};

TEST_F(ReceiverClientTest, DeliveryRoundTripAgainstTheFakes) {
  auto c = client();
  auto start = c.get_delivery(d);
  ASSERT_TRUE(start) << start.error().full();
  EXPECT_EQ(start->state, "created");

  // 6 MiB + 3 bytes with a 5 MiB part size gives part 1 of 5242880 bytes and part 2 of 1048579
  // bytes.
  const std::string bytes(6 * 1024 * 1024 + 3, 'x');
  auto declared = c.post_delivery(d + "/manifest", manifest({{"ASSETMAP.xml", bytes.size()}}));
  ASSERT_TRUE(declared) << declared.error().full();
  ASSERT_EQ(declared->files.size(), 1u);
  const RemoteFile file = declared->files[0];
  EXPECT_EQ(file.part_size, 5u * 1024 * 1024);
  const std::string fpath = file_path("d1", file.id);

  auto parts = c.get_parts(fpath + "/parts");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->file.id, file.id);
  EXPECT_TRUE(parts->parts.empty());

  const std::string part1 = bytes.substr(0, file.part_size);
  const std::string part2 = bytes.substr(file.part_size);
  const std::vector<std::pair<int, std::string_view>> chunks{{1, part1}, {2, part2}};
  // Each part asks the receiver for a URL signed over its own MD5, then stores the chunk directly;
  // a 200 with an ETag means storage accepted it.
  for (auto [n, chunk] : chunks) {
    auto signed_part =
        c.request_part_url(fpath + "/parts/" + std::to_string(n) + "/url", content_md5(chunk));
    ASSERT_TRUE(signed_part) << signed_part.error().full();
    auto stored = put(*signed_part, chunk);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200);
    ASSERT_NE(stored->header("etag"), nullptr);
  }
  parts = c.get_parts(fpath + "/parts");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->parts.size(), 2u);
  // parts[1] is part 2, so its size is 6291459 - 5242880 = 1048579.
  EXPECT_EQ(parts->parts[1].size, bytes.size() - file.part_size);

  ASSERT_TRUE(c.post_json(fpath + "/complete", Json::object()));
  auto done = c.post_delivery(d + "/complete", Json::object());
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, "verifying");
  // After completion the fake answers "verifying" on the next read and "received" with a level-2
  // passed report on the one after, so these two reads must stay in this order.
  EXPECT_EQ(c.get_delivery(d)->state, "verifying");
  auto received = c.get_delivery(d);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->state, "received");
  EXPECT_EQ(received->verification, (VerificationReport{2, "passed"}));
  EXPECT_EQ(svc.storage.file_bytes("d1", file.id), bytes);
  // The receiver's Content-Length replaces the client library's own: sent once, no Expect.
  for (const auto& r : svc.storage.requests()) {
    EXPECT_EQ(r.headers.count("Content-Length"), 1u);
    EXPECT_EQ(r.headers.count("Expect"), 0u);
  }

  // Every receiver request carried the bearer token; bodies were JSON.
  for (const auto& r : svc.receiver.requests()) {
    EXPECT_EQ(r.header("Authorization"), "Bearer " + kToken) << r.path;
    if (r.method == "POST") {
      EXPECT_EQ(r.header("Content-Type"), "application/json") << r.path;
    }
  }
  EXPECT_EQ(svc.receiver.delivery("d1").manifests.at(0),
            manifest({{"ASSETMAP.xml", bytes.size()}}));
  // No network failure occurred, so no wait or restore event was emitted.
  EXPECT_TRUE(events.empty());
}

TEST_F(ReceiverClientTest, RefusalsEndTheRequestWithTheirKind) {
  ReceiverClient wrong_token(svc.receiver.url(), "other", default_retry_policy(clock), http, pause,
                             nullptr);
  auto r = wrong_token.get_delivery(d);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<HttpError>());
  // The refusal body is the JSON string "invalid_token"; HttpError keeps it quoted, and
  // http_error_detail gives it unquoted.
  EXPECT_EQ(*r.error().find<HttpError>(), (HttpError{401, "\"invalid_token\""}));
  EXPECT_EQ(http_error_detail(r.error()), "invalid_token");

  // A limit of 10 bytes makes the declared 11-byte file too large for the delivery.
  svc.receiver.edit("d1", [](testing::FakeDelivery& fd) { fd.max_bytes = 10; });
  auto big = client().post_delivery(d + "/manifest", manifest({{"a", 11}}));
  ASSERT_FALSE(big);
  EXPECT_EQ(http_error_detail(big.error()), "dcp_too_large_for_kind");

  EXPECT_EQ(client().get_delivery(delivery_path("nope")).error().find<HttpError>()->status, 404);
  // Nothing was waited: none of these is a network failure.
  EXPECT_EQ(clock->slept(), 0ns);
}

// Each fault makes the GET answer undecodable. The error's message stays generic while its full
// chain carries the parser's cause. Exactly one request is counted, so nothing is retried.
// clear_requests resets the count for each case.
TEST_F(ReceiverClientTest, UnreadableAnswersAreInvalidAndNotRetried) {
  struct Case {
    Fault fault;
    std::string cause;
  };
  const Case cases[] = {
      {Fault::malformed_body(), "EOF while parsing a string"},
      {Fault::over_nested_body(), "invalid type: sequence, expected struct Delivery"},
      {Fault::duplicate_key(), "duplicate field `distributor`"},
      {Fault::body_text(200, ""), "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    svc.receiver.clear_requests();
    svc.receiver.add_fault("GET", "/v1/deliveries/d1", c.fault);
    auto r = client().get_delivery(d);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Invalid receiver response");
    EXPECT_NE(r.error().full().find(c.cause), std::string::npos) << r.error().full();
    EXPECT_EQ(svc.receiver.count("GET", "/v1/deliveries/d1"), 1u);
  }
  // The any-JSON member refuses an over-nested answer by its depth.
  svc.receiver.add_fault("POST", ".*/complete", Fault::over_nested_body());
  auto r = client().post_json(d + "/complete", Json::object());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().full().find("recursion limit exceeded"), std::string::npos);
}

TEST_F(ReceiverClientTest, NetworkFailuresAreWaitedOutForEachIssue) {
  struct Case {
    Fault fault;
    NetworkIssue issue;
  };
  const Case cases[] = {
      {Fault::with_status(503, R"({"detail":"busy"})", "7"), NetworkIssue::Unreachable},
      {Fault::with_status(429), NetworkIssue::Unreachable},
      {Fault::with_status(502), NetworkIssue::Unreachable},
      {Fault::with_status(504), NetworkIssue::Unreachable},
      {Fault::with_status(407), NetworkIssue::Blocked},
      {Fault::reset(), NetworkIssue::Unreachable},
  };
  for (const auto& c : cases) {
    events.clear();
    svc.receiver.clear_requests();
    // Each fault is served for three requests, so the fourth succeeds, giving four requests, one
    // waiting event and one restored event per case. A 407 is reported as Blocked; the other
    // statuses and a reset are reported as Unreachable.
    svc.receiver.add_fault("GET", "/v1/deliveries/d1", c.fault, 3);
    ::testing::internal::CaptureStderr();
    auto r = client().get_delivery(d);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(svc.receiver.count("GET", "/v1/deliveries/d1"), 4u);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], TransferEvent(TransferEvent::NetworkWaiting{5, 3, c.issue}));
    EXPECT_EQ(events[1], TransferEvent(TransferEvent::NetworkRestored{8}));
    // The stderr lines carry the same numbers as the two events.
    EXPECT_EQ(err, "Network " + std::string(network_issue_name(c.issue)) +
                       "; retrying in 5s (waiting for 3s)\nNetwork restored after 8s\n");
  }
}

TEST_F(ReceiverClientTest, StalledServiceTimesOutAndIsRetried) {
  // With a 300ms total timeout, the 5s stall ends the first attempt. The timeout is waited out
  // like a network failure, and the retry after a 1s fake sleep succeeds.
  HttpClientSettings settings;
  settings.total_timeout = 300ms;
  http = *build_http_client(settings);
  svc.receiver.add_fault("GET", "/v1/deliveries/d1", Fault::stalled(5s));
  auto r = client().get_delivery(d);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(clock->slept(), 1s);
}

TEST_F(ReceiverClientTest, PauseDuringAWaitEndsTheRequest) {
  // A count of -1 keeps the 503 fault in place, so only the pause can end the request.
  svc.receiver.add_fault("GET", "/v1/deliveries/d1", Fault::with_status(503), -1);
  // Sets the pause once the fake clock has slept 30s in total. The wait must notice it within
  // 200ms of fake time.
  clock->on_sleep([this](std::chrono::nanoseconds total) {
    if (total >= 30s) pause->store(true);
  });
  auto r = client().get_delivery(d);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<PauseRequested>());
  EXPECT_LE(clock->slept(), 30s + 200ms);
  auto requests = svc.receiver.count("GET", "/v1/deliveries/d1");
  // A paused client sends nothing more.
  EXPECT_TRUE(client().get_delivery(d).error().is<PauseRequested>());
  EXPECT_EQ(svc.receiver.count("GET", "/v1/deliveries/d1"), requests);
}

// Signs a part first, so a signed query string exists. Then it resets four receiver GETs and one
// storage PUT to force retry and failure messages. Those messages, and the failed PUT's error,
// must not contain the token, "signature" or the fakes' loopback host. printed must be non-empty,
// so something was logged and checked.
TEST_F(ReceiverClientTest, NoPrintedLineOrErrorCarriesTheTokenOrASignedQuery) {
  auto c = client();
  auto declared = c.post_delivery(d + "/manifest", manifest({{"a", 4}}));
  ASSERT_TRUE(declared);
  const std::string fpath = file_path("d1", declared->files[0].id);
  auto signed_part = c.request_part_url(fpath + "/parts/1/url", content_md5("abcd"));
  ASSERT_TRUE(signed_part);
  ASSERT_NE(signed_part->url.find("signature="), std::string::npos);

  svc.receiver.add_fault("GET", ".*", Fault::reset(), 4);
  svc.storage.add_fault("PUT", ".*", Fault::reset());
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  auto r = c.get_delivery(d);
  auto stored = put(*signed_part, "abcd");
  std::string printed =
      ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r);
  ASSERT_FALSE(stored);
  std::string texts = printed + stored.error().full();
  EXPECT_EQ(texts.find(kToken), std::string::npos) << texts;
  EXPECT_EQ(texts.find("signature"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("127.0.0.1"), std::string::npos) << texts;
  EXPECT_FALSE(printed.empty());
}

}  // namespace
}  // namespace reelhaul
