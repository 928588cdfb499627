#include "transfer/part_upload.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_storage.h"
#include "lib/base64.h"
#include "lib/digest.h"
#include "network/url.h"
#include "thread_cpu_clock.h"
#include "wait_for.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;

// A storage stand-in on loopback whose PUT handler the test writes.
class Storage {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&,
                                     const httplib::ContentReader&)>;
  explicit Storage(Handler handler) : handler_(std::move(handler)) {
    server_.Put("/part", [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
      ++requests;
      handler_(req, res, reader);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Storage() {
    server_.stop();
    thread_.join();
  }
  SignedPart signed_part(std::map<std::string, std::string> headers = {}) const {
    return SignedPart{"http://127.0.0.1:" + std::to_string(port_) + "/part?sig=secret",
                      std::move(headers)};
  }
  std::atomic<int> requests{0};

 private:
  Handler handler_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Reads the whole body into `out`; when `pause_every` is set, sleeps 50 ms after each such
// number of bytes, so the upload keeps moving but slowly.
bool read_body(const httplib::ContentReader& reader, std::string& out,
               std::size_t pause_every = 0) {
  std::size_t next = pause_every;
  return reader([&](const char* data, std::size_t size) {
    out.append(data, size);
    if (pause_every > 0 && out.size() >= next) {
      next += pause_every;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  });
}

HttpClient short_total_client() {
  HttpClientSettings s;
  s.connect_timeout = 5s;
  s.total_timeout = 1s;  // a part upload must not be bound by this
  return HttpClient(s);
}

TEST(PutPart, StoresBytesAndReturnsTheEtagAsSent) {
  std::string got;
  std::string md5_header;
  Storage storage([&](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) {
    read_body(reader, got);
    md5_header = req.get_header_value("Content-MD5");
    res.status = 200;
    res.set_header("ETag", "\"abc\"");
  });
  HttpClient http;
  std::string bytes(100000, 'x');
  auto r =
      put_part(http, storage.signed_part({{"Content-MD5", "m=="}, {"CONTENT-LENGTH", "100000"}}),
               bytes, true, make_pause_flag());
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(*r, PartUploadResult{PartUploadResult::Stored{"\"abc\""}});
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(md5_header, "m==");
}

TEST(PutPart, RefusalsAndFailuresOfTheAnswer) {
  struct Case {
    int status;
    bool etag;
    const char* expect;  // "refused", "network" or an error message
  };
  const Case cases[] = {
      {403, false, "refused"},
      {500, false, "refused"},
      {404, false, "refused"},
      {503, false, "network"},
      {429, false, "network"},
      {407, false, "network"},
      {200, false, "Storage response is missing ETag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Storage storage(
        [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
          std::string ignored;
          read_body(reader, ignored);
          res.status = c.status;
          if (c.etag) res.set_header("ETag", "e");
        });
    HttpClient http;
    auto r = put_part(http, storage.signed_part(), "abc", true, make_pause_flag());
    if (std::string(c.expect) == "refused") {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r,
                PartUploadResult{PartUploadResult::Refused{static_cast<std::uint16_t>(c.status)}});
    } else if (std::string(c.expect) == "network") {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is<NetworkError>());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.expect);
    }
    EXPECT_EQ(storage.requests.load(), 1);
  }
}

TEST(PutPart, UrlAndHeaderPolicyIsCheckedBeforeSending) {
  Storage storage([](const httplib::Request&, httplib::Response& res,
                     const httplib::ContentReader&) { res.status = 200; });
  HttpClient http;
  auto pause = make_pause_flag();
  auto third = put_part(http, storage.signed_part({{"content-md5", "x"}, {"x-amz-acl", "public"}}),
                        "abc", true, pause);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message(), "Receiver supplied an unsupported upload header");
  auto plain = put_part(http, storage.signed_part(), "abc", false, pause);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(), "Receiver supplied a non-HTTPS upload URL");
  auto ftp = put_part(http, SignedPart{"ftp://127.0.0.1/x", {}}, "abc", true, pause);
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().message(), "Receiver supplied a non-HTTPS upload URL");
  auto junk = put_part(http, SignedPart{"not a url", {}}, "abc", true, pause);
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().message(), "Invalid upload URL");
  EXPECT_EQ(storage.requests.load(), 0);
}

TEST(PutPart, SlowButMovingUploadIsNotCutByTheTotalTimeOut) {
  std::string got;
  Storage storage(
      [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
        read_body(reader, got, 256 << 10);
        res.status = 200;
        res.set_header("ETag", "e");
      });
  HttpClient http = short_total_client();
  std::string bytes(8 << 20, 'y');
  auto start = std::chrono::steady_clock::now();
  auto r = put_part(http, storage.signed_part(), bytes, true, make_pause_flag(), 2s);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_GT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(got.size(), bytes.size());
}

// The storage takes the first bytes, then stops reading until `release` is set.
struct StallingStorage {
  std::atomic<bool> release{false};
  std::atomic<bool> holding{false};  // the first bytes arrived and reading stopped
  Storage storage{[this](const httplib::Request&, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    bool first = true;
    reader([&](const char*, std::size_t) {
      if (first) {
        first = false;
        holding = true;
        while (!release.load()) std::this_thread::sleep_for(10ms);
      }
      return true;
    });
    res.status = 200;
    res.set_header("ETag", "e");
  }};
  ~StallingStorage() { release = true; }
};

TEST(PutPart, UploadWithNoByteMovingFailsAsNetworkFailure) {
  StallingStorage stalling;
  HttpClient http;
  std::string bytes(64 << 20, 'z');
  auto r = put_part(http, stalling.storage.signed_part(), bytes, true, make_pause_flag(), 1s);
  stalling.release = true;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<NetworkError>()) << r.error().full();
  EXPECT_EQ(r.error().full().find("secret"), std::string::npos);
}

TEST(PutPart, PauseEndsAnUploadInFlight) {
  StallingStorage stalling;
  HttpClient http;
  std::string bytes(64 << 20, 'z');
  auto pause = make_pause_flag();
  // The pause comes once the upload is in flight: its first bytes are at the storage.
  std::atomic<bool> in_flight{false};
  std::thread pauser([&] {
    in_flight = testing::wait_for([&] { return stalling.holding.load(); }, 30s);
    pause->store(true);
  });
  Result<PartUploadResult> r;
  const auto took = testing::unqueued_time_of(
      [&] { r = put_part(http, stalling.storage.signed_part(), bytes, true, pause, 60s); });
  pauser.join();
  stalling.release = true;
  EXPECT_TRUE(in_flight.load()) << "no byte reached the storage";
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<PauseRequested>()) << r.error().full();
  // Ended by the pause, not by the 60 s time-out (the error above says which); the bound only
  // keeps a pause seen late from passing. This thread's waits for a processor are left out, so
  // a busy machine does not stretch it.
  EXPECT_LT(took, 30s);
}

// Storage may check a whole part before it answers: once the body is sent, the wait for the
// answer is bounded by the answer time-out, not by the no-progress one.
TEST(PutPart, AnswerAfterTheWholeBodyHasItsOwnTimeOut) {
  testing::FakeStorage storage;
  storage.start();
  const std::string bytes(1 << 20, 'p');
  const std::string md5 = base64_encode(*reelhaul::md5(bytes));
  auto signed_part = [&] {
    return SignedPart{storage.sign("d", "f", 1, bytes.size(), md5), {{"Content-MD5", md5}}};
  };
  HttpClient http;
  struct Case {
    const char* name;
    std::chrono::milliseconds answer_delay;
    std::chrono::seconds stall;
    std::chrono::seconds answer;
    bool stored;
  };
  const Case cases[] = {
      {.name = "slow answer within the answer time-out",
       .answer_delay = 2500ms,
       .stall = 1s,
       .answer = 30s,
       .stored = true},
      {.name = "answer later than the answer time-out",
       .answer_delay = 4000ms,
       .stall = 60s,
       .answer = 1s,
       .stored = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storage.set_delays(0ms, c.answer_delay);
    auto r = put_part(http, signed_part(), bytes, true, make_pause_flag(), c.stall, c.answer);
    if (c.stored) {
      ASSERT_TRUE(r) << r.error().full();
      EXPECT_TRUE(std::holds_alternative<PartUploadResult::Stored>(r->value));
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is<NetworkError>()) << r.error().full();
      EXPECT_NE(r.error().full().find("no answer"), std::string::npos) << r.error().full();
    }
  }
}

// A signed URL is sent as it came: only the bytes that cannot travel in a URL are
// percent-encoded; dot segments, escapes and the query stay exactly as the signer wrote them.
TEST(PutPart, SignedUrlIsSentAsReceivedWithUnsendableBytesEncoded) {
  httplib::Server server;
  std::vector<std::string> targets;
  std::mutex mutex;
  server.Put(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
    std::string body;
    read_body(reader, body);
    std::lock_guard lock(mutex);
    targets.push_back(req.target);
    res.status = 200;
    res.set_header("ETag", "e");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string path;  // as the receiver signed it
    std::string sent;  // as the storage must see it
  };
  const Case cases[] = {
      {.path = "/p/a b/c?x=1 2", .sent = "/p/a%20b/c?x=1%202"},
      {.path = "/p/caf\xC3\xA9?n=\xE9", .sent = "/p/caf%C3%A9?n=%E9"},
      {.path = "/p/a\x01"
               "b\x7F?q",
       .sent = "/p/a%01b%7F?q"},
      {.path = "/p/./a/../b//c?x=%2f&y=%7E&z=a+b", .sent = "/p/./a/../b//c?x=%2f&y=%7E&z=a+b"},
      {.path = "/p/%41%2F?sig=A%3D%3D", .sent = "/p/%41%2F?sig=A%3D%3D"},
      {.path = "/p/q#frag ment", .sent = "/p/q"},
  };
  {
    // Gone before the server stops: the server's stop waits out a kept-alive connection's
    // idle time-out (5 s).
    HttpClient http;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.sent);
      auto r = put_part(http, SignedPart{base + c.path, {}}, "bytes", true, make_pause_flag());
      EXPECT_TRUE(r) << r.error().full();
      std::lock_guard lock(mutex);
      EXPECT_EQ(targets.empty() ? std::string() : targets.back(), c.sent);
      targets.clear();
    }
  }
  EXPECT_EQ(sendable_url(" \t" + base + "/a b\n "), base + "/a%20b");
  server.stop();
  thread.join();
}

}  // namespace
}  // namespace reelhaul
