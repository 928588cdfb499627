// libcurl is opened once per process, by the first request: in this program the file opened is
// a library without libcurl's functions. Keep other tests out of this file.
#include <gtest/gtest.h>

#include <string>

#include "fake_tcp.h"
#include "network/curl_library.h"
#include "network/http_client.h"

namespace reelhaul {
namespace {

TEST(CurlLibrary, ALibraryWithoutCurlsFunctionsFailsEveryRequestAsATransportFailure) {
  // Opens, but has no curl_global_init (the first function looked for).
  set_curl_library_file_for_testing("libc.so.6");
  auto client = build_http_client();
  ASSERT_TRUE(client) << client.error().full();
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/part";
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto res = (*client)->send({.method = "GET", .url = url});
    ASSERT_FALSE(res);
    const auto* net = res.error().find<NetworkError>();
    ASSERT_NE(net, nullptr) << res.error().full();
    EXPECT_EQ(net->issue, NetworkIssue::Unreachable) << net->detail;
    EXPECT_EQ(net->detail, "HTTP library could not be loaded: libc.so.6 has no curl_global_init");
  }
}

}  // namespace
}  // namespace reelhaul
