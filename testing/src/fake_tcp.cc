/*
 * Runs a loopback TCP listener whose one background thread accepts connections and treats each
 * according to the Behaviour chosen at construction. The thread polls the listening socket
 * together with an eventfd that the destructor writes to, which ends the loop. Connections are
 * handled one at a time on that thread, so a slow request delays the next accept. Counters are
 * atomic because tests read them from their own thread.
 */
#include "fake_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <stdexcept>

namespace reelhaul::testing {

namespace {

// Port 0 lets the kernel pick a free port, read back with getsockname; any socket or bind failure
// aborts.
int bind_loopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// Reads a request the client sent (or a short pause, 2 s): its headers, then with `whole`
// as many body bytes as its Content-Length announces. False when it did not all come.
bool read_request(int fd, bool whole) {
  std::string seen;
  char buf[4096];
  auto receive = [&] {
    pollfd p{fd, POLLIN, 0};
    // Each wait lasts at most 2 s; a timeout, an error or a closed peer all make the read fail.
    if (::poll(&p, 1, 2000) <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t end;
  while ((end = seen.find("\r\n\r\n")) == std::string::npos) {
    if (!receive()) return false;
  }
  if (!whole) return true;
  std::size_t length = 0;
  std::string head = seen.substr(0, end);
  // Lowercased so the header lookup ignores case; the leading CRLF in the pattern skips the
  // request line, and 17 is the pattern's length.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
  }
  // The whole request is the headers, the four-byte blank line and the body: headers ending at 100
  // with Content-Length 10 need 114 bytes.
  while (seen.size() < end + 4 + length) {
    if (!receive()) return false;
  }
  return true;
}

// Reads what the client sent until the end of its headers.
bool drain_request(int fd) {
  return read_request(fd, false);
}

}  // namespace

int closed_port() {
  int port = 0;
  int fd = bind_loopback(&port);
  ::close(fd);
  return port;
}

FakeTcpServer::FakeTcpServer(Behaviour behaviour) : behaviour_(behaviour) {
  listen_fd_ = bind_loopback(&port_);
  // A backlog of 16 connections waits while the thread is busy with one.
  if (::listen(listen_fd_, 16) != 0) std::abort();
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

FakeTcpServer::~FakeTcpServer() {
  std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  thread_.join();
  for (int fd : held_) ::close(fd);
  ::close(listen_fd_);
  ::close(wake_fd_);
}

std::string FakeTcpServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeTcpServer::run() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // A failed poll, an interrupted one for instance, is simply retried.
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake-up wins even when a connection is pending, so the destructor's join returns.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before any read, so a Stall connection counts while its requests never do.
    ++connections_;
    switch (behaviour_) {
      case Behaviour::Reset: {
        if (drain_request(fd)) ++requests_;
        // Lingering with a zero timeout makes close() send a reset instead of a normal FIN.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
        break;
      }
      case Behaviour::Close:
        if (drain_request(fd)) ++requests_;
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        break;
      case Behaviour::Stall:
        // The socket stays open, unread, until the destructor closes it.
        held_.push_back(fd);
        break;
      case Behaviour::ProxyAuth: {
        if (drain_request(fd)) ++requests_;
        static constexpr char kAnswer[] =
            "HTTP/1.1 407 Proxy Authentication Required\r\n"
            "Proxy-Authenticate: Basic realm=\"fake\"\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        break;
      }
      case Behaviour::DropSecondRequest: {
        static constexpr char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        // Reading the body too lets the 200 follow the complete first request; the second is
        // counted and then the connection closes without an answer.
        if (read_request(fd, true)) {
          ++requests_;
          (void)!::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
          if (read_request(fd, true)) ++requests_;
        }
        ::close(fd);
        break;
      }
    }
  }
}

}  // namespace reelhaul::testing
