#include "network/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compressed_body.h"
#include "fake_http_server.h"
#include "fake_tcp.h"
#include "fake_tls.h"
#include "paced_server.h"
#include "network/network_failure.h"
#include "scoped_env.h"
#include "thread_cpu_clock.h"
#include "wait_for.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;

// A plain loopback HTTP server run by the test.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<void(httplib::Server&)> routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

HttpClient short_client(std::chrono::milliseconds total) {
  HttpClientSettings s;
  s.connect_timeout = 10s;
  s.total_timeout = total;
  return HttpClient(s);
}

TEST(HttpClient, SendsHeadersBodyAndReadsTheAnswer) {
  httplib::Headers seen;
  std::string seen_body;
  LoopbackServer server([&](httplib::Server& s) {
    s.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
      seen = req.headers;
      seen_body = req.body;
      res.status = 201;
      res.set_header("ETag", "\"abc\"");
      res.set_content("{\"ok\":true}", "application/json");
    });
  });
  HttpClient client;
  // Above libcurl's threshold for Expect: 100-continue.
  std::string big(2 << 20, 'x');
  HttpRequest req;
  req.method = "POST";
  req.url = server.url("/echo");
  req.bearer("tok-123").header("X-Extra", "1");
  req.borrowed_body = big;
  auto res = client.send(req);
  ASSERT_TRUE(res) << res.error().full();
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "{\"ok\":true}");
  ASSERT_NE(res->header("etag"), nullptr);
  EXPECT_EQ(*res->header("etag"), "\"abc\"");
  EXPECT_EQ(seen_body.size(), big.size());
  EXPECT_EQ(seen.find("Authorization")->second, "Bearer tok-123");
  EXPECT_EQ(seen.find("X-Extra")->second, "1");
  EXPECT_EQ(seen.count("Content-Type"), 0u);
  EXPECT_EQ(seen.count("Expect"), 0u);
}

// A borrowed body's last byte waits for the caller's hook: the peer cannot have the whole body
// before the hook returns, and an error from the hook abandons the request with that error.
TEST(HttpClient, BorrowedBodyHoldsItsLastByteUntilTheHookReturns) {
  struct Case {
    const char* name;
    std::size_t size;
    bool hook_fails;
  };
  const Case cases[] = {
      {.name = "several pieces", .size = (3 << 20) + 7, .hook_fails = false},
      {.name = "one piece", .size = 10, .hook_fails = false},
      {.name = "empty", .size = 0, .hook_fails = false},
      {.name = "hook fails", .size = (3 << 20) + 7, .hook_fails = true},
  };
  std::atomic<int> bodies{0};
  std::atomic<std::size_t> last_size{0};
  LoopbackServer server([&](httplib::Server& s) {
    s.Put("/part", [&](const httplib::Request& req, httplib::Response& res) {
      last_size = req.body.size();
      ++bodies;
      res.status = 200;
    });
  });
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bodies = 0;
    const std::string bytes(c.size, 'p');
    int calls = 0;
    int bodies_at_hook = -1;
    HttpRequest req{.method = "PUT", .url = server.url("/part")};
    req.borrowed_body = bytes;
    req.before_body_end = [&]() -> Status {
      ++calls;
      bodies_at_hook = bodies;
      if (c.hook_fails) return fail("stop here");
      return {};
    };
    auto res = client.send(req);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bodies_at_hook, 0);
    if (c.hook_fails) {
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().full(), "stop here");
      EXPECT_EQ(res.error().find<NetworkError>(), nullptr);
      EXPECT_EQ(bodies, 0);
    } else {
      ASSERT_TRUE(res) << res.error().full();
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(bodies, 1);
      EXPECT_EQ(last_size, c.size);
    }
  }
}

TEST(HttpClient, JsonBodyCarriesItsContentTypeAndEmptyPostSendsNothing) {
  std::string type, body;
  bool empty_post = false;
  LoopbackServer server([&](httplib::Server& s) {
    s.Post("/j", [&](const httplib::Request& req, httplib::Response&) {
      type = req.get_header_value("Content-Type");
      body = req.body;
    });
    s.Post("/e",
           [&](const httplib::Request& req, httplib::Response&) { empty_post = req.body.empty(); });
  });
  HttpClient client;
  HttpRequest req;
  req.method = "POST";
  req.url = server.url("/j");
  req.json_body(Json{{"b", 1}, {"a", 2}});
  ASSERT_TRUE(client.send(req));
  EXPECT_EQ(type, "application/json");
  EXPECT_EQ(body, R"({"a":2,"b":1})");
  HttpRequest e;
  e.method = "POST";
  e.url = server.url("/e");
  auto r = client.send(e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(empty_post);
}

TEST(HttpClient, RedirectIsAnAnswerNotFollowed) {
  int target_hits = 0;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/from",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to", 302); });
    s.Get("/to", [&](const httplib::Request&, httplib::Response&) { ++target_hits; });
  });
  auto res = HttpClient().send({.method = "GET", .url = server.url("/from")});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(target_hits, 0);
}

TEST(HttpClient, AnswerLargerThanTheCapIsOurErrorNotTheNetworks) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'a'), "text/plain");
    });
  });
  HttpClientSettings settings;
  settings.max_response_bytes = 1000;
  auto res = HttpClient(settings).send({.method = "GET", .url = server.url("/big")});
  ASSERT_FALSE(res);
  EXPECT_FALSE(res.error().is<NetworkError>());
  EXPECT_EQ(res.error().full(), "HTTP answer is larger than 1000 bytes");
}

TEST(HttpClient, DeclaredLengthOverTheCapIsRefusedBeforeTheBodyIsRead) {
  // The body is held back until the client has answered: a client that waited for the body
  // would come back only once the hold had run out, however long either takes. The hold's
  // limit only keeps such a client from hanging the test.
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  bool ran_out = false;
  auto hold = [&] {
    std::unique_lock lock(mutex);
    ran_out = !cv.wait_for(lock, testing::kWaitLimit, [&] { return released; });
  };
  LoopbackServer server([&](httplib::Server& s) {
    for (std::size_t size : {1000u, 1001u}) {
      s.Get("/declared/" + std::to_string(size),
            [&, size](const httplib::Request&, httplib::Response& res) {
              res.set_content_provider(
                  size, "application/octet-stream",
                  [&, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (size > 1000) hold();
                    std::string bytes(size - offset, 'a');
                    return sink.write(bytes.data(), bytes.size());
                  });
            });
    }
  });
  HttpClientSettings settings;
  settings.max_response_bytes = 1000;
  const HttpClient client(settings);

  auto at_cap = client.send({.method = "GET", .url = server.url("/declared/1000")});
  ASSERT_TRUE(at_cap) << at_cap.error().full();
  EXPECT_EQ(at_cap->body.size(), 1000u);

  auto over = client.send({.method = "GET", .url = server.url("/declared/1001")});
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(ran_out) << "the client waited for the held body";
    released = true;
  }
  cv.notify_all();
  ASSERT_FALSE(over);
  EXPECT_FALSE(over.error().is<NetworkError>());
  EXPECT_EQ(over.error().full(), "HTTP answer is larger than 1000 bytes");
}

TEST(HttpClient, OurOwnFailuresArePlainErrors) {
  for (std::string url : {"ftp://127.0.0.1/x", "http://[::1/", "not a url at all"}) {
    auto res = HttpClient().send({.method = "GET", .url = url});
    ASSERT_FALSE(res) << url;
    EXPECT_FALSE(res.error().is<NetworkError>()) << url << ": " << res.error().full();
  }
}

// Real failures on loopback, each in the class that the retry loop relies on. The URL (with a
// signed query) must never show in the failure.
TEST(HttpClient, TransportFailuresAreClassifiedWithoutTheUrl) {
  testing::FakeTcpServer reset(testing::FakeTcpServer::Behaviour::Reset);
  testing::FakeTcpServer closing(testing::FakeTcpServer::Behaviour::Close);
  testing::FakeTcpServer stall(testing::FakeTcpServer::Behaviour::Stall);
  testing::FakeTlsServer tls;
  struct Case {
    std::string base;
    NetworkIssue issue;
    std::string phrase;
    std::chrono::milliseconds total = 20s;  // only the stalled server needs a short one
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(testing::closed_port()), NetworkIssue::Unreachable,
       "connection refused"},
      {reset.url(), NetworkIssue::Unreachable, "connection reset by peer"},
      {closing.url(), NetworkIssue::Unreachable, "connection closed without an answer"},
      {stall.url(), NetworkIssue::Unreachable, "operation timed out", 500ms},
      {tls.url(), NetworkIssue::Blocked, "tls certificate verification failed"},
  };
  for (const auto& c : cases) {
    Result<HttpResponse> res;
    // The failure came at once, or at the stalled server's time-out, not at a limit many times
    // longer; the time this thread waited for a processor on a busy machine is left out.
    const auto took = testing::unqueued_time_of([&] {
      res = short_client(c.total).send(
          {.method = "PUT", .url = c.base + "/bucket/part?X-Signature=s3cr3t", .body = "abc"});
    });
    ASSERT_FALSE(res) << c.base;
    const auto* net = res.error().find<NetworkError>();
    ASSERT_NE(net, nullptr) << res.error().full();
    EXPECT_EQ(net->issue, c.issue) << net->detail;
    EXPECT_TRUE(net->detail.starts_with(c.phrase)) << net->detail;
    EXPECT_EQ(res.error().full().find("s3cr3t"), std::string::npos);
    EXPECT_EQ(res.error().full().find("127.0.0.1"), std::string::npos);
    EXPECT_LT(took, 15s);
  }
}

using testing::ScopedEnv;

// A proxy that wants credentials answers the tunnel request with 407: no answer of the service
// came, and the failure is the proxy's, so it is waited out as Blocked like a 407 answer.
TEST(HttpClient, ProxyAskingForCredentialsOnTheTunnelIsBlocked) {
  testing::FakeTcpServer proxy(testing::FakeTcpServer::Behaviour::ProxyAuth);
  ScopedEnv https_proxy("https_proxy", proxy.url().c_str());
  ScopedEnv upper("HTTPS_PROXY", nullptr);
  ScopedEnv all("ALL_PROXY", nullptr);
  ScopedEnv all_lower("all_proxy", nullptr);
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  auto res = short_client(10s).send(
      {.method = "GET",
       .url = "https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x?sig=s3cr3t"});
  ASSERT_FALSE(res);
  EXPECT_EQ(proxy.connections(), 1);
  const auto* net = res.error().find<NetworkError>();
  ASSERT_NE(net, nullptr) << res.error().full();
  EXPECT_EQ(*net, (NetworkError{NetworkIssue::Blocked, "Proxy authentication required"}))
      << net->detail;
  EXPECT_EQ(res.error().full().find("s3cr3t"), std::string::npos);
}

TEST(HttpClient, TlsServerIsReachedWhenItsCertificateIsTrustedElsewhere) {
  // The same server answers; only trust is missing. Guards against the Blocked case above
  // passing for a reason other than the certificate.
  testing::FakeTlsServer tls;
  httplib::SSLClient client("127.0.0.1", tls.port());
  client.enable_server_certificate_verification(false);
  auto res = client.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "ok");
}

// A fake service answering every method on /echo with the method and the body it got.
void add_echo_routes(testing::FakeHttpServer& server) {
  for (const char* method : {"GET", "PUT", "POST", "DELETE", "PATCH"}) {
    server.route(method, "/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " " + req.body, "text/plain");
    });
  }
}

// What the echo route answers to `req`.
std::string echoed(const HttpRequest& req) {
  return req.method + " " + req.body.value_or("");
}

HttpRequest echo(const testing::FakeHttpServer& server, std::string method) {
  HttpRequest req{.method = std::move(method), .url = server.url() + "/echo"};
  if (req.method != "GET" && req.method != "HEAD" && req.method != "DELETE") req.body = "abc";
  return req;
}

// One client's requests go over one kept-alive connection, whichever thread makes them, and
// nothing of a request is carried over to the next on the same connection.
TEST(HttpClient, RequestsOfOneClientShareKeptAliveConnectionsAcrossThreads) {
  testing::FakeHttpServer server;
  add_echo_routes(server);
  server.start();
  const HttpClient client;

  HttpRequest first = echo(server, "POST");
  first.bearer("tok-1").header("X-Extra", "1").header("Content-Type", "text/plain");
  auto answered = client.send(first);
  ASSERT_TRUE(answered) << answered.error().full();
  for (const char* method : {"GET", "HEAD", "PUT", "DELETE", "PATCH"}) {
    auto res = client.send(echo(server, method));
    ASSERT_TRUE(res) << method << ": " << res.error().full();
    EXPECT_EQ(res->status, 200) << method;
    EXPECT_EQ(res->body, std::string(method) == "HEAD" ? "" : echoed(echo(server, method)));
  }
  // Jobs on other threads, one after another, take the idle connection the last one left.
  for (int i = 0; i < 3; ++i) {
    std::thread([&] { ASSERT_TRUE(client.send(echo(server, "GET"))); }).join();
  }
  EXPECT_EQ(server.connections(), 1u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 9u);
  for (std::size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].method);
    EXPECT_EQ(requests[i].peer_port, requests[0].peer_port);
    EXPECT_EQ(requests[i].header("Authorization"), "");
    EXPECT_EQ(requests[i].header("X-Extra"), "");
    EXPECT_EQ(requests[i].header("Content-Type"), "");
  }
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");

  // Requests at the same time each need a connection; no more are opened than were needed at
  // once, and they stay for later requests.
  server.set_delays(0ms, 50ms);
  std::vector<std::thread> jobs;
  std::atomic<int> failed{0};
  for (int t = 0; t < 4; ++t) {
    jobs.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        if (!client.send(echo(server, "GET"))) ++failed;
      }
    });
  }
  for (auto& job : jobs) job.join();
  EXPECT_EQ(failed.load(), 0);
  const std::size_t at_once = server.connections();
  EXPECT_LE(at_once, 4u);
  ASSERT_TRUE(client.send(echo(server, "GET")));
  EXPECT_EQ(server.connections(), at_once);
}

// A peer closes idle connections after its keep-alive time-out: the next request of every
// kind goes out on a fresh connection, once.
TEST(HttpClient, ConnectionClosedByThePeerWhileIdleIsReplacedBeforeTheRequest) {
  testing::FakeHttpServer server;
  server.server().set_keep_alive_timeout(1);
  add_echo_routes(server);
  server.start();
  const std::string methods[] = {"GET", "PUT", "POST", "PATCH"};
  std::vector<std::unique_ptr<HttpClient>> clients;
  for (const auto& method : methods) {
    clients.push_back(std::make_unique<HttpClient>());
    ASSERT_TRUE(clients.back()->send(echo(server, method))) << method;
  }
  // Until the server has closed every idle connection: a fixed sleep can end before a loaded
  // machine runs the server's time-out.
  ASSERT_TRUE(testing::wait_for([&] { return server.open_connections() == 0; }));
  for (std::size_t i = 0; i < std::size(methods); ++i) {
    auto res = clients[i]->send(echo(server, methods[i]));
    ASSERT_TRUE(res) << methods[i] << ": " << res.error().full();
    EXPECT_EQ(res->body, echoed(echo(server, methods[i])));
    EXPECT_EQ(server.count(methods[i], "/echo"), 2u) << methods[i];
  }
  EXPECT_EQ(server.connections(), 2 * std::size(methods));
}

// A kept-alive connection that dies after taking a request, before a byte of answer: the
// peer may have acted on it, so only a request whose repetition is harmless is sent again.
TEST(HttpClient, RequestLostWithAKeptAliveConnectionIsResentOnlyWhenHarmless) {
  struct Case {
    std::string method;
    bool resent;
    bool borrowed = false;  // the body read from the caller's buffer, sent again from its start
    bool single = false;    // a request the caller marks as sent at most once
  };
  const Case cases[] = {
      {.method = "GET", .resent = true},
      {.method = "PUT", .resent = true},
      {.method = "PUT", .resent = true, .borrowed = true},
      {.method = "PUT", .resent = false, .borrowed = true, .single = true},
      {.method = "GET", .resent = false, .single = true},
      {.method = "DELETE", .resent = true},
      {.method = "POST", .resent = false},
      {.method = "PATCH", .resent = false},
  };
  const std::string part((2 << 20) + 5, 'b');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + (c.borrowed ? " borrowed" : "") + (c.single ? " single" : ""));
    testing::FakeTcpServer server(testing::FakeTcpServer::Behaviour::DropSecondRequest);
    const HttpClient client = short_client(10s);
    HttpRequest req{.method = c.method, .url = server.url() + "/x?sig=s3cr3t"};
    req.single_attempt = c.single;
    if (c.borrowed) {
      req.borrowed_body = part;
    } else if (c.method != "GET" && c.method != "DELETE") {
      req.body = "abc";
    }
    auto first = client.send(req);
    ASSERT_TRUE(first) << first.error().full();
    auto second = client.send(req);
    if (c.resent) {
      ASSERT_TRUE(second) << second.error().full();
      EXPECT_EQ(second->status, 200);
      EXPECT_EQ(server.requests(), 3);  // the lost one, then the same again
    } else {
      ASSERT_FALSE(second);
      const auto* net = second.error().find<NetworkError>();
      ASSERT_NE(net, nullptr) << second.error().full();
      EXPECT_EQ(net->issue, NetworkIssue::Unreachable);
      EXPECT_TRUE(net->detail.starts_with("connection closed without an answer")) << net->detail;
      EXPECT_EQ(server.requests(), 2);
    }
  }
}

// A late answer on a kept-alive connection is a time-out of a request that reached the peer,
// never a connection that could not be made (callers treat those as requests never sent).
TEST(HttpClient, LateAnswerOnAKeptAliveConnectionIsNotAConnectFailure) {
  testing::FakeHttpServer server;
  add_echo_routes(server);
  server.add_fault("GET", "/echo", testing::Fault::stalled(5s), 1);
  server.start();
  const HttpClient client = short_client(500ms);
  ASSERT_TRUE(client.send(echo(server, "PUT")));
  auto late = client.send(echo(server, "GET"));
  ASSERT_FALSE(late);
  const auto* net = late.error().find<NetworkError>();
  ASSERT_NE(net, nullptr) << late.error().full();
  EXPECT_TRUE(net->detail.starts_with("operation timed out")) << net->detail;
  EXPECT_EQ(server.connections(), 1u);
}

// HTTPS against a certificate of an authority made for the test: trusted only when that
// authority is, and its connection kept like any other.
TEST(HttpClient, TlsIsTrustedOnlyThroughItsAuthorityAndKeptAlive) {
  testing::TestAuthority authority;
  testing::TestAuthority stranger;
  testing::FakeHttpServer server(&authority);
  add_echo_routes(server);
  server.start();
  struct Case {
    const char* name;
    const testing::TestAuthority* trusted;  // null: the system's store
    bool reached;
  };
  const Case cases[] = {
      {.name = "its authority", .trusted = &authority, .reached = true},
      {.name = "another authority", .trusted = &stranger, .reached = false},
      {.name = "the system's store", .trusted = nullptr, .reached = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<testing::TrustedAuthorities> trust;
    if (c.trusted) trust.emplace(*c.trusted);
    const std::size_t before = server.connections();
    const HttpClient client;
    for (int i = 0; i < 3; ++i) {
      auto res = client.send(echo(server, "PUT"));
      if (c.reached) {
        ASSERT_TRUE(res) << res.error().full();
        EXPECT_EQ(res->body, "PUT abc");
      } else {
        ASSERT_FALSE(res);
        const auto* net = res.error().find<NetworkError>();
        ASSERT_NE(net, nullptr) << res.error().full();
        EXPECT_EQ(net->issue, NetworkIssue::Blocked);
        EXPECT_TRUE(net->detail.starts_with("tls certificate verification failed"))
            << net->detail;
      }
    }
    EXPECT_EQ(server.connections() - before, c.reached ? 1u : 0u);
  }
}

TEST(CurlFailureTable, EveryClassHasItsPhrase) {
  struct Case {
    int code;
    long os_errno;
    NetworkIssue issue;
  };
  const Case cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, 0, NetworkIssue::Offline},
      {CURLE_COULDNT_RESOLVE_PROXY, 0, NetworkIssue::Offline},  // mentions a proxy, still Offline
      {CURLE_COULDNT_CONNECT, ENETUNREACH, NetworkIssue::Offline},
      {CURLE_COULDNT_CONNECT, EHOSTUNREACH, NetworkIssue::Offline},
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, NetworkIssue::Unreachable},
      {CURLE_COULDNT_CONNECT, 0, NetworkIssue::Unreachable},
      {CURLE_SSL_CONNECT_ERROR, 0, NetworkIssue::Blocked},
      {CURLE_PEER_FAILED_VERIFICATION, 0, NetworkIssue::Blocked},
      {CURLE_SSL_CACERT_BADFILE, 0, NetworkIssue::Blocked},
      {CURLE_PROXY, 0, NetworkIssue::Blocked},
      {CURLE_OPERATION_TIMEDOUT, 0, NetworkIssue::Unreachable},
      {CURLE_RECV_ERROR, ECONNRESET, NetworkIssue::Unreachable},
      {CURLE_SEND_ERROR, EPIPE, NetworkIssue::Unreachable},
      {CURLE_GOT_NOTHING, 0, NetworkIssue::Unreachable},
      {CURLE_PARTIAL_FILE, 0, NetworkIssue::Unreachable},
      {CURLE_HTTP2, 0, NetworkIssue::Unreachable},
  };
  for (const auto& c : cases) {
    auto failure = describe_curl_failure({c.code, c.os_errno});
    ASSERT_TRUE(failure) << c.code;
    auto error = classify_transport_error(*failure);
    ASSERT_TRUE(error.is<NetworkError>());
    EXPECT_EQ(error.find<NetworkError>()->issue, c.issue)
        << c.code << ": " << error.find<NetworkError>()->detail;
  }
  auto dns = classify_transport_error(*describe_curl_failure({CURLE_COULDNT_RESOLVE_HOST, 0}));
  EXPECT_EQ(dns.message(),
            "Network Offline: dns error: the host name could not be resolved: "
            "Couldn't resolve host name");
  for (int ours : {CURLE_URL_MALFORMAT, CURLE_UNSUPPORTED_PROTOCOL, CURLE_FAILED_INIT,
                   CURLE_OUT_OF_MEMORY, CURLE_WRITE_ERROR, CURLE_BAD_FUNCTION_ARGUMENT}) {
    EXPECT_FALSE(describe_curl_failure({ours, 0})) << ours;
  }
}

HttpClientSettings paced_settings(std::chrono::milliseconds begin, std::chrono::milliseconds window,
                                  std::size_t min_bytes) {
  HttpClientSettings s;
  s.connect_timeout = 10s;
  s.total_timeout = begin;
  s.answer_pace = HttpClientSettings::AnswerPace{.window = window, .min_bytes = min_bytes};
  return s;
}

// 1.5 MB at 10 Mbit/s takes 1.2 s, four times the total time-out below: a client with an
// answer pace reads it whole, one with only the total time-out cuts it (a long list on a slow
// line, in small). A line that stops, or slows below the pace, fails as a time-out once the
// pace's window has passed; an answer that never begins fails at the total time-out.
TEST(HttpClient, AnAnswerThatKeepsComingIsNotCutByTheTotalTimeOut) {
  std::string body(1'500'000, 'x');
  for (std::size_t i = 0; i < body.size(); i += 997) body[i] = static_cast<char>('a' + i % 26);
  constexpr double kTenMegabits = 10e6 / 8;
  testing::PacedServer steady(body, kTenMegabits);
  testing::PacedServer dying(body, kTenMegabits, body.size() / 3);
  testing::PacedServer trickling(body, 20e3);
  testing::FakeTcpServer silent(testing::FakeTcpServer::Behaviour::Stall);
  struct Case {
    const char* name;
    std::string url;
    HttpClientSettings settings;
    bool arrives;
    std::string phrase = {};
  };
  HttpClientSettings total_only;
  total_only.connect_timeout = 10s;
  total_only.total_timeout = 300ms;
  // The window is wide enough that a busy machine's pauses never pass for a dead line.
  const Case cases[] = {
      {.name = "steady, paced",
       .url = steady.url("/slow"),
       .settings = paced_settings(300ms, 2s, 1),
       .arrives = true},
      {.name = "steady, total time-out only",
       .url = steady.url("/slow"),
       .settings = total_only,
       .arrives = false,
       .phrase = "operation timed out"},
      {.name = "line dies a third of the way",
       .url = dying.url("/slow"),
       .settings = paced_settings(300ms, 2s, 1),
       .arrives = false,
       .phrase = "operation timed out: fewer than 1 bytes"},
      {.name = "20 kB/s against a pace of 64 KiB in 2 s",
       .url = trickling.url("/slow"),
       .settings = paced_settings(300ms, 2s, 64u << 10),
       .arrives = false,
       .phrase = "operation timed out: fewer than 65536 bytes"},
      {.name = "no answer at all",
       .url = silent.url() + "/slow",
       .settings = paced_settings(300ms, 2s, 1),
       .arrives = false,
       .phrase = "operation timed out: no answer 300 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<HttpResponse> res;
    const auto started = std::chrono::steady_clock::now();
    // Without the time this thread waited for a processor: a busy machine stretches the wall
    // time of a failing case, not the client's own time-outs.
    const auto took =
        testing::unqueued_time_of([&] { res = HttpClient(c.settings).send({.url = c.url}); });
    if (c.arrives) {
      ASSERT_TRUE(res) << res.error().full();
      EXPECT_EQ(res->status, 200);
      EXPECT_TRUE(res->body == body);
      EXPECT_GT(std::chrono::steady_clock::now() - started, 1s);
      continue;
    }
    ASSERT_FALSE(res);
    const auto* net = res.error().find<NetworkError>();
    ASSERT_NE(net, nullptr) << res.error().full();
    EXPECT_EQ(net->issue, NetworkIssue::Unreachable);
    EXPECT_TRUE(net->detail.starts_with(c.phrase)) << net->detail;
    // Within a few windows of the pace, not at the end of a line that never ends.
    EXPECT_LT(took, 30s);
  }
}

// A client that asks for compressed answers gets the decompressed body (of gzip, and of an
// encoding it did not ask for but knows), held to the cap in decompressed bytes: up to the cap
// it is read, one byte more is refused, however small the compressed bytes were. A client that
// does not ask (the engine's) sends no Accept-Encoding.
TEST(HttpClient, CompressedAnswersAreReadDecompressedUpToTheCap) {
  using testing::BodyEncoding;
  constexpr std::size_t kCap = 4u << 20;
  const std::string prefix = R"({"deliveries":[]})";
  std::mutex mutex;
  std::string accepted;
  std::string answer;
  std::string encoding;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/list", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      accepted = req.get_header_value("Accept-Encoding");
      if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
      // A type the server does not compress by itself.
      res.set_content(answer, "application/octet-stream");
    });
  });
  struct Case {
    const char* name;
    BodyEncoding encoding;
    std::size_t size;  // decompressed
    bool read;
  };
  const Case cases[] = {
      {"gzip at the cap", BodyEncoding::Gzip, kCap, true},
      {"gzip one byte over", BodyEncoding::Gzip, kCap + 1, false},
      {"deflate at the cap", BodyEncoding::Deflate, kCap, true},
      {"deflate one byte over", BodyEncoding::Deflate, kCap + 1, false},
      {"gzip bomb of 256 MiB", BodyEncoding::Gzip, std::size_t{256} << 20, false},
  };
  HttpClientSettings settings;
  settings.max_response_bytes = kCap;
  settings.accept_compressed = true;
  const HttpClient client(settings);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex);
      answer = testing::compressed_body(c.encoding, prefix, c.size - prefix.size());
      encoding = std::string(testing::encoding_name(c.encoding));
    }
    auto res = client.send({.url = server.url("/list")});
    EXPECT_EQ(accepted, "gzip");
    if (c.read) {
      ASSERT_TRUE(res) << res.error().full();
      EXPECT_EQ(res->body.size(), c.size);
      EXPECT_TRUE(res->body.starts_with(prefix));
      EXPECT_EQ(res->body.find_first_not_of(' ', prefix.size()), std::string::npos);
    } else {
      ASSERT_FALSE(res);
      EXPECT_TRUE(is_oversized_answer(res.error())) << res.error().full();
    }
  }

  {
    std::lock_guard lock(mutex);
    answer = prefix;
    encoding.clear();
  }
  auto plain = HttpClient().send({.url = server.url("/list")});
  ASSERT_TRUE(plain) << plain.error().full();
  EXPECT_EQ(plain->body, prefix);
  EXPECT_EQ(accepted, "");
}

}  // namespace
}  // namespace reelhaul
