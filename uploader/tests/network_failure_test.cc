/*
 * Tests how transport failures and HTTP statuses become the uploader's error kinds.
 * `classify_transport_error` joins a failure's message and causes into one detail and picks a
 * `NetworkIssue` from the phrases it finds. Name-resolution phrases come first, then certificate,
 * TLS, handshake and proxy phrases. Anything else, including an empty failure, is Unreachable.
 * `status_error` turns a few statuses into `NetworkError` and leaves the rest as `HttpError`.
 * `http_error_detail` and `reply_detail` pull the server's detail text back out of an error or a
 * reply body.
 */
#include "network/network_failure.h"

#include <gtest/gtest.h>

namespace reelhaul {
namespace {

// Each case pairs a top message and its causes with the expected issue. Where two phrases appear,
// the case shows which class wins. A phrase found in a cause counts as much as one in the top
// message.
TEST(ClassifyTransportError, PhrasesInOrderOfPrecedence) {
  struct Case {
    TransportFailure failure;
    NetworkIssue issue;
  };
  const Case cases[] = {
      {{"error sending request", {"dns error", "failed to lookup address information"}},
       NetworkIssue::Offline},
      // Name resolution wins over a proxy mention.
      {{"Proxy connect failed", {"Temporary failure in name resolution"}}, NetworkIssue::Offline},
      {{"connect: Network is unreachable", {}}, NetworkIssue::Offline},
      {{"No route to host", {}}, NetworkIssue::Offline},
      {{"nodename nor servname provided", {}}, NetworkIssue::Offline},
      {{"no such host", {}}, NetworkIssue::Offline},
      {{"invalid peer certificate: UnknownIssuer", {}}, NetworkIssue::Blocked},
      {{"TLS handshake eof", {}}, NetworkIssue::Blocked},
      {{"error", {"HandShake failure"}}, NetworkIssue::Blocked},
      {{"unsuccessful tunnel", {"PROXY said no"}}, NetworkIssue::Blocked},
      // A phrase matches inside a longer word.
      {{"subtlsx", {}}, NetworkIssue::Blocked},
      {{"operation timed out", {}}, NetworkIssue::Unreachable},
      {{"connection refused", {}}, NetworkIssue::Unreachable},
      {{"", {}}, NetworkIssue::Unreachable},
  };
  // Every case must give a `NetworkError`. On a mismatch the detail is printed, so the joined text
  // that was classified shows up.
  for (const auto& c : cases) {
    Error e = classify_transport_error(c.failure);
    const auto* net = e.find<NetworkError>();
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->issue, c.issue) << net->detail;
  }
  // The detail is the message and its causes joined by ": ", so "A" with causes "B" and "C" gives
  // "A: B: C". `message()` puts the issue's label in front.
  Error e = classify_transport_error({"A", {"B", "C"}});
  EXPECT_EQ(e.find<NetworkError>()->detail, "A: B: C");
  EXPECT_EQ(e.message(), "Network Unreachable: A: B: C");
}

// 407 becomes Blocked with a fixed detail, and its body is dropped. 429, 502, 503 and 504 become
// Unreachable, with the status and the body as received in the detail. Every other status tried,
// 500 and 501 included, stays an `HttpError` that carries the status and body unchanged.
TEST(StatusError, NetworkStatusesAndHttpErrors) {
  Error proxy = status_error(407, "\"ignored\"");
  ASSERT_TRUE(proxy.is<NetworkError>());
  EXPECT_EQ(proxy.find<NetworkError>()->issue, NetworkIssue::Blocked);
  EXPECT_EQ(proxy.find<NetworkError>()->detail, "Proxy authentication required");
  for (std::uint16_t s : {429, 502, 503, 504}) {
    Error e = status_error(s, "\"busy\"");
    ASSERT_TRUE(e.is<NetworkError>()) << s;
    EXPECT_EQ(e.find<NetworkError>()->issue, NetworkIssue::Unreachable);
    EXPECT_EQ(e.find<NetworkError>()->detail,
              "Service returned " + std::to_string(s) + ": \"busy\"");
  }
  for (std::uint16_t s : {302, 400, 401, 403, 404, 409, 500, 501}) {
    Error e = status_error(s, "7");
    ASSERT_TRUE(e.is<HttpError>()) << s;
    EXPECT_EQ(*e.find<HttpError>(), (HttpError{s, "7"}));
  }
}

// The `HttpError` is still found under an added context. Quotes are stripped from both ends
// repeatedly, so `""x""` gives "x". An empty body gives an empty string. Any other error kind
// gives nullopt, even when its detail is quoted.
TEST(HttpErrorDetail, StripsQuotesBehindContext) {
  Error e = Error(HttpError{403, "\"authorization_unavailable\""}).context("grant");
  EXPECT_EQ(http_error_detail(e), "authorization_unavailable");
  EXPECT_EQ(http_error_detail(Error(HttpError{409, "\"\"x\"\""})), "x");
  EXPECT_EQ(http_error_detail(Error(HttpError{409, ""})), "");
  EXPECT_EQ(http_error_detail(Error(NetworkError{NetworkIssue::Offline, "\"x\""})), std::nullopt);
  EXPECT_EQ(http_error_detail(Error::msg("plain")), std::nullopt);
}

// The detail member is written back as compact JSON with sorted keys, so `{"z":1,"a":[1, 2]}`
// gives `{"a":[1,2],"z":1}`, and a JSON null stays "null". A missing member, an empty or non-JSON
// body, a non-object and a repeated key all give "".
TEST(ReplyDetail, DetailMemberAsCompactJson) {
  struct Case {
    std::string body;
    std::string detail;
  };
  const Case cases[] = {
      {R"({"detail":"x"})", "\"x\""},
      {R"({"detail":7})", "7"},
      {R"({"detail":{"z":1,"a":[1, 2]}})", R"({"a":[1,2],"z":1})"},
      {R"({"detail":null})", "null"},
      {"{}", ""},
      {"", ""},
      {"not json", ""},
      {R"(["detail"])", ""},
      {R"({"detail":"x","detail":"y"})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_detail(c.body), c.detail) << c.body;
}

}  // namespace
}  // namespace reelhaul
