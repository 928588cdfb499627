#include "network/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "network/curl_library.h"
#include "network/network_failure.h"

namespace reelhaul {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The loaded library, for code that holds a handle, a list or a share (none exists before
// `curl_library` succeeded).
const CurlLibrary& curl() {
  return **curl_library();
}

bool global_init() {
  static const bool ok = curl().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl().easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};

struct Collector {
  HttpResponse* response;
  std::size_t cap;
  CURL* easy = nullptr;
  bool over_cap = false;
  bool sized = false;  // the body's storage was taken at its declared length
  bool began = false;  // a status line of the answer has arrived
  bool decoding = false;  // libcurl undoes the answer's Content-Encoding
  std::size_t received = 0;
  // An answer of undeclared length, in pieces, joined once whole: growing one text as it
  // arrives would hold up to twice its size while it is read, and three times while it grows.
  std::vector<std::string> pieces;
};

constexpr std::size_t kBodyPiece = 1u << 20;

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<Collector*>(user);
  std::size_t n = size * count;
  if (c->received + n > c->cap) {
    c->over_cap = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  if (!c->sized) {
    // An answer that declares its length (within the cap: a longer one never gets here) is
    // kept in storage taken once at that length, rather than grown by doubling, which would
    // hold up to three times the body while the last copy is made.
    c->sized = true;
    // The declared length of a compressed answer that is decompressed as it comes is that of
    // its compressed bytes: it says nothing of the body's.
    const std::string* encoding = c->response->header("Content-Encoding");
    const bool encoded = c->decoding && encoding != nullptr && !iequals(*encoding, "identity");
    curl_off_t declared = -1;
    if (!encoded &&
        curl().easy_getinfo(c->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
        declared > 0) {
      c->response->body.reserve(std::min(static_cast<std::size_t>(declared), c->cap));
    }
  }
  c->received += n;
  std::string& body = c->response->body;
  if (c->pieces.empty() && body.size() + n <= body.capacity()) {
    body.append(data, n);
    return n;
  }
  if (c->pieces.empty() || c->pieces.back().size() + n > c->pieces.back().capacity()) {
    c->pieces.emplace_back().reserve(std::max(n, kBodyPiece));
  }
  c->pieces.back().append(data, n);
  return n;
}

// Joins the pieces of an answer of undeclared length behind what the body already holds.
void join_pieces(Collector& c) {
  if (c.pieces.empty()) return;
  std::string& body = c.response->body;
  body.reserve(c.received);
  for (std::string& piece : c.pieces) {
    body += piece;
    std::string().swap(piece);
  }
  c.pieces.clear();
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<Collector*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (an interim 1xx answer came before): keep the last answer's headers.
    c->began = true;
    c->response->headers.clear();
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  c->response->headers.emplace_back(std::string(name), std::string(value));
  return n;
}

// Requests whose repetition has the effect of one: the only ones sent again when a kept-alive
// connection dies after taking the request and before answering it.
bool may_resend(std::string_view method) {
  for (std::string_view m : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS"}) {
    if (method == m) return true;
  }
  return false;
}

// Watches a request in flight: the caller's interrupt check, and for requests with a stall
// time-out, the last moment any byte moved either way while the body was being sent, then
// the moment the body was all sent.
struct Watch {
  // Whether a connection (fresh or kept alive) was ready for the request at least once, and
  // how often the request was about to be written to one.
  bool connected = false;
  int attempts = 0;
  bool resendable = false;
  const std::function<Status()>* interrupt = nullptr;
  std::optional<std::chrono::seconds> stall;
  std::chrono::seconds answer{600};
  curl_off_t body_size = 0;
  curl_off_t moved = -1;
  std::chrono::steady_clock::time_point last_move = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> body_sent;
  // For a client with an answer pace: the request's start, the wait allowed for the answer to
  // begin, and the last moment at least the pace's bytes had come since the one before.
  const Collector* collector = nullptr;
  std::optional<HttpClientSettings::AnswerPace> pace;
  std::chrono::milliseconds begin_within{0};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> paced_since;
  curl_off_t paced_bytes = 0;
  std::optional<Error> error;
};

// A borrowed body, read by libcurl straight from the caller's buffer into the buffer it sends
// from; it moves back to the start when a request is sent again.
struct BodyReader {
  std::string_view bytes;
  std::size_t offset = 0;
  const std::function<Status()>* before_end = nullptr;
  Watch* watch = nullptr;
};

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<BodyReader*>(user);
  const std::size_t left = r->bytes.size() - r->offset;
  std::size_t n = std::min(size * count, left);
  if (r->before_end && *r->before_end && n == left && n > 0) {
    if (left > 1) {
      // The last byte is held back and asked for again once the connection has taken all the
      // rest: the hook then runs while the peer still works through what is in flight.
      n = left - 1;
    } else if (auto s = (*r->before_end)(); !s) {
      r->watch->error = s.error();
      return CURL_READFUNC_ABORT;
    }
  }
  std::memcpy(buffer, r->bytes.data() + r->offset, n);
  r->offset += n;
  return n;
}

int on_seek(void* user, curl_off_t offset, int origin) {
  auto* r = static_cast<BodyReader*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > r->bytes.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  r->offset = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

Error timed_out(std::string what) {
  return classify_transport_error({"operation timed out: " + std::move(what), {}});
}

std::string milliseconds_text(std::chrono::milliseconds ms) {
  return std::to_string(ms.count()) + " ms";
}

// The answer pace's check (see HttpClientSettings::answer_pace); false once the request must
// fail, with the error set.
bool keeps_pace(Watch& w, curl_off_t dlnow) {
  const auto now = std::chrono::steady_clock::now();
  if (!w.collector->began) {
    // Connecting has a time-out of its own, and a failure to connect must stay one.
    if (w.connected && now - w.started >= w.begin_within) {
      w.error = timed_out("no answer " + milliseconds_text(w.begin_within) +
                          " after the request was sent");
      return false;
    }
    return true;
  }
  if (!w.paced_since || dlnow - w.paced_bytes >= static_cast<curl_off_t>(w.pace->min_bytes)) {
    w.paced_since = now;
    w.paced_bytes = dlnow;
    return true;
  }
  if (now - *w.paced_since >= w.pace->window) {
    w.error = timed_out("fewer than " + std::to_string(w.pace->min_bytes) +
                        " bytes of the answer came in " + milliseconds_text(w.pace->window));
    return false;
  }
  return true;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                curl_off_t ulnow) {
  (void)dltotal;
  (void)ultotal;
  auto* w = static_cast<Watch*>(user);
  if (w->error) return 1;
  if (w->interrupt && *w->interrupt) {
    if (auto s = (*w->interrupt)(); !s) {
      w->error = s.error();
      return 1;  // makes libcurl stop with CURLE_ABORTED_BY_CALLBACK
    }
  }
  if (w->stall) {
    auto now = std::chrono::steady_clock::now();
    if (!w->body_sent && ulnow >= w->body_size) w->body_sent = now;
    if (w->body_sent) {
      if (now - *w->body_sent >= w->answer) {
        w->error = timed_out("no answer " + std::to_string(w->answer.count()) +
                             " s after the request was sent");
        return 1;
      }
    } else if (dlnow + ulnow != w->moved) {
      w->moved = dlnow + ulnow;
      w->last_move = now;
    } else if (now - w->last_move >= *w->stall) {
      w->error = timed_out("no data moved for " + std::to_string(w->stall->count()) + " s");
      return 1;
    }
  } else if (w->pace && !keeps_pace(*w, dlnow)) {
    return 1;
  }
  return 0;
}

// Called by libcurl each time a connection is ready and the request is about to be written to
// it. A second call means libcurl is sending the request again because the kept-alive
// connection it first used died without a byte of answer; the peer may have acted on it.
int on_prereq(void* user, char*, char*, int, int) {
  auto* w = static_cast<Watch*>(user);
  w->connected = true;
  if (++w->attempts > 1 && !w->resendable) {
    w->error = classify_transport_error(*describe_curl_failure({CURLE_GOT_NOTHING, 0}));
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

std::mutex trust_mutex;
std::string& trusted_authorities() {
  static std::string file;
  return file;
}

constexpr std::string_view kOversizedAnswer = "HTTP answer is larger than ";

std::string ours(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return "Malformed request URL";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Unsupported URL scheme";
    default:
      return std::string("HTTP request could not be made: ") + curl().easy_strerror(code);
  }
}

}  // namespace

HttpRequest& HttpRequest::bearer(std::string_view token) {
  headers.push_back({"Authorization", "Bearer " + std::string(token), true});
  return *this;
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value), false});
  return *this;
}

HttpRequest& HttpRequest::json_body(const Json& value) {
  body = write_json(value);
  borrowed_body.reset();
  return header("Content-Type", "application/json");
}

std::optional<std::string_view> HttpRequest::body_bytes() const {
  if (borrowed_body) return borrowed_body;
  if (body) return std::string_view(*body);
  return std::nullopt;
}

const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return &v;
  }
  return nullptr;
}

// The idle easy handles of a client. libcurl keeps a handle's connections open between its
// requests, so a request made on a handle that served before reuses that connection; the
// handles share TLS sessions and resolved names through a share object, so a connection one
// handle opens resumes the session another one made. The share is made with the first handle,
// so that a client built at start-up loads nothing.
struct HttpClient::Connections {
  // More idle handles than this (after as many requests at once) are closed on return.
  static constexpr std::size_t kMaxIdle = 8;

  Connections() = default;
  ~Connections() {
    for (CURL* h : idle) curl().easy_cleanup(h);
    if (share) curl().share_cleanup(share);
  }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // A handle with no options set: an idle one, or a new one (nullptr when none can be made).
  // The library is loaded.
  std::unique_ptr<CURL, EasyDeleter> take() {
    std::call_once(share_made, [this] { make_share(); });
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        return std::unique_ptr<CURL, EasyDeleter>(h);
      }
    }
    std::unique_ptr<CURL, EasyDeleter> h(curl().easy_init());
    if (h && share) (void)curl().easy_setopt(h.get(), CURLOPT_SHARE, share);
    return h;
  }

  // Without a share (none could be made) each handle keeps its own sessions and names.
  void make_share() {
    const CurlLibrary& lib = curl();
    share = lib.share_init();
    if (!share) return;
    bool ok = lib.share_setopt(share, CURLSHOPT_LOCKFUNC, &lock_shared) == CURLSHE_OK &&
              lib.share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock_shared) == CURLSHE_OK &&
              lib.share_setopt(share, CURLSHOPT_USERDATA, static_cast<void*>(this)) ==
                  CURLSHE_OK &&
              lib.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) ==
                  CURLSHE_OK &&
              lib.share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    if (!ok) {
      lib.share_cleanup(share);
      share = nullptr;
    }
  }

  // Back to the idle handles once its request is over, its options cleared (they point at the
  // request's buffers), its connections kept.
  void give_back(std::unique_ptr<CURL, EasyDeleter> h) {
    curl().easy_reset(h.get());
    std::lock_guard lock(mutex);
    if (idle.size() < kMaxIdle) idle.push_back(h.release());
  }

  // libcurl's locking of what the handles share, one lock per kind of data; called on the
  // thread of whichever request touches it.
  static void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Connections*>(user)->shared_locks[data].lock();
  }
  static void unlock_shared(CURL*, curl_lock_data data, void* user) {
    static_cast<Connections*>(user)->shared_locks[data].unlock();
  }

  std::mutex mutex;  // guards `idle`
  std::vector<CURL*> idle;
  std::once_flag share_made;
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shared_locks;
};

HttpClient::HttpClient(HttpClientSettings settings)
    : settings_(settings), connections_(std::make_unique<Connections>()) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

void set_trusted_authorities(std::string pem_file) {
  std::lock_guard lock(trust_mutex);
  trusted_authorities() = std::move(pem_file);
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  if (const auto& lib = curl_library(); !lib) return std::unexpected(lib.error());
  if (!global_init()) return fail("HTTP library could not be initialised");
  std::unique_ptr<CURL, EasyDeleter> easy = connections_->take();
  if (!easy) return fail("HTTP request handle could not be created");
  CURL* h = easy.get();
  // Whatever happens below, the handle goes back with its connections for the next request.
  struct GiveBack {
    Connections& to;
    std::unique_ptr<CURL, EasyDeleter>& easy;
    ~GiveBack() { to.give_back(std::move(easy)); }
  } give_back{*connections_, easy};

  // Headers: the caller's, plus blanks that stop libcurl's defaults from being sent.
  std::unique_ptr<curl_slist, SlistDeleter> list;
  auto add = [&](const std::string& line) -> bool {
    curl_slist* next = curl().slist_append(list.get(), line.c_str());
    if (!next) return false;
    (void)list.release();
    list.reset(next);
    return true;
  };
  bool has_content_type = false;
  bool has_expect = false;
  for (const auto& hd : request.headers) {
    if (hd.name.find_first_of(":\r\n") != std::string::npos ||
        hd.value.find_first_of("\r\n") != std::string::npos) {
      return fail("Invalid HTTP header");
    }
    if (iequals(hd.name, "Content-Type")) has_content_type = true;
    if (iequals(hd.name, "Expect")) has_expect = true;
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    if (!add(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value)) {
      return fail("HTTP request headers could not be built");
    }
  }
  if (!has_content_type && !add("Content-Type:")) return fail("HTTP request could not be built");
  if (!has_expect && !add("Expect:")) return fail("HTTP request could not be built");

  HttpResponse response;
  Collector collector{.response = &response,
                      .cap = settings_.max_response_bytes,
                      .easy = h,
                      .decoding = settings_.accept_compressed};

  auto body = request.body_bytes();
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl().easy_setopt(h, opt, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  {
    std::lock_guard lock(trust_mutex);
    if (!trusted_authorities().empty()) {
      set(CURLOPT_CAINFO, trusted_authorities().c_str());
      set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
  }
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
  // A request with a stall time-out, or a client with an answer pace, has no total time-out: it
  // may take as long as the line needs, and fails only when nothing moves (or too little).
  const bool paced = settings_.answer_pace && !request.stall_timeout;
  set(CURLOPT_TIMEOUT_MS, request.stall_timeout || paced
                              ? 0L
                              : static_cast<long>(settings_.total_timeout.count()));
  // gzip is what services offer; libcurl also undoes the other encodings it knows when an
  // answer comes in one unasked.
  if (settings_.accept_compressed) set(CURLOPT_ACCEPT_ENCODING, "gzip");
  Watch watch;
  watch.collector = &collector;
  if (paced) {
    watch.pace = settings_.answer_pace;
    watch.begin_within = settings_.total_timeout;
  }
  watch.interrupt = &request.interrupt;
  watch.stall = request.stall_timeout;
  watch.answer = request.answer_timeout;
  watch.body_size = body ? static_cast<curl_off_t>(body->size()) : 0;
  watch.resendable = !request.single_attempt && may_resend(request.method);
  set(CURLOPT_PREREQFUNCTION, &on_prereq);
  set(CURLOPT_PREREQDATA, static_cast<void*>(&watch));
  if (request.path_as_is) set(CURLOPT_PATH_AS_IS, 1L);
  if (request.interrupt || request.stall_timeout || paced) {
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&watch));
    set(CURLOPT_NOPROGRESS, 0L);
  }
  set(CURLOPT_HTTPHEADER, list.get());
  // An answer that declares a length over the cap is refused on its headers, before a byte of
  // its body is read; one without a declared length is cut off by the body callback.
  if (request.method != "HEAD") {
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings_.max_response_bytes));
  }
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&collector));
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&collector));
  if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (request.method != "POST") {
    set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  BodyReader reader{request.borrowed_body.value_or(std::string_view()), 0, &request.before_body_end,
                    &watch};
  if (request.borrowed_body) {
    // Read straight from the caller's buffer into the one libcurl sends from (its default
    // 64 KiB: a larger one measured no faster on loopback and no better over TLS).
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    set(CURLOPT_READFUNCTION, &on_read);
    set(CURLOPT_READDATA, static_cast<void*>(&reader));
    set(CURLOPT_SEEKFUNCTION, &on_seek);
    set(CURLOPT_SEEKDATA, static_cast<void*>(&reader));
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (body) {
    // POSTFIELDS does not copy: the bytes are sent from the request's own text.
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    set(CURLOPT_POSTFIELDS, body->data());
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    set(CURLOPT_POSTFIELDS, "");
  }
  if (rc != CURLE_OK) return std::unexpected(Error::msg(ours(rc)));

  // An empty borrowed body has no last byte to hold back: the hook runs before the request.
  if (request.borrowed_body && request.borrowed_body->empty() && request.before_body_end) {
    if (auto s = request.before_body_end(); !s) return std::unexpected(s.error());
  }
  rc = curl().easy_perform(h);
  if (rc != CURLE_OK) {
    if (rc == CURLE_ABORTED_BY_CALLBACK && watch.error) {
      return std::unexpected(std::move(*watch.error));
    }
    if ((rc == CURLE_WRITE_ERROR && collector.over_cap) || rc == CURLE_FILESIZE_EXCEEDED) {
      return fail(std::string(kOversizedAnswer) + std::to_string(settings_.max_response_bytes) +
                  " bytes");
    }
    // A proxy that asks for credentials refuses the tunnel with 407 before the service is
    // reached: the same network failure as a 407 answer.
    long connect_code = 0;
    curl().easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (connect_code == 407) return std::unexpected(status_error(407, ""));
    long os_errno = 0;
    curl().easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
    // curl reports the connect time-out as a plain time-out; without a connect time the
    // connection was never made, which callers must be able to tell from a late answer. A
    // kept-alive connection has no connect time of this request, but it was there.
    if (rc == CURLE_OPERATION_TIMEDOUT && !watch.connected) {
      curl_off_t connected = -1;
      if (curl().easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0) {
        rc = CURLE_COULDNT_CONNECT;
        os_errno = ETIMEDOUT;
      }
    }
    auto failure = describe_curl_failure({static_cast<int>(rc), os_errno});
    if (!failure) return std::unexpected(Error::msg(ours(rc)));
    return std::unexpected(classify_transport_error(*failure));
  }
  join_pieces(collector);
  long status = 0;
  curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 100 || status > 999) {
    return std::unexpected(classify_transport_error({"malformed answer from the server", {}}));
  }
  response.status = static_cast<std::uint16_t>(status);
  return response;
}

bool is_oversized_answer(const Error& error) {
  return error.kind().index() == 0 && error.own_message().starts_with(kOversizedAnswer);
}

Result<HttpClientPtr> build_http_client() {
  return build_http_client(HttpClientSettings{});
}

// Builds without loading libcurl: the first request loads it.
Result<HttpClientPtr> build_http_client(const HttpClientSettings& settings) {
  return std::make_shared<const HttpClient>(settings);
}

}  // namespace reelhaul
