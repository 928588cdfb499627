// What one reply of the central service costs the account client at the cap of its kind, and
// one error body (or unusable answer) the engine's routes: the worst shapes a hostile or broken
// service can send, each read by the reader of the operation that takes it, in a child process
// of its own. Prints, per shape, the body size, the peak
// memory the reading added (resident set, its peak reset once the body is in memory), that
// peak as a multiple of the body size, and the processor time. See bench/README.md.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_client.h"
#include "account/account_records.h"
#include "account/delivery_records.h"
#include "account/error_body.h"
#include "account/reply_body.h"
#include "cloud/records.h"
#include "network/http_client.h"
#include "network/network_failure.h"
#include "large_documents.h"
#include "realistic_records.h"

namespace {

using namespace reelhaul;

// ---- Measuring -------------------------------------------------------------------------------

std::size_t status_kib(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  std::size_t kib = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0) kib = std::strtoull(line + n, nullptr, 10);
  }
  std::fclose(f);
  return kib;
}

// Resets the peak resident set to the current one (Linux 4.0 and later).
bool reset_peak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, "5", 1) == 1;
  ::close(fd);
  return ok;
}

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Measure {
  bool ran = false;
  bool accepted = false;
  double peak_mib = 0;
  double cpu_ms = 0;
};

// Builds the body and reads it in a child, so that every shape starts from a fresh heap.
Measure measure(const std::function<std::string()>& make,
                const std::function<bool(const std::string&)>& read) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string body = make();
    Measure m;
    const std::size_t before = status_kib("VmRSS:");
    if (reset_peak()) {
      const double start = cpu_seconds();
      m.accepted = read(body);
      m.cpu_ms = (cpu_seconds() - start) * 1000;
      const std::size_t peak = status_kib("VmHWM:");
      m.peak_mib = peak > before ? static_cast<double>(peak - before) / 1024 : 0;
      m.ran = true;
    }
    (void)!::write(fds[1], &m, sizeof m);
    ::_exit(0);
  }
  ::close(fds[1]);
  Measure m;
  if (::read(fds[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m = {};
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return m;
}

// ---- Shapes ----------------------------------------------------------------------------------

// `open` + as many copies of `item` (comma-separated) as fit + `close`, then white space up to
// exactly `size` bytes.
std::string repeated(std::string_view open, std::string_view item, std::string_view close,
                     std::size_t size, std::size_t max_items = SIZE_MAX) {
  std::string s;
  s.reserve(size);
  s += open;
  std::size_t n = 0;
  while (n < max_items && s.size() + item.size() + 1 + close.size() <= size) {
    if (n++ > 0) s += ',';
    s += item;
  }
  s += close;
  s.append(size - std::min(size, s.size()), ' ');
  return s;
}

// `open` + `depth` brackets + `close`, to `size` bytes.
constexpr auto nested = testing::nested_arrays;

// One long text under a key the record does not have, to `size` bytes.
std::string long_text(std::string_view open, std::string_view close, std::size_t size) {
  std::string s;
  s.reserve(size);
  s += open;
  s += "\"x\":\"";
  s.append(size - s.size() - 2 - close.size(), 'a');
  s += "\"";
  s += close;
  return s;
}

// A delivery whose every text holds 16 characters, the shortest text kept outside the
// record itself: the most memory per byte a legitimate delivery can ask for.
const std::string kDenseDelivery =
    R"(["dddddddddddddddd",["pppppppppppppppp","nnnnnnnnnnnnnnnn","llllllllllllllll"],)"
    R"("ffffffffffffffff","tttttttttttttttt","uuuuuuuuuuuuuuuu","vvvvvvvvvvvvvvvv",)"
    R"("iiiiiiiiiiiiiiii",1700000000,"ssssssssssssssss",["oooooooooooooooo","gggggggggggggggg"],)"
    R"(["oooooooooooooooo","gggggggggggggggg"],"aaaaaaaaaaaaaaaa","eeeeeeeeeeeeeeee",)"
    R"("hhhhhhhhhhhhhhhh","feature",4000000000])";
// The shortest deliveries: the most records per byte.
const std::string kMinimalDelivery = R"(["",[],null,null,null,null,null,0,"",["",""]])";
const std::string kMinimalAuthorization = R"(["",[],null,null,0,0,0,0,0,"",["",""]])";

// The most dense deliveries a list holds, each with a long instruction text so that the list fills `size`.
std::string long_list(std::size_t size) {
  const std::size_t count = kMaxListLength;
  const std::size_t room = size / count;
  const std::string head = R"(["dddddddddddddddd",["p","n",null],null,null,null,null,")";
  const std::string tail = R"(",0,"pending",["o","n"]])";
  const std::string item = head + std::string(room - head.size() - tail.size() - 1, 'i') + tail;
  return repeated(R"({"deliveries":[)", item, "]}", size, count);
}

struct Shape {
  const char* operation;
  const char* name;
  std::size_t cap;
  std::function<std::string(std::size_t)> make;
  std::function<bool(const std::string&)> read;
};

template <class T>
std::function<bool(const std::string&)> reader(Result<T> (*read)(JsonReader&)) {
  return [read](const std::string& body) { return read_reply(read, body).has_value(); };
}

std::function<bool(const std::string&)> error_reader() {
  // Read when the scan found the code.
  return [](const std::string& body) {
    const ApiError e = parse_error_reply(404, body);
    return e.kind != ApiError::Kind::Http || !e.detail.empty();
  };
}

std::vector<Shape> shapes() {
  const std::size_t list = kListReplyCap;
  const std::size_t record = kRecordReplyCap;
  const std::size_t roster = kRosterReplyCap;
  const std::size_t sign_in = kSignInReplyCap;
  const auto deliveries = reader<DeliveryList>(read_delivery_list);
  const auto authorizations = reader<AuthorizationList>(read_authorization_list);
  const auto me = reader<Me>(read_me);
  const auto members = reader<Members>(read_members);
  const auto tokens = reader<Tokens>(read_tokens);
  return {
      {"deliveries", "[[],[],...] under \"deliveries\"", list,
       [](std::size_t n) { return repeated(R"({"deliveries":[)", "[]", "]}", n); }, deliveries},
      {"deliveries", "[\"\",\"\",...]", list,
       [](std::size_t n) { return repeated("[", "\"\"", "]", n); }, deliveries},
      {"deliveries", "[0,0,...] under \"deliveries\"", list,
       [](std::size_t n) { return repeated(R"({"deliveries":[)", "0", "]}", n); }, deliveries},
      {"deliveries", "nested arrays under \"deliveries\"", list,
       [](std::size_t n) { return nested(R"({"deliveries":)", "}", n); }, deliveries},
      {"deliveries", "nested arrays under an unknown key", list,
       [](std::size_t n) { return nested(R"({"x":)", R"(,"deliveries":[]})", n); }, deliveries},
      {"deliveries", "one long text under an unknown key", list,
       [](std::size_t n) { return long_text("{", R"(,"deliveries":[]})", n); }, deliveries},
      {"deliveries", "250,000 shortest deliveries, then [] to the cap", list,
       [](std::size_t n) {
         std::string s =
             repeated(R"({"deliveries":[)", kMinimalDelivery, "]", n / 2, kMaxListLength);
         s.resize(s.find_last_not_of(' ') + 1);
         return s + repeated(R"(,"x":[)", "[]", "]}", n - s.size());
       },
       deliveries},
      {"deliveries", "250,000 deliveries of 16-byte texts, padded", list,
       [](std::size_t n) {
         std::string s = repeated(R"({"deliveries":[)", kDenseDelivery, "]", n / 2, kMaxListLength);
         s.resize(s.find_last_not_of(' ') + 1);
         return s + repeated(R"(,"x":[)", "[]", "]}", n - s.size());
       },
       deliveries},
      {"deliveries", "250,000 deliveries with long texts (the longest list)", list, long_list,
       deliveries},
      {"deliveries", "250,001 shortest deliveries (refused)", list,
       [](std::size_t n) {
         return repeated(R"({"deliveries":[)", kMinimalDelivery, "]}", n, kMaxListLength + 1);
       },
       deliveries},
      {"authorizations", "250,000 shortest authorizations, padded", list,
       [](std::size_t n) {
         std::string s =
             repeated(R"({"authorizations":[)", kMinimalAuthorization, "]", n / 2, kMaxListLength);
         s.resize(s.find_last_not_of(' ') + 1);
         return s + repeated(R"(,"x":[)", "[]", "]}", n - s.size());
       },
       authorizations},
      {"error body", "[[],[],...] beside \"detail\"", list,
       [](std::size_t n) { return repeated(R"({"detail":"gone","x":[)", "[]", "]}", n); },
       error_reader()},
      {"error body", "nested arrays inside \"detail\"", list,
       [](std::size_t n) { return nested(R"({"detail":{"x":)", R"(,"code":"no_access"}})", n); },
       error_reader()},
      {"error body", "\"detail\" repeated", list,
       [](std::size_t n) { return repeated("{", R"("detail":{"code":"gone"})", "}", n); },
       error_reader()},
      {"me", "250,000 shortest organisations and invitations", roster,
       [](std::size_t n) {
         std::string s = repeated(R"({"account":["",""],"organizations":[)", R"(["","","",""])",
                                  "]", n / 2, kMaxListLength);
         s.resize(s.find_last_not_of(' ') + 1);
         return repeated(s + R"(,"pending_member_invitations":[)", R"(["",["",""]])", "]}", n,
                         kMaxListLength);
       },
       me},
      {"me", "[[],[],...] under \"organizations\"", roster,
       [](std::size_t n) {
         return repeated(R"({"account":["",""],"organizations":[)", "[]", "]}", n);
       },
       me},
      {"members", "250,000 shortest members and invitations", roster,
       [](std::size_t n) {
         std::string s = repeated(R"({"members":[)", R"(["","",""])", "]", n / 2, kMaxListLength);
         s.resize(s.find_last_not_of(' ') + 1);
         return repeated(s + R"(,"invitations":[)", R"(["","","",0])", "]}", n, kMaxListLength);
       },
       members},
      {"delivery", "[[],[],...] under an unknown key", record,
       [](std::size_t n) {
         return repeated(R"({"id":"d","partner":{},"state":"s","organization":["o","n"],"x":[)",
                         "[]", "]}", n);
       },
       reader<Delivery>(read_delivery)},
      {"delivery", "one long film title", record,
       [](std::size_t n) {
         const std::string head =
             R"({"id":"d","partner":{},"state":"s","organization":["o","n"],"film":")";
         return head + std::string(n - head.size() - 2, 'f') + "\"}";
       },
       reader<Delivery>(read_delivery)},
      {"tokens", "[[],[],...] under an unknown key", sign_in,
       [](std::size_t n) {
         return repeated(R"({"access_token":"a","refresh_token":"r","account":["u","e"],"x":[)",
                         "[]", "]}", n);
       },
       tokens},
  };
}

// ---- Error bodies of every route ------------------------------------------------------------

// The engine reads every non-2xx answer (grant request, session request, every receiver
// request) with one scan for its "detail", and the account client the same scan for its code.
// Read when the error carries a detail.
std::function<bool(const std::string&)> engine_error_reader() {
  return [](const std::string& body) {
    // What response_error does with an answer's body (without copying the body into one).
    const Error e = status_error(403, reply_detail(body));
    const auto* http = e.find<HttpError>();
    return http != nullptr && !http->detail.empty();
  };
}

// One long text, in `size` bytes, as the value of `key`.
std::string text_under(std::string_view key, std::size_t size) {
  std::string s = "{\"" + std::string(key) + "\":\"";
  s.append(size - s.size() - 2, 'A');
  return s + "\"}";
}

std::vector<Shape> error_body_shapes() {
  const std::size_t cap = HttpClientSettings{}.max_response_bytes;
  const auto engine = engine_error_reader();
  return {
      {"engine error body", "[\"\",\"\",...]", cap,
       [](std::size_t n) { return repeated("[", "\"\"", "]", n); }, engine},
      {"engine error body", "[[],[],...]", cap,
       [](std::size_t n) { return repeated("[", "[]", "]", n); }, engine},
      {"engine error body", "nested arrays", cap, [](std::size_t n) { return nested("", "", n); },
       engine},
      {"engine error body", "[[],[],...] beside \"detail\"", cap,
       [](std::size_t n) { return repeated(R"({"detail":"gone","x":[)", "[]", "]}", n); }, engine},
      {"engine error body", "one long \"detail\"", cap,
       [](std::size_t n) { return text_under("detail", n); }, engine},
      {"engine error body", "nested arrays inside \"detail\"", cap,
       [](std::size_t n) { return nested(R"({"detail":)", "}", n); }, engine},
      {"grant (2xx)", "one long text as \"company\"", cap,
       [](std::size_t n) { return text_under("company", n); },
       [](const std::string& body) { return decode_grant(body).has_value(); }},
      {"account error body", "one long \"detail\"", kListReplyCap,
       [](std::size_t n) { return text_under("detail", n); }, error_reader()},
      {"deliveries", "one long text as \"deliveries\"", kListReplyCap,
       [](std::size_t n) { return text_under("deliveries", n); },
       reader<DeliveryList>(read_delivery_list)},
  };
}

// ---- A grant's branding ----------------------------------------------------------------------

// A grant whose company's branding (any value the receiver likes) fills the answer. The
// branding is kept as its written text (compact, objects' members in order of their keys):
// the reading adds that text, about the body's size, and while an object's members are put in
// order a copy of them and a few words per member.
constexpr std::string_view kBrandingOpen = R"({"company":{"id":"c","name":"n","branding":)";
constexpr std::string_view kBrandingClose =
    R"(},"receiver_url":"https://r","authorization":"a","expires_at":0})";

std::string branding_list(std::string_view item, std::size_t size) {
  return repeated(std::string(kBrandingOpen) + "[", item, "]" + std::string(kBrandingClose), size);
}

// One object of `size` bytes whose keys ("k" and nine digits) come in descending order.
std::string branding_object(std::size_t size) {
  std::string s(kBrandingOpen);
  s += '{';
  const std::size_t count = (size - s.size() - kBrandingClose.size() - 1) / 15;
  char key[32];
  for (std::size_t i = count; i-- > 0;) {
    std::snprintf(key, sizeof key, "\"k%09zu\":0", i);
    if (i + 1 != count) s += ',';
    s += key;
  }
  s += '}';
  s += kBrandingClose;
  s.append(size - std::min(size, s.size()), ' ');
  return s;
}

std::vector<Shape> branding_shapes() {
  const std::size_t cap = HttpClientSettings{}.max_response_bytes;
  const auto grant = [](const std::string& body) { return decode_grant(body).has_value(); };
  // The grant and its company hold the branding: its list may hold items of 124 levels.
  const std::string deep = std::string(124, '[') + std::string(124, ']');
  return {
      {"grant (2xx) branding", "[[],[],...]", cap,
       [](std::size_t n) { return branding_list("[]", n); }, grant},
      {"grant (2xx) branding", "[[[...124 deep...]],...]", cap,
       [deep](std::size_t n) { return branding_list(deep, n); }, grant},
      {"grant (2xx) branding", "[{\"b\":1,\"a\":[]},...]: members to sort", cap,
       [](std::size_t n) { return branding_list(R"({"b":1,"a":[]})", n); }, grant},
      {"grant (2xx) branding", "one object, keys in descending order", cap,
       [](std::size_t n) { return branding_object(n); }, grant},
  };
}

// ---- Many small records ----------------------------------------------------------------------

// `count` copies of `item` between `open` and `close`, nothing more.
std::string unpadded(std::string_view open, std::string_view item, std::string_view close,
                     std::size_t count) {
  std::string s =
      repeated(open, item, close, open.size() + count * (item.size() + 1) + close.size(), count);
  s.resize(s.find_last_not_of(' ') + 1);
  return s;
}

// Shapes whose records cost more than their text: the most entries a list may hold, each the
// shortest, with nothing after them. A record costs the same whatever its text, so such a reply
// costs many times its own size; what bounds it is the limit of entries. Their multiple is
// stated against their own size and against the cap of their kind (target: the reading costs
// at most the cap: the list's limit times a record, and the text once).
std::vector<Shape> small_record_shapes() {
  const auto deliveries = reader<DeliveryList>(read_delivery_list);
  const auto members = reader<Members>(read_members);
  return {
      {"deliveries", "the most deliveries, each the shortest, unpadded", kListReplyCap,
       [](std::size_t) {
         return unpadded(R"({"deliveries":[)", kMinimalDelivery, "]}", kMaxListLength);
       },
       deliveries},
      {"authorizations", "the most authorizations, each the shortest, unpadded", kListReplyCap,
       [](std::size_t) {
         return unpadded(R"({"authorizations":[)", kMinimalAuthorization, "]}", kMaxListLength);
       },
       reader<AuthorizationList>(read_authorization_list)},
      {"members", "the most members and invitations, each the shortest", kRosterReplyCap,
       [](std::size_t) {
         return unpadded(R"({"members":[)", R"(["","",""])", "]", kMaxListLength) +
                unpadded(R"(,"invitations":[)", R"(["","","",0])", "]}", kMaxListLength);
       },
       members},
      {"deliveries", "100,000 realistic deliveries (about 1.4 kB each)", kListReplyCap,
       [](std::size_t) {
         return R"({"deliveries":)" +
                testing::json_array_text(100'000, testing::realistic_delivery) + "}";
       },
       deliveries},
  };
}

// Prints each shape's cost against its own size and against its cap; true when every one read
// costs at most its cap.
bool report_small_records(const Measure& floor) {
  std::printf("\nmany small records: the multiple of the body, and of the cap of its kind\n");
  std::printf("%-32s %-56s %9s %9s %8s %8s %9s %s\n", "operation (cap)", "shape", "body MiB",
              "peak MiB", "of body", "of cap", "cpu ms", "outcome");
  bool within = floor.ran;
  for (const Shape& s : small_record_shapes()) {
    const auto make = [&] { return s.make(s.cap); };
    const std::size_t body_size = make().size();  // the child's own count does not come back
    Measure m = measure(make, s.read);
    m.peak_mib = std::max(0.0, m.peak_mib - floor.peak_mib);
    const double body_mib = static_cast<double>(body_size) / (1 << 20);
    const double cap_mib = static_cast<double>(s.cap) / (1 << 20);
    within = within && m.ran && m.accepted && m.peak_mib <= cap_mib;
    const std::string op = std::string(s.operation) + " (" + std::to_string(s.cap >> 20) + " MiB)";
    std::printf("%-32s %-56s %9.2f %9.1f %8.2f %8.2f %9.0f %s\n", op.c_str(), s.name, body_mib,
                m.peak_mib, m.peak_mib / body_mib, m.peak_mib / cap_mib, m.cpu_ms,
                !m.ran ? "not measured" : (m.accepted ? "read" : "refused"));
    std::fflush(stdout);
  }
  std::printf("every shape of many small records within its cap: %s\n", within ? "yes" : "no");
  return within;
}

}  // namespace

int main(int argc, char** argv) {
  bool tree = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tree") == 0) {
      tree = true;
    } else {
      std::fprintf(stderr, "usage: %s [--tree]\n", argv[0]);
      return 2;
    }
  }
  std::printf("%-32s %-56s %9s %9s %8s %9s %s\n", "operation (cap)", "shape", "body MiB",
              "peak MiB", "multiple", "cpu ms", "outcome");
  // What a child's reading costs whatever it reads (its stack, the pages its code touches):
  // taken off every figure.
  const Measure floor = measure([] { return std::string("{}"); },
                                [](const std::string& body) { return !body.empty(); });
  std::printf("(floor of the measure, taken off: %.2f MiB)\n", floor.peak_mib);
  double worst = 0;
  bool all_ran = floor.ran;
  std::vector<Shape> all = shapes();
  for (Shape& s : error_body_shapes()) all.push_back(std::move(s));
  for (Shape& s : branding_shapes()) all.push_back(std::move(s));
  for (const Shape& s : all) {
    const auto make = [&] { return s.make(s.cap); };
    Measure m = measure(make, s.read);
    m.peak_mib = std::max(0.0, m.peak_mib - floor.peak_mib);
    all_ran = all_ran && m.ran;
    const double body_mib = static_cast<double>(s.cap) / (1 << 20);
    const double multiple = m.peak_mib / body_mib;
    worst = std::max(worst, multiple);
    const std::string op = std::string(s.operation) + " (" +
                           std::to_string(s.cap >= (1u << 20) ? s.cap >> 20 : s.cap >> 10) +
                           (s.cap >= (1u << 20) ? " MiB)" : " KiB)");
    std::printf("%-32s %-56s %9.2f %9.1f %8.2f %9.0f %s\n", op.c_str(), s.name, body_mib,
                m.peak_mib, multiple, m.cpu_ms,
                !m.ran ? "not measured" : (m.accepted ? "read" : "refused"));
    if (tree) {
      Measure t =
          measure(make, [](const std::string& body) { return parse_reply_body(body).has_value(); });
      t.peak_mib = std::max(0.0, t.peak_mib - floor.peak_mib);
      std::printf("%-32s %-56s %9.2f %9.1f %8.2f %9.0f %s\n", "", "  (the same, built whole)",
                  body_mib, t.peak_mib, t.peak_mib / body_mib, t.cpu_ms,
                  t.accepted ? "built" : "not JSON");
    }
    std::fflush(stdout);
  }
  std::printf("worst multiple of the body size: %.2f (target: at most 4)\n", worst);
  const bool small_within = report_small_records(floor);
  return all_ran && worst <= 4 && small_within ? 0 : 1;
}
