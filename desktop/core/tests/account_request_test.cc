// Request execution: the URL rules, reply decoding, and the mapping of every service error
// code and HTTP status onto one ApiError kind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "account/account_client.h"
#include "account/delivery_records.h"
#include "account/error_body.h"
#include "account/reply_body.h"
#include "compressed_body.h"
#include "fake_account_api.h"
#include "fake_tcp.h"
#include "memory_credential_store.h"
#include "network/error_body.h"
#include "paced_server.h"
#include "realistic_records.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::FakeAccountApi;
using testing::MemoryCredentialStore;
using Kind = ApiError::Kind;

TEST(ParseErrorBody, OneTableOfCodesAndStatuses) {
  struct Case {
    int status;
    const char* body;
    ApiError expected;
  };
  const auto of = ApiError::of;
  const Case cases[] = {
      // Named codes win over any status.
      {400, R"({"detail":"account_disabled"})", of(Kind::AccountDisabled)},
      {401, R"({"detail":"account_disabled"})", of(Kind::AccountDisabled)},
      {410, R"({"detail":"no_access"})", of(Kind::NoAccess)},
      {404, R"({"detail":"delivery_unavailable"})", of(Kind::DeliveryUnavailable)},
      {403, R"({"detail":"authorization_unavailable"})", of(Kind::AuthorizationUnavailable)},
      {409, R"({"detail":"too_many_in_progress"})", of(Kind::TooManyInProgress)},
      {503, R"({"detail":"node_unavailable"})", of(Kind::NodeUnavailable)},
      {409, R"({"detail":"agent_unavailable"})", of(Kind::NodeUnavailable)},
      {409, R"({"detail":"last_admin"})", of(Kind::LastAdmin)},
      {403, R"({"detail":"not_admin"})", of(Kind::NotAdmin)},
      {409, R"({"detail":"personal_organization"})", of(Kind::PersonalOrganization)},
      {409, R"({"detail":"already_member"})", of(Kind::AlreadyMember)},
      {410, R"({"detail":"invitation_expired"})", of(Kind::InvitationExpired)},
      // Expired codes and too many requests, in that order.
      {410, "null", of(Kind::CodeExpired)},
      {400, R"({"detail":"code_expired"})", of(Kind::CodeExpired)},
      {429, R"({"detail":"code_expired"})", of(Kind::CodeExpired)},
      {410, R"({"detail":"too_many_requests"})", of(Kind::CodeExpired)},
      {400, R"({"detail":"too_many_requests"})", of(Kind::TooManyRequests)},
      {429, "null", of(Kind::TooManyRequests)},
      // Statuses.
      {401, "null", of(Kind::SessionExpired)},
      {401, R"({"detail":"token_expired"})", of(Kind::SessionExpired)},
      {422, R"({"detail":"something_else"})", of(Kind::InvalidEmail)},
      {502, "null", ApiError::network(NetworkIssue::Unreachable)},
      {503, "null", ApiError::network(NetworkIssue::Unreachable)},
      {504, R"({"detail":"x"})", ApiError::network(NetworkIssue::Unreachable)},
      {500, "null", ApiError::http("", 500)},
      {404, R"({"detail":"unknown_thing"})", ApiError::http("unknown_thing", 404)},
      {403, R"({"detail":7})", ApiError::http("", 403)},
      {400, R"(["detail"])", ApiError::http("", 400)},
      // The code inside a "detail" object.
      {400, R"({"detail":{"code":"last_admin"}})", of(Kind::LastAdmin)},
      {400, R"({"detail":{"detail":7,"code":"last_admin"}})", ApiError::http("", 400)},
      {400, R"({"detail":{"detail":"not_admin","code":"last_admin"}})", of(Kind::NotAdmin)},
      // Attempts left of a wrong code.
      {400, R"({"detail":"invalid_code","attempts_left":2})", ApiError::invalid_code(2)},
      {400, R"({"detail":{"detail":"invalid_code","attempts_left":3}})", ApiError::invalid_code(3)},
      {400, R"({"detail":"invalid_code","attempts_left":"2"})", ApiError::invalid_code(0)},
      {400, R"({"detail":"invalid_code","attempts_left":-1})", ApiError::invalid_code(0)},
      {400, R"({"detail":"invalid_code","attempts_left":1.0})", ApiError::invalid_code(0)},
      {400, R"({"detail":{"detail":"invalid_code","attempts_left":3},"attempts_left":null})",
       ApiError::invalid_code(0)},
      {400, R"({"detail":"invalid_code","attempts_left":4294967297})", ApiError::invalid_code(1)},
      {400, R"({"detail":"invalid_code"})", ApiError::invalid_code(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    const auto status = static_cast<std::uint16_t>(c.status);
    const ApiError got = parse_error_body(status, Json::parse(c.body));
    EXPECT_EQ(got, c.expected) << api_error_kind_name(got.kind);
    // A reply's text, scanned without building it, says the same.
    const ApiError scanned = parse_error_reply(status, c.body);
    EXPECT_EQ(scanned, c.expected) << api_error_kind_name(scanned.kind);
  }
}

// What only a reply's text can hold: repeated keys (the last one counts, as for records),
// numbers beyond 64 bits, trailing bytes, and bulk around the entries that count.
TEST(ParseErrorReply, ScansTheTextForItsEntriesOnly) {
  struct Case {
    int status;
    std::string body;
    ApiError expected;
  };
  const auto of = ApiError::of;
  const std::string bulk = "[" + std::string(10000, '[') + std::string(10000, ']') + "]";
  const Case cases[] = {
      {.status = 404,
       .body = R"({"detail":"no_access","detail":"gone"})",
       .expected = ApiError::http("gone", 404)},
      {.status = 404,
       .body = R"({"detail":{"code":"last_admin"},"detail":7})",
       .expected = ApiError::http("", 404)},
      {.status = 400,
       .body = R"({"detail":"x","detail":{"detail":"not_admin"}})",
       .expected = of(Kind::NotAdmin)},
      {.status = 400,
       .body = R"({"detail":{"detail":"invalid_code","attempts_left":3,"attempts_left":"x"}})",
       .expected = ApiError::invalid_code(0)},
      {.status = 400,
       .body = R"({"attempts_left":1,"detail":"invalid_code","attempts_left":5})",
       .expected = ApiError::invalid_code(5)},
      {.status = 400,
       .body = R"({"detail":"invalid_code","attempts_left":18446744073709551616})",
       .expected = ApiError::invalid_code(0)},
      {.status = 400,
       .body = R"({"detail":"invalid_code","attempts_left":18446744073709551615})",
       .expected = ApiError::invalid_code(4294967295u)},
      {.status = 400,
       .body = R"({"detail":"invalid_code","attempts_left":-0})",
       .expected = ApiError::invalid_code(0)},
      {.status = 409,
       .body = R"({"x":)" + bulk + R"(,"detail":"last_admin","y":{"z":"w"}})",
       .expected = of(Kind::LastAdmin)},
      {.status = 409,
       .body = R"({"detail":{"x":)" + bulk + R"(,"code":"already_member"}})",
       .expected = of(Kind::AlreadyMember)},
      // Not one JSON document: no code, so the status alone decides.
      {.status = 404, .body = R"({"detail":"no_access"} x)", .expected = ApiError::http("", 404)},
      {.status = 404, .body = R"({"detail":"no_access",)", .expected = ApiError::http("", 404)},
      {.status = 404,
       .body = "{\"detail\":\"no_access\xFF\"}",
       .expected = ApiError::http("", 404)},
      {.status = 401, .body = "<html>", .expected = of(Kind::SessionExpired)},
      {.status = 401, .body = "", .expected = of(Kind::SessionExpired)},
      {.status = 400, .body = R"(["detail","no_access"])", .expected = ApiError::http("", 400)},
      // A code longer than any real one is kept cut, and so is no code.
      {.status = 403,
       .body = R"({"detail":"no_access)" + std::string(1 << 20, 'x') + "\"}",
       .expected = ApiError::http("no_access" + std::string(kDetailMaxBytes - 9, 'x') +
                                      std::string(kEllipsis),
                                  403)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 80));
    const ApiError got = parse_error_reply(static_cast<std::uint16_t>(c.status), c.body);
    EXPECT_EQ(got, c.expected) << api_error_kind_name(got.kind);
  }
}

// Wherever the whole value can be built, the scan of the text says what the value says:
// repeated keys whose earlier value is nested, counts at the edge of 32 bits, and texts that
// only look like the entries the scan looks for.
TEST(ParseErrorReply, SaysWhatTheBuiltValueSays) {
  const std::string bodies[] = {
      R"({"detail":{"":[[{"y":"z"}]]},"detail":{"code":"last_admin"},"attempts_left":1844674408})",
      R"({"detail":{"code":"last_admin"},"detail":{"":[[{"y":"z"}]]}})",
      R"({"detail":[{"detail":"no_access"}],"detail":{"detail":"not_admin","code":"no_access"}})",
      R"({"detail":"invalid_code","attempts_5555555555555555left":3})",
      R"({"detail":"invalid_code","attempts_left":4294967296})",
      R"({"detail":"invalid_code","attempts_left":18446744073709551616})",
      R"({"detail":"invalid_code","attempts_left":-1,"attempts_left":2.5})",
      R"({"detail":{"detail":"invalid_code","attempts_left":7},"attempts_left":null})",
      R"({"detail":{"detail":null,"code":"no_access"}})",
      R"({"detail":{"code":"no_access","detail":3}})",
  };
  for (const std::string& text : bodies) {
    SCOPED_TRACE(text);
    const auto body = parse_reply_body(text);
    ASSERT_TRUE(body.has_value());
    for (const std::uint16_t status : {400, 401, 404}) {
      EXPECT_EQ(parse_error_reply(status, text), parse_error_body(status, *body)) << status;
    }
  }
}

TEST(TransportError, KeepsTheNetworkIssue) {
  EXPECT_EQ(transport_error(Error(NetworkError{NetworkIssue::Blocked, "tls handshake failed"})),
            ApiError::network(NetworkIssue::Blocked));
  EXPECT_EQ(transport_error(Error::msg("malformed URL")),
            ApiError::network(NetworkIssue::Unreachable));
}

class RequestTest : public ::testing::Test {
 protected:
  std::shared_ptr<AccountClient> client(const std::string& url, bool allow_http = true,
                                        AccountClientOptions options = {}) {
    return load_account(url, allow_http, "Reelhaul 1.0.5 \xC2\xB7 Linux", store_, dir_.path(),
                        std::move(options));
  }
  testing::FakeCentral central_;
  FakeAccountApi api_{central_};
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  testing::TempDir dir_;
};

TEST_F(RequestTest, TrailingSlashesAreRemovedAndSchemesChecked) {
  auto c = client(api_.url() + "//");
  EXPECT_EQ(c->base_url(), api_.url());
  api_.script("GET", "/v1/ping", 200, R"({"ok":true})");
  auto outcome = c->send_request("GET", "/v1/ping", std::nullopt, std::nullopt);
  ASSERT_TRUE(outcome.result);
  EXPECT_TRUE(outcome.reached);
  EXPECT_EQ(*outcome.result, R"({"ok":true})");
  ASSERT_EQ(api_.requests().size(), 1u);
  EXPECT_EQ(api_.requests()[0].path, "/v1/ping");

  // Plain http is refused unless allowed, and the scheme is compared in lower case.
  for (const std::string& url :
       std::vector<std::string>{api_.url(), "HTTPS://example.invalid", "ftp://x"}) {
    auto refused = client(url, /*allow_http=*/false)
                       ->send_request("GET", "/v1/me", std::nullopt, std::nullopt);
    ASSERT_FALSE(refused.result) << url;
    EXPECT_EQ(refused.result.error(), ApiError::http("https_required", 0));
    EXPECT_FALSE(refused.reached);
  }
  EXPECT_EQ(api_.requests().size(), 1u);
}

TEST_F(RequestTest, HeadersAndBodies) {
  auto c = client(api_.url());
  api_.script("POST", "/v1/x", 204, "");
  auto outcome =
      c->send_request("POST", "/v1/x", std::string("tok"), Json{{"b", 1}, {"a", "\xC3\xA9"}});
  ASSERT_TRUE(outcome.result);
  EXPECT_EQ(*outcome.result, "");
  const auto r = api_.requests().back();
  EXPECT_EQ(r.authorization, "Bearer tok");
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_EQ(r.body, "{\"a\":\"\xC3\xA9\",\"b\":1}");

  api_.script("DELETE", "/v1/y", 200, "");
  ASSERT_TRUE(c->send_request("DELETE", "/v1/y", std::nullopt, std::nullopt).result);
  EXPECT_EQ(api_.requests().back().authorization, "");
  EXPECT_EQ(api_.requests().back().body, "");
}

// A 2xx reply's text is handed over unchanged, for the operation's records to read; any
// other answer maps to its error.
TEST_F(RequestTest, RepliesAreHandedOverAsTextAndErrorsMapped) {
  auto c = client(api_.url());
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    int status;
    std::string body;
    ApiResult<std::string> expected;
  };
  const Case cases[] = {
      {200, "not json", std::string("not json")},
      {200, "  \n ", std::string("  \n ")},
      {201, "[]", std::string("[]")},
      {200, deep, deep},
      {500, "<html>oops</html>", std::unexpected(ApiError::http("", 500))},
      {404, R"({"detail":"gone"})", std::unexpected(ApiError::http("gone", 404))},
      {503, "", std::unexpected(ApiError::network(NetworkIssue::Unreachable))},
      {302, "", std::unexpected(ApiError::http("", 302))},
  };
  for (const auto& c_ : cases) {
    SCOPED_TRACE(std::to_string(c_.status) + " " + c_.body.substr(0, 40));
    api_.script("GET", "/v1/r", c_.status, c_.body);
    auto outcome = c->send_request("GET", "/v1/r", std::nullopt, std::nullopt);
    EXPECT_EQ(outcome.result, c_.expected);
    EXPECT_TRUE(outcome.reached);
  }
}

TEST_F(RequestTest, TransportFailuresAndWhetherTheServiceWasReached) {
  auto refused = client("http://127.0.0.1:" + std::to_string(testing::closed_port()))
                     ->send_request("GET", "/v1/me", std::nullopt, std::nullopt);
  EXPECT_EQ(refused.result, std::unexpected(ApiError::network(NetworkIssue::Unreachable)));
  EXPECT_FALSE(refused.reached);

  testing::FakeTcpServer stall(testing::FakeTcpServer::Behaviour::Stall);
  AccountClientOptions options;
  options.http = HttpClientSettings{};
  options.http->total_timeout = std::chrono::milliseconds(300);
  auto timed_out =
      client(stall.url(), true, options)->send_request("GET", "/v1/me", std::nullopt, std::nullopt);
  ASSERT_FALSE(timed_out.result);
  EXPECT_EQ(timed_out.result.error().kind, Kind::Network);
  EXPECT_TRUE(timed_out.reached);

  // A certificate nobody trusts fails the handshake: the service was never reached.
  testing::FakeTlsServer tls;
  auto untrusted = client(tls.url())->send_request("GET", "/v1/me", std::nullopt, std::nullopt);
  EXPECT_EQ(untrusted.result, std::unexpected(ApiError::network(NetworkIssue::Blocked)));
  EXPECT_FALSE(untrusted.reached);

  testing::FakeTcpServer reset(testing::FakeTcpServer::Behaviour::Reset);
  auto broken = client(reset.url())->send_request("GET", "/v1/me", std::nullopt, std::nullopt);
  EXPECT_EQ(broken.result.error().kind, Kind::Network);
  EXPECT_TRUE(broken.reached);
}

// Requests of the account client's jobs, each on a thread of its own, reuse the connection the
// previous one left open.
TEST_F(RequestTest, RequestsFromJobThreadsReuseOneConnection) {
  auto c = client(api_.url());
  constexpr int kJobs = 4;
  for (int i = 0; i < kJobs; ++i) api_.script("GET", "/v1/ping", 200, R"({"ok":true})");
  for (int i = 0; i < kJobs; ++i) {
    std::thread([&] {
      auto outcome = c->send_request("GET", "/v1/ping", std::nullopt, std::nullopt);
      EXPECT_TRUE(outcome.result);
    }).join();
  }
  EXPECT_EQ(api_.requests().size(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(central_.connections(), 1u);
}

// An answer over the size cap was still an answer: unusable, not a network failure.
TEST_F(RequestTest, AnswerOverTheSizeCapIsAnInvalidResponse) {
  AccountClientOptions options;
  options.http = HttpClientSettings{};
  options.http->max_response_bytes = 4096;
  auto c = client(api_.url(), true, options);
  struct Case {
    int status;
    std::size_t bytes;
    ApiResult<std::string> expected;
  };
  const std::string filler = R"({"detail":"x","pad":")";
  const Case cases[] = {
      {.status = 200,
       .bytes = 4096,
       .expected = R"({"detail":"x","pad":")" + std::string(4096 - 23, 'a') + "\"}"},
      {.status = 200,
       .bytes = 4097,
       .expected = std::unexpected(ApiError::http("invalid_response", 200))},
      {.status = 200,
       .bytes = 1 << 20,
       .expected = std::unexpected(ApiError::http("invalid_response", 200))},
      {.status = 503,
       .bytes = 1 << 20,
       .expected = std::unexpected(ApiError::http("invalid_response", 200))},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.status) + " " + std::to_string(k.bytes));
    api_.script("GET", "/v1/big", k.status,
                filler + std::string(k.bytes - filler.size() - 2, 'a') + "\"}");
    auto outcome = c->send_request("GET", "/v1/big", std::nullopt, std::nullopt);
    EXPECT_EQ(outcome.result, k.expected);
    EXPECT_TRUE(outcome.reached);
  }
  EXPECT_EQ(transport_error(Error::msg("HTTP answer is larger than 4096 bytes")),
            ApiError::http("invalid_response", 200));
}

// A large account's list on a slow line, in small: 1,000 realistic deliveries (1.4 MB, a
// hundredth of a large distributor's 100,000) at 10 Mbit/s take over a second, four times the
// total time-out the client is given here, as 150 MB take two minutes against 60 s. The list
// arrives whole and reads; a line that dies under it fails as a network failure once the
// pace's window has passed, the service reached.
TEST_F(RequestTest, ALongListOnASlowLineArrivesWholeAndADeadLineFails) {
  const std::string list =
      R"({"deliveries":)" + testing::json_array_text(1000, &testing::realistic_delivery) + "}";
  ASSERT_GT(list.size(), 1'250'000u);
  constexpr double kTenMegabits = 10e6 / 8;
  testing::PacedServer steady(list, kTenMegabits);
  testing::PacedServer dying(list, kTenMegabits, list.size() / 2);
  AccountClientOptions options;
  options.http = HttpClientSettings{};
  options.http->total_timeout = std::chrono::milliseconds(300);
  // Wide enough that a busy machine's pauses never pass for a dead line.
  options.http->answer_pace =
      HttpClientSettings::AnswerPace{.window = std::chrono::seconds(2), .min_bytes = 1};

  const auto started = std::chrono::steady_clock::now();
  auto arrived = client(steady.url(), true, options)
                     ->send_request("GET", "/v1/deliveries", std::nullopt, std::nullopt,
                                    ReplySize::List);
  ASSERT_TRUE(arrived.result) << describe(arrived.result.error());
  EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  auto read = read_reply(read_delivery_list, *arrived.result);
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(read->deliveries.size(), 1000u);

  auto cut = client(dying.url(), true, options)
                 ->send_request("GET", "/v1/deliveries", std::nullopt, std::nullopt,
                                ReplySize::List);
  EXPECT_EQ(cut.result, std::unexpected(ApiError::network(NetworkIssue::Unreachable)));
  EXPECT_TRUE(cut.reached);
}

// Replies are asked for compressed; each kind's cap holds the decompressed reply: up to it a
// compressed reply is read, one byte more is refused as a list over the limits (the lists and
// the roster) or an unusable reply, however few compressed bytes it came in.
TEST_F(RequestTest, CompressedRepliesAreReadUpToTheirKindsCapDecompressed) {
  std::mutex mutex;
  std::string reply;
  std::string accepted;
  httplib::Server server;
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    accepted = req.get_header_value("Accept-Encoding");
    res.set_header("Content-Encoding", "gzip");
    res.set_content(reply, "application/octet-stream");  // not compressed again by the server
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  auto c = client("http://127.0.0.1:" + std::to_string(port));
  const ApiError too_large = ApiError::http(std::string(kListTooLarge), 200);
  struct Case {
    const char* name;
    ReplySize size;
    ApiError over;
  };
  const Case cases[] = {
      {"sign-in", ReplySize::SignIn, ApiError::invalid_response()},
      {"record", ReplySize::Record, ApiError::invalid_response()},
      {"roster", ReplySize::Roster, too_large},
      {"list", ReplySize::List, too_large},
  };
  const std::string prefix = R"({"deliveries":[]})";
  for (const Case& k : cases) {
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(k.name) + (extra == 0 ? " at the cap" : " one byte over"));
      const std::size_t size = reply_cap(k.size) + extra;
      {
        std::lock_guard lock(mutex);
        reply = testing::compressed_body(testing::BodyEncoding::Gzip, prefix, size - prefix.size());
      }
      auto outcome = c->send_request("GET", "/v1/r", std::nullopt, std::nullopt, k.size);
      EXPECT_EQ(accepted, "gzip");
      EXPECT_TRUE(outcome.reached);
      if (extra == 0) {
        ASSERT_TRUE(outcome.result) << describe(outcome.result.error());
        EXPECT_EQ(outcome.result->size(), size);
      } else {
        EXPECT_EQ(outcome.result, std::unexpected(k.over));
      }
    }
  }
  server.stop();
  thread.join();
}

// A listener whose accept queue is full drops every further connection attempt unanswered,
// so a client's connect time-out expires before any connection exists.
class SilentListener {
 public:
  SilentListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);  // takes the one place in the queue
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&addr), len) != 0) port_ = 0;
  }
  ~SilentListener() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(RequestTest, ConnectTimeOutNeverReachedTheService) {
  SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  AccountClientOptions options;
  options.http = HttpClientSettings{};
  options.http->connect_timeout = std::chrono::milliseconds(300);
  auto outcome = client("http://127.0.0.1:" + std::to_string(silent.port()), true, options)
                     ->send_request("GET", "/v1/me", std::nullopt, std::nullopt);
  EXPECT_EQ(outcome.result, std::unexpected(ApiError::network(NetworkIssue::Unreachable)));
  EXPECT_FALSE(outcome.reached);
}

}  // namespace
}  // namespace reelhaul
