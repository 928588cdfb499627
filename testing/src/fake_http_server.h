// The base of every fake service: a cpp-httplib server on 127.0.0.1, on a free port, started by
// the constructor and stopped by the destructor (or stop()), with a log of the requests it got
// and scripted faults on any route.
//
// Connections are kept alive (many requests each, until idle for the cpp-httplib time-out of
// 5 s), as a real service keeps them; server().set_keep_alive_timeout() and
// server().set_keep_alive_max_count() change that. Given a TestAuthority (fake_tls.h), the
// server speaks HTTPS with a certificate of that authority.
//
// Adding routes: register them with route() (or route_streaming() for bodies read piece by
// piece) BEFORE start(); the fault script and the request log then apply to them. Services
// built on this class (FakeCentral, FakeReceiver, FakeStorage) register their own routes in
// their constructors and let a caller add more before start(), for instance the account API
// (testing/src/fake_account_api.h registers its routes on a FakeCentral this way).
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace reelhaul::testing {

// What a scripted fault does instead of (or to) the normal answer.
struct Fault {
  enum class Kind : std::uint8_t {
    Status,        // answer with `status`, `body`, and Retry-After when given
    Reset,         // send the status line and headers, then drop the connection mid-answer
    Stall,         // hold the request for `stall` without answering, then drop it
    Body,          // answer with `status` and `body` as given (a malformed JSON text...)
    DuplicateKey,  // the normal answer, with its first JSON member written twice
    Drop,          // take the whole request, then reset the connection without a byte of answer
  };
  Kind kind = Kind::Status;
  int status = 503;
  std::string body;
  std::optional<std::string> retry_after;
  std::chrono::milliseconds stall{0};
  // For Status and Body: the answer is `body` and then spaces up to this many bytes in all,
  // made as it is sent (in chunks) rather than held, so that a reply at a cap of hundreds of
  // MiB costs the fake no copies of it. At most the body's size: `body` as it is.
  std::size_t padded_size = 0;

  static Fault with_status(int status, std::string body = {},
                           std::optional<std::string> retry_after = std::nullopt);
  static Fault reset();
  static Fault stalled(std::chrono::milliseconds how_long);
  static Fault malformed_body(int status = 200);    // a JSON text cut short
  static Fault over_nested_body(int status = 200);  // arrays nested 1000 deep
  static Fault body_text(int status, std::string body);
  static Fault duplicate_key();
  static Fault dropped();
};

struct LoggedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as received
  httplib::Headers headers;
  std::string body;  // empty for streamed bodies
  bool faulted = false;
  int peer_port = 0;  // the client's port: the same for the requests of one connection

  std::string header(const std::string& name) const;
};

class TestAuthority;

class FakeHttpServer {
 public:
  // Plain HTTP, or HTTPS with a certificate of `tls` (read here; the authority need not
  // outlive the server).
  explicit FakeHttpServer(const TestAuthority* tls = nullptr);
  virtual ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  using StreamingHandler = std::function<void(const httplib::Request&, httplib::Response&,
                                              const httplib::ContentReader&)>;
  // `pattern` is a cpp-httplib route pattern (a regular expression matched against the whole
  // path; capture groups come back in req.matches). Before start() only.
  void route(const std::string& method, const std::string& pattern, Handler handler);
  void route_streaming(const std::string& method, const std::string& pattern,
                       StreamingHandler handler);
  // The underlying server, for settings other than routes.
  httplib::Server& server() { return *server_; }

  void start();
  void stop();
  bool running() const { return thread_.joinable(); }
  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:<port>" (https with TLS)

  // The next `times` requests whose method matches and whose path fully matches `path_regex`
  // get `fault` (times < 0: every one, until clear_faults()). Faults queue in order.
  void add_fault(const std::string& method, const std::string& path_regex, Fault fault,
                 int times = 1);
  void clear_faults();

  // Delays that give loopback the costs of a real network: `per_connection` is added before
  // the first answer on each new connection (the set-up a distant peer costs), `per_answer`
  // before every answer. Zero (the default) adds nothing. Any time.
  void set_delays(std::chrono::milliseconds per_connection, std::chrono::milliseconds per_answer);
  // How many distinct connections brought requests so far.
  std::size_t connections() const;
  // How many accepted connections the server holds open right now (idle kept-alive ones
  // included); zero once it has closed every one, for instance after its keep-alive time-out.
  std::size_t open_connections() const;

  // How many Stall faults held their request for their whole time, rather than being cut short
  // by stop(). A test that shows its client gave up on a stalled request checks that none did:
  // the order of events proves it, where a bound on the wall time would fail on a busy machine.
  std::size_t stalls_run_out() const;

  std::vector<LoggedRequest> requests() const;
  // Requests of a method whose path fully matches `path_regex`.
  std::size_t count(const std::string& method, const std::string& path_regex) const;
  void clear_requests();

 protected:
  // For handlers of subclasses that read a streamed body themselves: the fault due for this
  // request, if any, taken from the script.
  std::optional<Fault> take_fault(const httplib::Request& req);
  // Applies a fault that replaces the answer to `req`. Returns false for DuplicateKey (applied
  // after the handler ran).
  bool apply_fault(const Fault& fault, const httplib::Request& req, httplib::Response& res);
  static void duplicate_first_key(httplib::Response& res);
  void log(const httplib::Request& req, bool streamed, bool faulted);
  // Waits the delays due before answering `req` (cut short by stop()).
  void delay_answer(const httplib::Request& req);

  mutable std::mutex mutex_;

 private:
  struct Scripted {
    std::string method;
    std::regex path;
    Fault fault;
    int times;
  };
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  std::thread thread_;
  int port_ = 0;
  std::deque<Scripted> faults_;
  std::vector<LoggedRequest> log_;
  std::chrono::milliseconds connection_delay_{0};
  std::chrono::milliseconds answer_delay_{0};
  std::set<std::pair<std::string, int>> peers_;  // connections seen, by remote address
  std::set<std::pair<std::string, int>> delayed_peers_;  // those given the connection delay
  std::mutex stall_mutex_;
  std::condition_variable stall_cv_;
  bool stopping_ = false;
  std::atomic<std::size_t> stalls_run_out_{0};
};

}  // namespace reelhaul::testing
