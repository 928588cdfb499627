// Loopback endpoints that misbehave below HTTP, for tests of network failures:
// a port nothing listens on, a server that resets every connection, one that accepts and
// never answers, one that drops a kept-alive connection under a request, and a TLS server
// whose certificate nobody trusts.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace reelhaul::testing {

// A port of 127.0.0.1 on which nothing listens (bound once, then released).
int closed_port();

class FakeTcpServer {
 public:
  enum class Behaviour {
    Reset,      // reads the request, then closes with a TCP reset
    Stall,      // accepts and holds the connection without ever answering
    Close,      // reads the request, then closes cleanly without a byte of answer
    ProxyAuth,  // a proxy that answers every request (a CONNECT included) with 407
    // Answers the first request of each connection with 200 and keeps the connection, then
    // reads the next request on it and closes without a byte of answer.
    DropSecondRequest,
  };
  explicit FakeTcpServer(Behaviour behaviour);
  ~FakeTcpServer();
  FakeTcpServer(const FakeTcpServer&) = delete;
  FakeTcpServer& operator=(const FakeTcpServer&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:<port>"
  int connections() const { return connections_.load(); }
  // Requests received (their headers at least).
  int requests() const { return requests_.load(); }

 private:
  void run();
  Behaviour behaviour_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
  std::vector<int> held_;
  std::thread thread_;
};

// An HTTPS server on 127.0.0.1 with a freshly generated self-signed certificate; every
// client that verifies certificates refuses it. Answers "ok" to GET / when not verified.
class FakeTlsServer {
 public:
  FakeTlsServer();
  ~FakeTlsServer();
  FakeTlsServer(const FakeTlsServer&) = delete;
  FakeTlsServer& operator=(const FakeTlsServer&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "https://127.0.0.1:<port>"

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// Writes a self-signed certificate for 127.0.0.1 and its key as PEM files.
void write_self_signed_certificate(const std::filesystem::path& cert_pem,
                                   const std::filesystem::path& key_pem);

}  // namespace reelhaul::testing
