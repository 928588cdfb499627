/*
 * Checks request_authorization against a FakeCentral server: a POST to
 * /v1/deliveries/<invitation>/authorization with a bearer token and the body "{}", answered with a
 * Grant. Before each test the fixture registers a grant for "inv-1" and starts the server.
 * request() appends an optional suffix to the server's URL and passes allow_http through. The
 * tests cover these cases: the grant returned unchanged, invitation ids checked locally before
 * anything is sent, refusals and faults mapped to HttpError or NetworkError, answers that are not
 * grants, and one URL policy applied to both the service URL and the grant's receiver_url.
 */
#include "cloud/authorization.h"

#include <gtest/gtest.h>

#include "fake_central.h"
#include "fake_tcp.h"
#include "network/network_failure.h"

namespace reelhaul {
namespace {

using testing::Fault;

class AuthorizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    central.set_grant("inv-1", testing::FakeCentral::sample_grant("https://recv.example/base/"));
    central.start();
  }
  // allow_http defaults to true because the fake server's URL is plain HTTP, as the refusal when
  // it is false shows.
  Result<Grant> request(const std::string& invitation, bool allow_http = true,
                        const std::string& suffix = "") {
    return request_authorization(central.url() + suffix, "access-token", invitation, allow_http);
  }
  testing::FakeCentral central;
};

TEST_F(AuthorizationTest, GrantIsReturnedAsReceived) {
  // Extra trailing slashes on the service URL still give the single-slash target checked below.
  auto g = request("inv-1", true, "///");
  ASSERT_TRUE(g) << g.error().full();
  EXPECT_EQ(*g, testing::FakeCentral::sample_grant("https://recv.example/base/"));
  auto log = central.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/v1/deliveries/inv-1/authorization");
  EXPECT_EQ(log[0].header("Authorization"), "Bearer access-token");
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  EXPECT_EQ(log[0].body, "{}");
}

TEST_F(AuthorizationTest, InvitationIdIsCheckedBeforeAnythingIsSent) {
  // 64 characters is the longest id accepted; 65 is refused in the loop below.
  const std::string max(64, 'a');
  central.set_grant(max, testing::FakeCentral::sample_grant("https://r"));
  EXPECT_TRUE(request(max));
  central.clear_requests();
  // Too long, empty, underscore, dot, non-ASCII bytes and slash: each is refused with the same
  // message.
  for (std::string bad : {std::string(65, 'a'), std::string(), std::string("a_b"),
                          std::string("a.b"), std::string("caf\xC3\xA9"), std::string("a/b")}) {
    auto g = request(bad);
    ASSERT_FALSE(g) << bad;
    EXPECT_EQ(g.error().full(), "Invalid invitation id");
  }
  // Because the log was cleared before the loop, an empty log shows that no refused id reached the
  // server.
  EXPECT_TRUE(central.requests().empty());
}

TEST_F(AuthorizationTest, ErrorKinds) {
  // The refusal body is a JSON string. HttpError keeps it raw, quotes included, while
  // http_error_detail gives the unquoted text.
  central.set_refusal("gone", 403, "\"authorization_unavailable\"");
  auto refused = request("gone");
  ASSERT_FALSE(refused);
  EXPECT_EQ(*refused.error().find<HttpError>(), (HttpError{403, "\"authorization_unavailable\""}));
  EXPECT_EQ(http_error_detail(refused.error()), "authorization_unavailable");

  // A body that is not JSON still gives an HttpError with the status, but with an empty string in
  // place of the body.
  central.set_raw_answer("plain", 403, "forbidden");
  EXPECT_EQ(*request("plain").error().find<HttpError>(), (HttpError{403, ""}));

  central.clear_requests();
  // A 503 is classed as a NetworkError, not an HttpError.
  central.add_fault("POST", ".*", Fault::with_status(503));
  auto busy = request("inv-1");
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().is<NetworkError>());
  EXPECT_EQ(central.count("POST", ".*"), 1u);  // never retried here

  auto wrong_token = request_authorization(central.url(), "other", "inv-1", true);
  EXPECT_EQ(wrong_token.error().find<HttpError>()->status, 401);

  // Nothing listens on closed_port, so the connection fails and is classed as Unreachable.
  auto offline = request_authorization("http://127.0.0.1:" + std::to_string(testing::closed_port()),
                                       "t", "inv-1", true);
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().find<NetworkError>()->issue, NetworkIssue::Unreachable);
}

TEST_F(AuthorizationTest, AnswerThatIsNotAGrantIsInvalid) {
  const std::string company = R"({"id":"c","name":"n","branding":null})";
  // The first body has no expires_at and the second has a fractional one. Both, like the empty
  // body, must be refused as not a grant.
  for (std::string body :
       {R"({"company":)" + company + R"(,"receiver_url":"https://r","authorization":"a"})",
        R"({"company":)" + company +
            R"(,"receiver_url":"https://r","authorization":"a","expires_at":1.5})",
        std::string("")}) {
    central.set_raw_answer("odd", 200, body);
    auto g = request("odd");
    ASSERT_FALSE(g) << body;
    EXPECT_EQ(g.error().message(), "Invalid receiver response");
  }
}

// The service URL is checked before sending: plain HTTP without allow_http, or the "/?" suffix
// adding a query, is refused with nothing sent.
TEST_F(AuthorizationTest, UrlPolicyAppliesToBothUrls) {
  auto plain_http = request("inv-1", false);
  ASSERT_FALSE(plain_http);
  EXPECT_EQ(plain_http.error().full(),
            "HTTPS is required; --allow-http is only for isolated development");
  EXPECT_EQ(request("inv-1", true, "/?").error().full(),
            "Service URL must not include credentials, a query or a fragment");
  EXPECT_TRUE(central.requests().empty());

  // The grant's receiver_url is checked once the answer arrives. An ftp scheme or a query is
  // refused, while http passes when allow_http is set.
  central.set_grant("ftp", testing::FakeCentral::sample_grant("ftp://recv.example"));
  EXPECT_EQ(request("ftp").error().full(),
            "HTTPS is required; --allow-http is only for isolated development");
  central.set_grant("query", testing::FakeCentral::sample_grant("https://recv.example/?"));
  EXPECT_EQ(request("query").error().full(),
            "Service URL must not include credentials, a query or a fragment");
  central.set_grant("http", testing::FakeCentral::sample_grant("http://recv.example"));
  EXPECT_TRUE(request("http", true));
}

}  // namespace
}  // namespace reelhaul
