/*
 * Table tests for the helpers behind service requests: check_service_url's rules on scheme,
 * credentials, query and fragment, the client description, percent-encoding of ids placed in
 * paths, and how decode_response sorts a status and body into a value, an HttpError or a
 * NetworkError. Each row pairs an input with the exact full() message expected, an empty string
 * meaning success.
 */
#include "cloud/service_requests.h"

#include <gtest/gtest.h>

#include "cloud/receiver_client.h"
#include "network/url.h"

namespace reelhaul {
namespace {

const std::string kHttps = "HTTPS is required; --allow-http is only for isolated development";
const std::string kExtras = "Service URL must not include credentials, a query or a fragment";

TEST(CheckServiceUrl, Policy) {
  struct Case {
    std::string url;
    bool allow_http;
    std::string error;  // "" = accepted
  };
  // Surrounding spaces and an uppercase scheme pass; plain http needs allow_http, and other
  // schemes never pass. Even an empty query or fragment is refused, as is a user or password, but
  // a bare @ carries no credentials. The last rows fail to parse; 99999 exceeds the largest port,
  // 65535.
  const Case cases[] = {
      {"https://recv.example/base", false, ""},
      {"HTTPS://recv.example", false, ""},
      {"  https://recv.example:8443/x/  ", false, ""},
      {"https://[::1]:8443", false, ""},
      {"http://127.0.0.1:80", false, kHttps},
      {"http://127.0.0.1:80", true, ""},
      {"HTTP://127.0.0.1", true, ""},
      {"ftp://recv.example", true, kHttps},
      {"mailto:someone@recv.example", true, kHttps},
      {"https://recv.example/?", false, kExtras},
      {"https://recv.example/#", false, kExtras},
      {"https://recv.example/?a=1", false, kExtras},
      {"https://user@recv.example", false, kExtras},
      {"https://:pw@recv.example", false, kExtras},
      {"https://@recv.example", false, ""},
      {"", false, "relative URL without a base"},
      {"recv.example/path", false, "relative URL without a base"},
      {"https://", false, "empty host"},
      {"https://recv.example:99999", false, "invalid port number"},
      {"https://recv.example:8x", false, "invalid port number"},
      {"https://re cv.example", false, "invalid domain character"},
      {"https://[::g]", false, "invalid IPv6 address"},
  };
  for (const auto& c : cases) {
    auto s = check_service_url(c.url, c.allow_http);
    EXPECT_EQ(s ? std::string() : s.error().full(), c.error) << c.url;
  }
}

TEST(DescribeClient, AppendsThePlatform) {
  TransferOptions o;
  o.client = "cli";
  EXPECT_EQ(describe_client(o), "cli linux/x86_64");
}

TEST(PathSegments, IdsCannotLeaveTheirSegment) {
  // Letters, digits and - _ . ~ are kept; every other byte becomes %XX in uppercase hex, each byte
  // of a multibyte sequence separately.
  EXPECT_EQ(encode_path_segment("d-1_A.b~"), "d-1_A.b~");
  EXPECT_EQ(encode_path_segment("a/b?c#d e%"), "a%2Fb%3Fc%23d%20e%25");
  // Single dots are kept, but a segment of exactly .. is encoded, so an id cannot name the parent
  // level.
  EXPECT_EQ(encode_path_segment(".."), "%2E%2E");
  EXPECT_EQ(encode_path_segment("\xC3\xA9"), "%C3%A9");
  // Both ids are encoded, so a slash inside either cannot add a path level.
  EXPECT_EQ(file_path("../x", "f/1"), "/v1/deliveries/..%2Fx/files/f%2F1");
  EXPECT_EQ(delivery_path("d1"), "/v1/deliveries/d1");
}

TEST(DecodeResponse, StatusAndBodyTable) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string error;  // "" = decoded
    bool network = false;
  };
  const std::string parts_body =
      R"({"file":{"id":"f","path":"p","size":1,"part_size":1,"state":"s"},"parts":[]})";
  // A 204 with an empty body is not success: it fails to parse like any empty body. Other statuses
  // append the body's detail written as JSON, so a number stays bare and a string keeps its
  // quotes; no detail or a non-JSON body leaves it empty. 503 and 407 become NetworkErrors,
  // Unreachable and Blocked.
  const Case cases[] = {
      {200, parts_body, ""},
      {204, "", "Invalid receiver response: EOF while parsing a value at line 1 column 0"},
      {200, "{}", "Invalid receiver response: missing field `file` at line 1 column 2"},
      {404, "{}", "Service returned 404: "},
      {404, "not found", "Service returned 404: "},
      {409, R"({"detail":7})", "Service returned 409: 7"},
      {409, R"({"detail":"x"})", "Service returned 409: \"x\""},
      {302, "", "Service returned 302: "},
      {503, R"({"detail":"busy"})", "Network Unreachable: Service returned 503: \"busy\"", true},
      {407, "", "Network Blocked: Proxy authentication required", true},
  };
  for (const auto& c : cases) {
    HttpResponse r{c.status, {}, c.body};
    auto v = decode_response<Parts>(r, &decode_parts);
    EXPECT_EQ(v ? std::string() : v.error().full(), c.error) << c.status << " " << c.body;
    if (!v) {
      EXPECT_EQ(v.error().is<NetworkError>(), c.network);
      // Every failure outside 200 and 204 that is not a network error must be an HttpError.
      EXPECT_EQ(v.error().is<HttpError>(), c.status != 200 && c.status != 204 && !c.network);
    }
  }
  // The any-JSON member: any value, but a value.
  EXPECT_TRUE(decode_any_response({200, {}, "null"}));
  // null passes, while an empty body, a truncated array, a second value after the first or a byte
  // that is not valid UTF-8 is refused.
  EXPECT_EQ(decode_any_response({200, {}, ""}).error().message(), "Invalid receiver response");
  EXPECT_EQ(decode_any_response({200, {}, "[1,"}).error().message(), "Invalid receiver response");
  EXPECT_EQ(decode_any_response({200, {}, "{} {}"}).error().message(),
            "Invalid receiver response");
  EXPECT_EQ(decode_any_response({200, {}, "[\"\xFF\"]"}).error().message(),
            "Invalid receiver response");
  // Its value is never used, so it is checked without being built: a repeated key, which only
  // building would find, passes.
  EXPECT_TRUE(decode_any_response({200, {}, "{\"a\":1,\"a\":2}"}));
}

}  // namespace
}  // namespace reelhaul
