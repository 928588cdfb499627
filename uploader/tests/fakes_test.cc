// The fake services themselves: what later tests rely on them to check and to refuse.
#include <gtest/gtest.h>

#include <chrono>

#include "fake_clock.h"
#include "fake_receiver.h"
#include "lib/base64.h"
#include "lib/digest.h"
#include "network/http_client.h"
#include "thread_cpu_clock.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;
using testing::FakeStorage;
using testing::Fault;

// Base64 of the raw MD5 bytes, the form the Content-MD5 header carries.
std::string b64_md5(std::string_view bytes) {
  auto d = md5(bytes);
  return base64_encode(std::span<const std::uint8_t>(d->data(), d->size()));
}

// Content-MD5 and Content-Length are given by the caller, so a case can send a header that
// disagrees with the body.
Result<HttpResponse> put(const std::string& url, std::string_view body,
                         const std::string& content_md5, const std::string& length) {
  HttpRequest req;
  req.method = "PUT";
  req.url = url;
  req.header("Content-MD5", content_md5).header("Content-Length", length);
  req.borrowed_body = body;
  return HttpClient().send(req);
}

TEST(FakeStorage, ChecksSignatureExpiryLengthAndDigest) {
  auto clock = std::make_shared<testing::FakeClock>();
  FakeStorage storage(FakeStorage::Keep::Memory, clock);
  storage.set_url_lifetime(60s);
  storage.start();
  const std::string bytes = "part bytes";
  const std::string md5 = b64_md5(bytes);
  const std::string url = storage.sign("d1", "f1", 1, bytes.size(), md5);
  const std::string len = std::to_string(bytes.size());

  struct Case {
    std::string name;
    std::string url, body, md5, length;
    int status;
  };
  std::string tampered = url;
  // The edited query keeps its old signature, so it no longer matches and is refused with 403.
  tampered.replace(tampered.find("size=10"), 7, "size=11");
  // Body and digest problems are answered with 400, signature problems with 403. Only the last
  // case is stored.
  const Case cases[] = {
      {"wrong digest header", url, bytes, b64_md5("other"), len, 400},
      {"bytes not matching the digest", url, "part bytez", md5, len, 400},
      {"short body", url, "part", md5, "4", 400},
      {"altered query", tampered, bytes, md5, len, 403},
      {"no signature", url.substr(0, url.find("&signature")), bytes, md5, len, 403},
      {"good", url, bytes, md5, len, 200},
  };
  for (const auto& c : cases) {
    auto r = put(c.url, c.body, c.md5, c.length);
    // Only the transport must succeed here; the status is compared on its own line.
    ASSERT_TRUE(r) << c.name << ": " << r.error().full();
    EXPECT_EQ(r->status, c.status) << c.name;
  }
  auto stored = storage.parts("d1", "f1");
  ASSERT_EQ(stored.size(), 1u);
  // The stored ETag is the part's lowercase hex MD5 in double quotes.
  EXPECT_EQ(stored[0].etag, "\"" + hex_lower(*reelhaul::md5(bytes)) + "\"");
  EXPECT_EQ(storage.file_bytes("d1", "f1"), bytes);

  clock->advance(61s);
  auto expired = put(url, bytes, md5, len);
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->status, 403);
  // The expired PUT is not counted, so the accepted count stays at the one good case.
  EXPECT_EQ(storage.puts_accepted(), 1u);
}

TEST(FakeStorage, FilesModeKeepsPartsOnDiskInOrder) {
  FakeStorage storage(FakeStorage::Keep::Files);
  storage.start();
  const std::string a(3000, 'a'), b = "tail";
  // Part 2 is sent before part 1. file_bytes joins parts by number, not by arrival, giving a then
  // b.
  for (auto [n, chunk] : std::vector<std::pair<int, std::string>>{{2, b}, {1, a}}) {
    auto r = put(storage.sign("d", "f", n, chunk.size(), b64_md5(chunk)), chunk, b64_md5(chunk),
                 std::to_string(chunk.size()));
    ASSERT_TRUE(r && r->status == 200);
  }
  EXPECT_EQ(storage.file_bytes("d", "f"), a + b);
  EXPECT_EQ(storage.file_sha1("d", "f"), hex_lower(*sha1(a + b)));
}

TEST(FakeHttpServer, ExtraRoutesAndScriptedFaults) {
  testing::FakeCentral central;
  // A route added by another module before the start gets the log and the faults.
  central.route("GET", "/v1/me", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"email":"a@b.c","name":"A"})", "application/json");
  });
  // Faults on a route are used one per request in the order they were added: a 503 with
  // Retry-After 120, then a body with a repeated key, then the normal answer. All three requests
  // are counted.
  central.add_fault("GET", "/v1/me", Fault::with_status(503, "", "120"));
  central.add_fault("GET", "/v1/me", Fault::duplicate_key());
  central.start();
  HttpClient http;
  auto busy = http.send({.method = "GET", .url = central.url() + "/v1/me"});
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(*busy->header("Retry-After"), "120");
  auto dup = http.send({.method = "GET", .url = central.url() + "/v1/me"});
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->body, R"({"email":"a@b.c","email":"a@b.c","name":"A"})");
  auto normal = http.send({.method = "GET", .url = central.url() + "/v1/me"});
  EXPECT_EQ(normal->body, R"({"email":"a@b.c","name":"A"})");
  EXPECT_EQ(central.count("GET", "/v1/me"), 3u);
}

TEST(FakeHttpServer, StallEndsWhenTheServerStops) {
  // Without this thread's waits for a processor: a busy machine does not stretch the stop,
  // a stall that outlived it would still take its 60 s.
  const auto took = testing::unqueued_time_of([] {
    testing::FakeCentral central;
    central.add_fault("POST", ".*", Fault::stalled(60s));
    central.start();
    HttpClientSettings settings;
    settings.total_timeout = 200ms;
    auto r = HttpClient(settings).send(
        {.method = "POST", .url = central.url() + "/v1/deliveries/x/authorization"});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<NetworkError>());
  });
  EXPECT_LT(took, 10s);
}

TEST(FakeReceiver, SessionsOpenTheDeliveryOfTheirAuthorization) {
  testing::FakeServices svc;
  BusinessContext ctx;
  ctx.film = "Film";
  // A session request naming auth-1 gets delivery d9, token tok9 and the context back. Any other
  // authorization is answered with 403.
  svc.receiver.accept_authorization("auth-1", "d9", "tok9", ctx);
  svc.start();
  HttpRequest req;
  req.method = "POST";
  req.url = svc.receiver.url() + "/v1/sessions";
  req.json_body(Json{{"authorization", "auth-1"}});
  auto ok = HttpClient().send(req);
  ASSERT_TRUE(ok);
  auto session = decode_session_response(ok->body);
  ASSERT_TRUE(session) << ok->body;
  EXPECT_EQ(*session, (SessionResponse{"d9", "tok9", ctx}));
  req.json_body(Json{{"authorization", "other"}});
  EXPECT_EQ(HttpClient().send(req)->status, 403);
  // Accepting the authorization also created delivery d9 with its upload token.
  EXPECT_EQ(svc.receiver.delivery("d9").upload_token, "tok9");
}

}  // namespace
}  // namespace reelhaul
