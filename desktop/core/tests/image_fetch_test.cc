// Downloading one artwork image from a loopback server: which addresses are refused before
// any request, what answers give no image, and the 4 MiB limit on both the declared and the
// actual body.
#include "workspace/image_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "fake_http_server.h"
#include "lib/base64.h"
#include "support/test_images.h"
#include "wait_for.h"

namespace reelhaul {
namespace {

using namespace std::chrono_literals;

class ImageFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    png_ = testing::make_png({.width = 20, .height = 30});
    jpeg_ = testing::make_jpeg({.width = 40, .height = 30});
    ASSERT_FALSE(png_.empty());
    ASSERT_FALSE(jpeg_.empty());
    exact_ = testing::pad_png(png_, 4'194'304);
    over_ = testing::pad_png(png_, 4'194'305);
    serve("/png", png_);
    serve("/jpeg", jpeg_);
    serve("/gif", testing::gif_file());
    serve("/svg", testing::svg_file());
    serve("/webp", testing::webp_file());
    serve("/exact", exact_);
    serve("/over", over_);
    serve("/truncated.jpeg", jpeg_.substr(0, jpeg_.size() / 2));
    server_.route("GET", "/moved", [](const httplib::Request&, httplib::Response& res) {
      res.status = 301;
      res.set_header("Location", "/png");
    });
    server_.route("GET", "/missing", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(png_, "image/png");
    });
    server_.route("GET", "/over-undeclared",
                  [this](const httplib::Request&, httplib::Response& res) {
                    res.set_chunked_content_provider(
                        "image/png", [this](std::size_t offset, httplib::DataSink& sink) {
                          if (offset >= over_.size()) {
                            sink.done();
                            return true;
                          }
                          std::size_t n = std::min<std::size_t>(65536, over_.size() - offset);
                          return sink.write(over_.data() + offset, n);
                        });
                  });
    // Declares one byte too many and holds its body back until the test lets it go.
    server_.route("GET", "/over-held", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(over_.size(), "image/png",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 {
                                   std::unique_lock lock(mutex_);
                                   held_ = true;
                                   // Let go by the test; only a client that waits for the
                                   // body sees the hold run out.
                                   held_out_ = !cv_.wait_for(lock, testing::kWaitLimit,
                                                             [&] { return released_; });
                                 }
                                 return sink.write(over_.data() + offset, over_.size() - offset);
                               });
    });
    server_.start();
  }

  void TearDown() override { release(); }

  void serve(const std::string& path, std::string body) {
    // The content type always claims PNG: the bytes decide.
    server_.route("GET", path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "image/png");
    });
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }

  std::string url(const std::string& path) const { return server_.url() + path; }

  testing::FakeHttpServer server_;
  std::string png_, jpeg_, exact_, over_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  bool released_ = false;
  bool held_out_ = false;
};

TEST_F(ImageFetch, AnswersGiveTheirImageOrNone) {
  struct Case {
    std::string path;
    std::optional<std::string> media_type;
  };
  const Case cases[] = {
      {"/png", "image/png"},
      {"/jpeg", "image/jpeg"},
      {"/exact", "image/png"},
      {"/gif", std::nullopt},
      {"/svg", std::nullopt},
      {"/webp", std::nullopt},
      {"/moved", std::nullopt},
      {"/missing", std::nullopt},
      {"/over", std::nullopt},
      {"/over-undeclared", std::nullopt},
      {"/truncated.jpeg", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto image = fetch_image(url(c.path), true);
    ASSERT_EQ(image.has_value(), c.media_type.has_value());
    if (image) EXPECT_TRUE(image->starts_with("data:" + *c.media_type + ";base64,"));
  }
  EXPECT_EQ(*fetch_image(url("/png"), true), "data:image/png;base64," + base64_encode(png_));
  // The redirect was an answer, not followed.
  EXPECT_EQ(server_.count("GET", "/png"), 2u);
}

TEST_F(ImageFetch, RequestCarriesNoCredentialsCookiesOrExtraHeaders) {
  ASSERT_TRUE(fetch_image(url("/png"), true));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  for (const auto& [name, value] : requests[0].headers) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(name == "Host" || name == "Accept" || name == "REMOTE_ADDR" ||
                name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT");
  }
}

TEST_F(ImageFetch, DeclaredLengthOverTheLimitIsRefusedWithoutReadingTheBody) {
  EXPECT_FALSE(fetch_image(url("/over-held"), true));
  // The held body was never waited for: a fetch that waited for it would have come back only
  // once its hold ran out, as nothing lets it go before this line.
  std::lock_guard lock(mutex_);
  EXPECT_FALSE(held_out_);
}

TEST_F(ImageFetch, AddressesRefusedBeforeAnyRequest) {
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  struct Case {
    std::string address;
    bool allow_http;
  };
  const Case cases[] = {
      {"http://" + host + "/png", false},
      {"ftp://" + host + "/png", true},
      {"file:///etc/passwd", true},
      {"data:image/png;base64," + base64_encode(png_), true},
      {"http://user:secret@" + host + "/png", true},
      {"http://user@" + host + "/png", true},
      {"http://:secret@" + host + "/png", true},
      {"http:///png", true},
      {"/png", true},
      {"not an address", true},
      {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_FALSE(fetch_image(c.address, c.allow_http));
  }
  EXPECT_EQ(server_.requests().size(), 0u);
  // The same address is fetched once http is allowed; https is always allowed, and a plain
  // server does not answer it.
  EXPECT_TRUE(fetch_image("http://" + host + "/png", true));
  EXPECT_TRUE(fetch_image("HTTP://" + host + "/png", true));
  EXPECT_FALSE(fetch_image("https://" + host + "/png", false));
}

}  // namespace
}  // namespace reelhaul
