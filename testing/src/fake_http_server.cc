#include "fake_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fake_tls.h"
#include "lib/json.h"

namespace reelhaul::testing {

Fault Fault::with_status(int status, std::string body, std::optional<std::string> retry_after) {
  Fault f;
  f.kind = Kind::Status;
  f.status = status;
  f.body = std::move(body);
  f.retry_after = std::move(retry_after);
  return f;
}

Fault Fault::dropped() {
  Fault f;
  f.kind = Kind::Drop;
  return f;
}

Fault Fault::reset() {
  Fault f;
  f.kind = Kind::Reset;
  return f;
}

Fault Fault::stalled(std::chrono::milliseconds how_long) {
  Fault f;
  f.kind = Kind::Stall;
  f.stall = how_long;
  return f;
}

Fault Fault::malformed_body(int status) {
  return body_text(status, R"({"distributor":"D","sta)");
}

Fault Fault::over_nested_body(int status) {
  return body_text(status, std::string(1000, '[') + std::string(1000, ']'));
}

Fault Fault::body_text(int status, std::string body) {
  Fault f;
  f.kind = Kind::Body;
  f.status = status;
  f.body = std::move(body);
  return f;
}

Fault Fault::duplicate_key() {
  Fault f;
  f.kind = Kind::DuplicateKey;
  return f;
}

std::string LoggedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

FakeHttpServer::FakeHttpServer(const TestAuthority* tls) : tls_(tls != nullptr) {
  if (tls) {
    server_ = std::make_unique<httplib::SSLServer>(tls->certificate_file().c_str(),
                                                   tls->key_file().c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) std::abort();
  // Answers are written as headers then body; without this, Nagle's algorithm holds the body
  // back until the client's delayed acknowledgement (40 ms on Linux) on every request.
  server_->set_tcp_nodelay(true);
  // cpp-httplib closes a connection after 5 requests by default; a real service serves a
  // client's kept-alive connection for as long as the client keeps using it.
  server_->set_keep_alive_max_count(1000000);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) std::abort();
}

FakeHttpServer::~FakeHttpServer() {
  stop();
}

std::string FakeHttpServer::url() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void FakeHttpServer::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop() that comes before the server runs would be lost and leave its thread listening
  // for ever, so start() returns only once the server is up.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

namespace {

// Answers `head` and then spaces up to `size` bytes in all, in chunks of at most 64 KiB made
// as they are sent (compressed when the client asks for it).
void set_padded_content(std::string head, std::size_t size, httplib::Response& res) {
  auto offset = std::make_shared<std::size_t>(0);
  res.set_chunked_content_provider(
      "application/json",
      [head = std::move(head), size, offset](std::size_t, httplib::DataSink& sink) {
        static const std::string spaces(64 << 10, ' ');
        if (*offset == size) {
          sink.done();
          return true;
        }
        const std::string_view piece =
            *offset < head.size()
                ? std::string_view(head).substr(*offset, spaces.size())
                : std::string_view(spaces).substr(0, std::min(size - *offset, spaces.size()));
        *offset += piece.size();
        return sink.write(piece.data(), piece.size());
      });
}

// Calls `visit` with the descriptor and the client's port of every connection this process
// accepted on `port`.
void for_each_connection(int port, const std::function<void(int fd, int peer_port)>& visit) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = std::stoi(name);
    sockaddr_in self{}, peer{};
    socklen_t len = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
        self.sin_family != AF_INET || ntohs(self.sin_port) != port) {
      continue;
    }
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    visit(fd, ntohs(peer.sin_port));
  }
}

// Shuts down this process's server side of every connection accepted on `port` (a socket
// whose own port is `port` and that has a peer). cpp-httplib's stop() waits for each
// kept-alive connection to end, which an idle client keeps open for the whole keep-alive
// time-out; shut down, each ends at once. The sockets stay open for cpp-httplib to close.
void shut_down_connections(int port) {
  for_each_connection(port, [](int fd, int) { ::shutdown(fd, SHUT_RDWR); });
}

// Resets the server's end of the connection from `peer_port`: lingering off, so that closing
// it sends a TCP reset, and closed by putting /dev/null in place of its descriptor, which
// cpp-httplib goes on using (its answer goes nowhere, its next read ends the connection) and
// closes in the end.
void reset_connection(int port, int peer_port) {
  for_each_connection(port, [peer_port](int fd, int peer) {
    if (peer != peer_port) return;
    linger off{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) std::abort();
    ::dup2(null_fd, fd);
    ::close(null_fd);
  });
}

}  // namespace

void FakeHttpServer::stop() {
  {
    std::lock_guard lock(stall_mutex_);
    stopping_ = true;
  }
  stall_cv_.notify_all();
  if (thread_.joinable()) {
    server_->stop();  // no new connection from here on
    shut_down_connections(port_);
    thread_.join();
  }
}

void FakeHttpServer::route(const std::string& method, const std::string& pattern, Handler handler) {
  auto wrapped = [this, handler = std::move(handler)](const httplib::Request& req,
                                                      httplib::Response& res) {
    auto fault = take_fault(req);
    log(req, false, fault.has_value());
    if (fault && apply_fault(*fault, req, res)) return;
    handler(req, res);
    if (fault) duplicate_first_key(res);
    delay_answer(req);
  };
  if (method == "GET") {
    server_->Get(pattern, wrapped);
  } else if (method == "POST") {
    server_->Post(pattern, wrapped);
  } else if (method == "PUT") {
    server_->Put(pattern, wrapped);
  } else if (method == "PATCH") {
    server_->Patch(pattern, wrapped);
  } else if (method == "DELETE") {
    server_->Delete(pattern, wrapped);
  } else {
    std::abort();
  }
}

void FakeHttpServer::route_streaming(const std::string& method, const std::string& pattern,
                                     StreamingHandler handler) {
  auto wrapped = [this, handler = std::move(handler)](const httplib::Request& req,
                                                      httplib::Response& res,
                                                      const httplib::ContentReader& reader) {
    handler(req, res, reader);
    delay_answer(req);
  };
  if (method == "PUT") {
    server_->Put(pattern, wrapped);
  } else if (method == "POST") {
    server_->Post(pattern, wrapped);
  } else {
    std::abort();
  }
}

void FakeHttpServer::add_fault(const std::string& method, const std::string& path_regex,
                               Fault fault, int times) {
  std::lock_guard lock(mutex_);
  faults_.push_back({method, std::regex(path_regex), std::move(fault), times});
}

void FakeHttpServer::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FakeHttpServer::take_fault(const httplib::Request& req) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->method != req.method || !std::regex_match(req.path, it->path)) continue;
    Fault f = it->fault;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

bool FakeHttpServer::apply_fault(const Fault& fault, const httplib::Request& req,
                                 httplib::Response& res) {
  auto drop_mid_answer = [&res] {
    res.status = 200;
    // Promises a body and then fails to produce it: the client gets headers, then the
    // connection goes away.
    res.set_content_provider(1000, "application/json",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
  };
  switch (fault.kind) {
    case Fault::Kind::Status:
    case Fault::Kind::Body:
      res.status = fault.status;
      if (fault.retry_after) res.set_header("Retry-After", *fault.retry_after);
      if (fault.padded_size > fault.body.size()) {
        set_padded_content(fault.body, fault.padded_size, res);
      } else {
        res.set_content(fault.body, "application/json");
      }
      return true;
    case Fault::Kind::Reset:
      drop_mid_answer();
      return true;
    case Fault::Kind::Stall: {
      std::unique_lock lock(stall_mutex_);
      if (!stall_cv_.wait_for(lock, fault.stall, [this] { return stopping_; })) {
        ++stalls_run_out_;
      }
      drop_mid_answer();
      return true;
    }
    case Fault::Kind::Drop:
      reset_connection(port_, req.remote_port);
      return true;
    case Fault::Kind::DuplicateKey:
      return false;
  }
  return false;
}

void FakeHttpServer::duplicate_first_key(httplib::Response& res) {
  auto value = parse_json(res.body);
  if (!value || !value->is_object() || value->empty()) return;
  auto first = value->items().begin();
  std::string dup = "{";
  append_json_string(dup, first.key());
  dup += ':';
  append_json(dup, first.value());
  dup += ',';
  res.body = dup + res.body.substr(1);
}

void FakeHttpServer::log(const httplib::Request& req, bool streamed, bool faulted) {
  std::lock_guard lock(mutex_);
  // A client port is not reused while its connection lives, so a new (address, port) pair
  // is a new connection.
  peers_.emplace(req.remote_addr, req.remote_port);
  log_.push_back(
      {req.method, req.path, req.target, req.headers, streamed ? "" : req.body, faulted,
       req.remote_port});
}

void FakeHttpServer::set_delays(std::chrono::milliseconds per_connection,
                                std::chrono::milliseconds per_answer) {
  std::lock_guard lock(mutex_);
  connection_delay_ = per_connection;
  answer_delay_ = per_answer;
}

std::size_t FakeHttpServer::connections() const {
  std::lock_guard lock(mutex_);
  return peers_.size();
}

void FakeHttpServer::delay_answer(const httplib::Request& req) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    const bool fresh = delayed_peers_.emplace(req.remote_addr, req.remote_port).second;
    delay = answer_delay_ + (fresh ? connection_delay_ : std::chrono::milliseconds(0));
  }
  if (delay.count() <= 0) return;
  std::unique_lock lock(stall_mutex_);
  stall_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

std::size_t FakeHttpServer::open_connections() const {
  std::size_t n = 0;
  for_each_connection(port_, [&n](int, int) { ++n; });
  return n;
}

std::size_t FakeHttpServer::stalls_run_out() const {
  return stalls_run_out_.load();
}

std::vector<LoggedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t FakeHttpServer::count(const std::string& method, const std::string& path_regex) const {
  std::regex re(path_regex);
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : log_) {
    if (r.method == method && std::regex_match(r.path, re)) ++n;
  }
  return n;
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace reelhaul::testing
