// libcurl is opened once per process, by the first request: this program is the process in
// which it never can be. Keep other tests out of this file; one that made a request first would
// load the real library.
#include "network/curl_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "fake_tcp.h"
#include "network/http_client.h"

namespace reelhaul {
namespace {

bool libcurl_is_loaded() {
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST(CurlLibrary, ALibraryThatCannotBeLoadedFailsEveryRequestAsATransportFailure) {
  ASSERT_FALSE(libcurl_is_loaded()) << "something linked into this test program brings libcurl";
  auto client = build_http_client();
  ASSERT_TRUE(client) << client.error().full();
  EXPECT_FALSE(libcurl_is_loaded()) << "building a client loaded libcurl";

  set_curl_library_file_for_testing("libreelhaul-no-such-curl.so.4");
  // A closed port: were the request made, it would fail as "connection refused" instead.
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/part";
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto res = (*client)->send({.method = "PUT", .url = url, .body = "abc"});
    ASSERT_FALSE(res);
    const auto* net = res.error().find<NetworkError>();
    ASSERT_NE(net, nullptr) << res.error().full();
    EXPECT_EQ(net->issue, NetworkIssue::Unreachable) << net->detail;
    EXPECT_TRUE(net->detail.starts_with("HTTP library could not be loaded: ")) << net->detail;
    EXPECT_NE(net->detail.find("libreelhaul-no-such-curl.so.4"), std::string::npos) << net->detail;
  }
  EXPECT_FALSE(libcurl_is_loaded());
}

}  // namespace
}  // namespace reelhaul
