// The HTTP layer reading an answer, as a compressed-answer client (the account client's kind)
// reads it: the input is the whole answer a peer writes on loopback (status line, headers,
// body, in any encoding libcurl undoes), then the connection closes. Whatever the bytes
// declare, a body handed back is never longer than the cap, in decompressed bytes, and the
// request ends (an answer that never ends is cut by the close).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz_check.h"
#include "network/http_client.h"

namespace {

constexpr std::size_t kCap = 64u << 10;

// A loopback peer that answers each connection's first request with the current input and
// closes it. One request at a time: the input is set before the request is sent.
class Peer {
 public:
  Peer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    FUZZ_CHECK(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) == 0);
    FUZZ_CHECK(::listen(listener_, 16) == 0);
    FUZZ_CHECK(::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
    port_ = ntohs(addr.sin_port);
    std::thread([this] { serve(); }).detach();  // lives as long as the process
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/list"; }

  void set_answer(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    answer_.assign(bytes.data(), bytes.size());
  }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      // The request's head, then the answer whatever the request was.
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < (64u << 10)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      std::size_t sent = 0;
      while (sent < answer.size()) {
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      // Whatever the client still sends is drained, so that the close is not a reset that
      // could overtake the answer.
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(fd);
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  using namespace std::chrono_literals;
  static Peer peer;
  static const HttpClient client([] {
    HttpClientSettings s;
    s.connect_timeout = 2s;
    s.total_timeout = 2s;
    s.answer_pace = HttpClientSettings::AnswerPace{.window = 2s, .min_bytes = 1};
    s.max_response_bytes = kCap;
    s.accept_compressed = true;
    return s;
  }());
  peer.set_answer(std::string_view(reinterpret_cast<const char*>(data), size));
  auto answer = client.send({.url = peer.url()});
  if (answer) {
    FUZZ_CHECK(answer->body.size() <= kCap);
    FUZZ_CHECK(answer->status >= 100 && answer->status <= 999);
  }
  return 0;
}
