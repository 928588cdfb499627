// A loopback HTTP server whose answer body comes at a set pace: a slow line (10 Mbit/s, say),
// or one that dies part of the way through a long answer and holds the connection open without
// another byte until the server is destroyed. Every GET is answered with the same body, with
// its Content-Length.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace reelhaul::testing {

class PacedServer {
 public:
  // `bytes_per_second` of the body from the request on; after `stop_at` bytes, nothing more.
  PacedServer(std::string body, double bytes_per_second, std::size_t stop_at = std::string::npos);
  ~PacedServer();
  PacedServer(const PacedServer&) = delete;
  PacedServer& operator=(const PacedServer&) = delete;

  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "/") const;

 private:
  std::string body_;
  double rate_;
  std::size_t stop_at_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool done_ = false;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace reelhaul::testing
