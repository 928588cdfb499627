// What a compressed answer costs the client that asked for it: counted in bytes allocated by
// the requesting thread (allocation_meter.h), from the request until its result is in hand.
// The cap holds the decompressed body, so a few kilobytes that inflate to gigabytes (a
// "bomb") cost no more than the cap; an answer at the cap costs it at most twice over.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>

#include "allocation_meter.h"
#include "compressed_body.h"
#include "network/http_client.h"

namespace reelhaul {
namespace {

using testing::AllocationMeter;
using testing::BodyEncoding;

constexpr std::size_t kCap = 16u << 20;
// The request itself and the pieces an answer of unknown length is read in.
constexpr std::size_t kOverhead = 4u << 20;

TEST(HttpAnswerMemory, ACompressedAnswerCostsAtMostItsCapWhateverItInflatesTo) {
  std::mutex mutex;
  std::string answer;
  std::string encoding;
  httplib::Server server;
  server.Get("/list", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    res.set_header("Content-Encoding", encoding);
    res.set_content(answer, "application/octet-stream");  // not compressed again by the server
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  struct Case {
    const char* name;
    BodyEncoding encoding;
    std::size_t inflated;
    bool read;
    std::size_t bound;
  };
  const Case cases[] = {
      {"gzip at the cap", BodyEncoding::Gzip, kCap, true, 2 * kCap + kOverhead},
      {"deflate at the cap", BodyEncoding::Deflate, kCap, true, 2 * kCap + kOverhead},
      {"gzip bomb of 1 GiB", BodyEncoding::Gzip, std::size_t{1} << 30, false, kCap + kOverhead},
      {"deflate bomb of 1 GiB", BodyEncoding::Deflate, std::size_t{1} << 30, false,
       kCap + kOverhead},
  };
  HttpClientSettings settings;
  settings.max_response_bytes = kCap;
  settings.accept_compressed = true;
  const HttpClient client(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex);
      answer = testing::compressed_body(c.encoding, "[", c.inflated - 1);
      encoding = std::string(testing::encoding_name(c.encoding));
    }
    Result<HttpResponse> result = std::unexpected(Error::msg("not sent"));
    std::size_t peak = 0;
    bool over_budget = false;
    {
      AllocationMeter meter(4 * kCap);
      try {
        result = client.send({.url = "http://127.0.0.1:" + std::to_string(port) + "/list"});
      } catch (const std::bad_alloc&) {
      }
      peak = meter.peak();
      over_budget = meter.over_budget();
    }
    EXPECT_FALSE(over_budget);
    EXPECT_LE(peak, c.bound) << (peak >> 20) << " MiB";
    if (c.read) {
      ASSERT_TRUE(result) << result.error().full();
      EXPECT_EQ(result->body.size(), c.inflated);
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(is_oversized_answer(result.error())) << result.error().full();
    }
  }
  server.stop();
  thread.join();
}

}  // namespace
}  // namespace reelhaul
