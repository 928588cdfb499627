/*
 * Serves every GET from one cpp-httplib server, which runs on a background thread. The body is
 * streamed through a content provider that sleeps until each offset is due and stops sending at
 * stop_at_. The destructor sets done_ and signals released_, which frees any provider parked on
 * the dead line; only then does it stop the server and join the thread.
 */
#include "paced_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

namespace reelhaul::testing {

PacedServer::PacedServer(std::string body, double bytes_per_second, std::size_t stop_at)
    : body_(std::move(body)),
      rate_(bytes_per_second),
      stop_at_(std::min(stop_at, body_.size())),
      server_(std::make_unique<httplib::Server>()) {
  server_->Get(".*", [this](const httplib::Request&, httplib::Response& res) {
    const auto start = std::chrono::steady_clock::now();
    res.set_content_provider(
        body_.size(), "application/json",
        [this, start](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset >= stop_at_) {
            // The line is dead: the connection stays open, silent, until the server goes.
            std::unique_lock lock(mutex_);
            // Blocks this connection's handler until the destructor sets done_; returning false
            // then ends the response with the body unfinished.
            released_.wait(lock, [this] { return done_; });
            return false;
          }
          // Offset o is due o / rate seconds after the request. At 1,250,000 bytes per second,
          // byte 2,500,000 goes out 2 s in.
          const auto due = start + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::duration<double>(
                                           static_cast<double>(offset) / rate_));
          std::this_thread::sleep_until(due);
          // Writes at most 16 KiB at a time and never passes stop_at_, so the pace is checked
          // again at each chunk.
          const std::size_t n = std::min({length, std::size_t{16} << 10, stop_at_ - offset});
          return sink.write(body_.data() + offset, n);
        });
  });
  // The system picks the port before the thread starts, so url() is usable as soon as the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

PacedServer::~PacedServer() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  released_.notify_all();
  server_->stop();
  thread_.join();
}

std::string PacedServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace reelhaul::testing
