// What one hostile answer at the HTTP layer's cap costs the engine, on each of its routes: the
// grant request to the central service, the session request and a delivery request to the
// receiver. Counted in bytes allocated by the requesting thread (allocation_meter.h), from
// the request until its result is in hand, the answer's own body included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "allocation_meter.h"
#include "cloud/authorization.h"
#include "cloud/receiver_client.h"
#include "fake_receiver.h"
#include "large_documents.h"
#include "network/http_client.h"
#include "network/network_failure.h"
#include "temp_dir.h"
#include "transfer/receiver_session.h"

namespace reelhaul {
namespace {

using testing::AllocationMeter;
using testing::Fault;

// The engine's clients keep answers of up to 64 MiB.
constexpr std::size_t kCap = HttpClientSettings{}.max_response_bytes;
// The tables of shapes run against a client given an eighth of that cap, with bodies at that
// cap: every bound below is a multiple of the body and an overhead in proportion to the cap,
// so a reader that keeps one copy too many fails at either size, for an eighth of the work.
// One case of each table runs at the engine's own cap, the proof that it holds there.
constexpr std::size_t kTableCap = kCap / 8;
// Whatever the shape, a request costs at most its answer's body twice over, and a little
// more for the request itself (the client, its connection, the state database): a sixteenth
// of the cap, 4 MiB at the engine's.
constexpr std::size_t kMultiple = 2;
constexpr std::size_t overhead(std::size_t cap) { return cap / 16; }
// Beyond this an allocation fails, so that a fault shows as a failure of the test.
constexpr std::size_t budget(std::size_t cap) { return 4 * cap; }

// Bodies of exactly `cap` bytes.
std::string repeated(std::string_view open, std::string_view item, std::string_view close,
                     std::size_t cap) {
  return testing::repeated_to_size(open, item, close, cap);
}

std::string long_text(std::string_view open, std::string_view close, std::size_t size) {
  return testing::long_text_to_size(open, close, size);
}

// Arrays nested as deep as the size allows.
std::string nested(std::size_t size) {
  return std::string(size / 2, '[') + std::string(size / 2, ']');
}

std::string cap_name(std::size_t cap) { return std::to_string(cap >> 20) + " MiB cap"; }

enum class Route : std::uint8_t { Grant, Session, Delivery, FileCompletion };

const char* route_name(Route r) {
  switch (r) {
    case Route::Grant:
      return "grant request";
    case Route::Session:
      return "session request";
    case Route::Delivery:
      return "delivery request";
    case Route::FileCompletion:
      return "file completion";
  }
  return "?";
}

class ReplyMemoryTest : public ::testing::Test {
 protected:
  // Each case's peak as a property of the test (--gtest_output=xml shows them), as hundredths
  // of the body's size.
  static void record_peak(Route route, std::size_t index, std::size_t cap, std::size_t peak) {
    std::string key = std::string(route_name(route)) + "_" + std::to_string(index);
    if (cap == kCap) key += "_at_the_cap";
    for (char& ch : key) {
      if (ch == ' ') ch = '_';
    }
    RecordProperty(key, std::to_string(peak * 100 / cap));
  }

  void SetUp() override {
    svc.receiver.add_delivery("d1", "token-1");
    svc.receiver.accept_authorization("auth-1", "d2", "token-2", BusinessContext{});
    svc.start();
    auto client = build_http_client();
    ASSERT_TRUE(client);
    engine_http = *client;
    HttpClientSettings table_settings;
    table_settings.max_response_bytes = kTableCap;
    auto table_client = build_http_client(table_settings);
    ASSERT_TRUE(table_client);
    table_http = *table_client;
  }

  // The engine's client for answers at its cap, the tables' for answers at theirs.
  const HttpClientPtr& client_for(std::size_t cap) const {
    return cap == kCap ? engine_http : table_http;
  }

  // Makes the route answer `status` with `body` once.
  void answer(Route route, int status, std::string body) {
    switch (route) {
      case Route::Grant:
        svc.central.set_raw_answer("inv-1", status, std::move(body));
        return;
      case Route::Session:
        svc.receiver.add_fault("POST", "/v1/sessions", Fault::body_text(status, std::move(body)));
        return;
      case Route::Delivery:
        svc.receiver.add_fault("GET", delivery_path("d1"),
                               Fault::body_text(status, std::move(body)));
        return;
      case Route::FileCompletion:
        svc.receiver.add_fault("POST", delivery_path("d1") + "/files/f1/complete",
                               Fault::body_text(status, std::move(body)));
        return;
    }
  }

  // Sends the route's request with `http`; its error, or none on success.
  std::optional<Error> send(Route route, const HttpClientPtr& http) {
    auto outcome = [&]() -> Status {
      switch (route) {
        case Route::Grant: {
          auto g = request_authorization(*http, svc.central.url(), "access-token", "inv-1", true);
          if (!g) return std::unexpected(g.error());
          return {};
        }
        case Route::Session: {
          TransferOptions o;
          o.state = dir / "state.sqlite";
          o.central = "http://central.invalid";
          o.invitation = "inv-1";
          o.grant = Grant{Company{"c1", "Cinema", Json(nullptr)}, svc.receiver.url(), "auth-1", 0};
          o.allow_http = true;
          std::filesystem::remove(session_file_path(o.state));
          auto s = open_receiver_session(o, o.state, http);
          if (!s) return std::unexpected(s.error());
          return {};
        }
        case Route::Delivery:
        case Route::FileCompletion: {
          ReceiverClient client(svc.receiver.url(), "token-1", default_retry_policy(), http,
                                make_pause_flag(), [](TransferEvent) {});
          if (route == Route::Delivery) {
            auto d = client.get_delivery(delivery_path("d1"));
            if (!d) return std::unexpected(d.error());
            return {};
          }
          auto done = client.post_json(delivery_path("d1") + "/files/f1/complete", Json::object());
          if (!done) return std::unexpected(done.error());
          return {};
        }
      }
      return {};
    }();
    if (outcome) return std::nullopt;
    return outcome.error();
  }

  testing::TempDir dir;
  testing::FakeServices svc;
  HttpClientPtr engine_http;
  HttpClientPtr table_http;
};

// Error answers of every hostile shape on every route: the error says what the body says, in
// a few bytes, and the request costs at most twice the body.
TEST_F(ReplyMemoryTest, ErrorAnswersAtTheCapCostAtMostTwiceTheirBody) {
  struct Shape {
    const char* name;
    std::function<std::string(std::size_t cap)> make;
    std::string detail_prefix;  // what the HttpError's detail starts with
  };
  const Shape shapes[] = {
      {.name = "[\"\",\"\",...]",
       .make = [](std::size_t cap) { return repeated("[", R"("")", "]", cap); }},
      {.name = "[[],[],...]",
       .make = [](std::size_t cap) { return repeated("[", "[]", "]", cap); }},
      {.name = "nested arrays", .make = [](std::size_t cap) { return nested(cap); }},
      {.name = "[[],[],...] beside \"detail\"",
       .make =
           [](std::size_t cap) {
             return repeated(R"({"detail":"no_access","x":[)", "[]", "]}", cap);
           },
       .detail_prefix = R"("no_access")"},
      {.name = "one long \"detail\"",
       .make = [](std::size_t cap) { return long_text(R"({"detail":)", "}", cap); },
       .detail_prefix = "\"AAAAAAAA"},
      {.name = "nested arrays in \"detail\"",
       .make = [](std::size_t cap) { return R"({"detail":)" + nested(cap - 12) + "}"; },
       .detail_prefix = "[[[[[[[["},
  };
  const auto check = [&](Route route, const Shape& shape, std::size_t cap) {
    SCOPED_TRACE(std::string(route_name(route)) + ": " + shape.name + ", " + cap_name(cap));
    answer(route, 403, shape.make(cap));
    std::optional<Error> error;
    std::size_t peak = 0;
    bool refused = false;
    {
      AllocationMeter meter(budget(cap));
      try {
        error = send(route, client_for(cap));
      } catch (const std::bad_alloc&) {
      }
      peak = meter.peak();
      refused = meter.over_budget();
    }
    EXPECT_FALSE(refused) << "more than " << (budget(cap) >> 20) << " MiB";
    EXPECT_LE(peak, kMultiple * cap + overhead(cap)) << peak / (1 << 20) << " MiB";
    record_peak(route, static_cast<std::size_t>(&shape - shapes), cap, peak);
    if (refused) return;
    ASSERT_TRUE(error.has_value());
    const auto* http_error = error->find<HttpError>();
    ASSERT_NE(http_error, nullptr) << error->full().substr(0, 200);
    EXPECT_EQ(http_error->status, 403);
    EXPECT_TRUE(http_error->detail.starts_with(shape.detail_prefix)) << http_error->detail;
    EXPECT_LE(http_error->detail.size(), 160u);
    EXPECT_LE(error->full().size(), 400u);
  };
  for (const Route route : {Route::Grant, Route::Session, Route::Delivery}) {
    for (const Shape& shape : shapes) check(route, shape, kTableCap);
  }
  // The costliest shape, at the engine's cap.
  check(Route::Grant, shapes[5], kCap);
}

// Answers of 2xx that are not the record asked for: one long text where an object belongs,
// and a body of no known shape where any value will do.
TEST_F(ReplyMemoryTest, UnusableAnswersAtTheCapCostAtMostTwiceTheirBody) {
  struct Case {
    Route route;
    const char* name;
    std::function<std::string(std::size_t cap)> make;
    bool accepted;
  };
  const Case cases[] = {
      {.route = Route::Grant,
       .name = R"({"company":"AAAA..."})",
       .make = [](std::size_t cap) { return long_text(R"({"company":)", "}", cap); },
       .accepted = false},
      {.route = Route::Delivery,
       .name = R"({"files":"AAAA..."})",
       .make = [](std::size_t cap) { return long_text(R"({"files":)", "}", cap); },
       .accepted = false},
      {.route = Route::Session,
       .name = R"({"context":"AAAA..."})",
       .make = [](std::size_t cap) { return long_text(R"({"context":)", "}", cap); },
       .accepted = false},
      {.route = Route::FileCompletion,
       .name = "[[],[],...]",
       .make = [](std::size_t cap) { return repeated("[", "[]", "]", cap); },
       .accepted = true},
      {.route = Route::FileCompletion,
       .name = "[\"\",\"\",...]",
       .make = [](std::size_t cap) { return repeated("[", R"("")", "]", cap); },
       .accepted = true},
  };
  const auto check = [&](const Case& c, std::size_t cap) {
    SCOPED_TRACE(std::string(route_name(c.route)) + ": " + c.name + ", " + cap_name(cap));
    answer(c.route, 200, c.make(cap));
    std::optional<Error> error;
    std::size_t peak = 0;
    bool refused = false;
    {
      AllocationMeter meter(budget(cap));
      try {
        error = send(c.route, client_for(cap));
      } catch (const std::bad_alloc&) {
      }
      peak = meter.peak();
      refused = meter.over_budget();
    }
    EXPECT_FALSE(refused) << "more than " << (budget(cap) >> 20) << " MiB";
    EXPECT_LE(peak, kMultiple * cap + overhead(cap)) << peak / (1 << 20) << " MiB";
    record_peak(c.route, static_cast<std::size_t>(&c - cases), cap, peak);
    if (refused) return;
    EXPECT_EQ(!error.has_value(), c.accepted) << (error ? error->full().substr(0, 200) : "");
    if (error) {
      EXPECT_EQ(error->message(), "Invalid receiver response");
      EXPECT_LE(error->full().size(), 400u) << error->full().substr(0, 400);
    }
  };
  for (const Case& c : cases) check(c, kTableCap);
  // An answer that is kept whole, at the engine's cap.
  check(cases[3], kCap);
}

// A grant whose company's branding (any value the receiver likes) fills the answer: the
// branding is kept as its written text, so a grant costs its body and that text, plus a copy
// of an object's members while they are put in order and a few words per member.
TEST_F(ReplyMemoryTest, GrantsWithABrandingAtTheCapCostASmallMultipleOfTheirBody) {
  static constexpr std::string_view kOpen = R"({"company":{"id":"c","name":"n","branding":)";
  static constexpr std::string_view kClose =
      R"(},"receiver_url":"http://r.invalid","authorization":"a","expires_at":0})";
  const auto grant = [](std::string_view open, std::string_view item, std::string_view close,
                        std::size_t cap) {
    return repeated(std::string(kOpen) + std::string(open), item,
                    std::string(close) + std::string(kClose), cap);
  };
  // Items nested as deep as a branding may be: the grant and the company hold it, so it may
  // open 125 levels of its own, one of them its list.
  const std::string deep_item = nested(2 * 124);
  struct Shape {
    const char* name;
    std::function<std::string(std::size_t cap)> make;
    std::size_t multiple;  // of the body, with the overhead above it
    std::string_view message;  // empty: accepted
  };
  const Shape shapes[] = {
      {.name = "[[],[],...]",
       .make = [&](std::size_t cap) { return grant("[", "[]", "]", cap); },
       .multiple = 2},
      {.name = "[[[...124 deep...]],...]",
       .make = [&](std::size_t cap) { return grant("[", deep_item, "]", cap); },
       .multiple = 2},
      {.name = "[{\"b\":1,\"a\":[]},...]: members to sort",
       .make = [&](std::size_t cap) { return grant("[", R"({"b":1,"a":[]})", "]", cap); },
       .multiple = 2},
      // Each member's place is kept (a word each) to put the members in order.
      {.name = "one object of keys in order",
       .make =
           [](std::size_t cap) {
             return std::string(kOpen) +
                    testing::distinct_key_object(cap - kOpen.size() - kClose.size() - 64) +
                    std::string(kClose);
           },
       .multiple = 3},
      {.name = "one object of random keys to sort: their places, then a copy",
       .make =
           [](std::size_t cap) {
             const std::size_t count = (cap - kOpen.size() - kClose.size()) / 28;
             std::string text = std::string(kOpen) + testing::object_of_keys(testing::random_keys(count)) +
                                std::string(kClose);
             return text;
           },
       .multiple = 4},
      {.name = "one object of keys in descending order: each one out of order",
       .make =
           [](std::size_t cap) {
             const std::size_t room = cap - kOpen.size() - kClose.size();
             // "k" and nine digits, then ":0,": 15 bytes a member.
             const std::size_t count = room / 15;
             std::string text(kOpen);
             text.reserve(cap);
             text += '{';
             for (std::size_t i = count; i-- > 0;) {
               text += '"';
               text += testing::distinct_key(i);
               text += "\":0";
               if (i > 0) text += ',';
             }
             text += '}';
             return text + std::string(kClose);
           },
       .multiple = 4},
      {.name = "one long text",
       .make = [](std::size_t cap) { return long_text(kOpen, kClose, cap); },
       .multiple = 2},
      {.name = "nested arrays",
       .make =
           [](std::size_t cap) {
             return std::string(kOpen) + nested(cap - kOpen.size() - kClose.size()) +
                    std::string(kClose);
           },
       .multiple = 2,
       .message = "recursion limit exceeded at line 1 column "},
  };
  const auto check = [&](const Shape& shape, std::size_t cap) {
    SCOPED_TRACE(std::string(shape.name) + ", " + cap_name(cap));
    const std::string body = shape.make(cap);
    const std::size_t body_size = body.size();
    svc.central.set_raw_answer("inv-1", 200, body);
    Result<Grant> g = std::unexpected(Error::msg("not sent"));
    std::size_t peak = 0;
    bool refused = false;
    {
      AllocationMeter meter(std::max(budget(cap), (shape.multiple + 1) * body_size));
      try {
        g = request_authorization(*client_for(cap), svc.central.url(), "access-token", "inv-1",
                                  true);
      } catch (const std::bad_alloc&) {
      }
      peak = meter.peak();
      refused = meter.over_budget();
    }
    EXPECT_FALSE(refused) << "over the budget";
    EXPECT_LE(peak, shape.multiple * body_size + overhead(cap))
        << peak / (1 << 20) << " MiB for " << body_size / (1 << 20) << " MiB";
    RecordProperty(std::string("branding_") + std::to_string(&shape - shapes) +
                       (cap == kCap ? "_at_the_cap" : ""),
                   std::to_string(peak * 100 / body_size));
    if (refused) return;
    if (shape.message.empty()) {
      ASSERT_TRUE(g) << g.error().full().substr(0, 200);
      const std::string& text = g->company.branding.text();
      EXPECT_GT(text.size(), cap / 2);
      EXPECT_EQ(text.find(' '), std::string::npos);
    } else {
      ASSERT_FALSE(g);
      EXPECT_NE(g.error().full().find(shape.message), std::string::npos) << g.error().full();
    }
  };
  for (const Shape& shape : shapes) check(shape, kTableCap);
  // The shape that costs the most for its size, at the engine's cap.
  check(shapes[5], kCap);
}

}  // namespace
}  // namespace reelhaul
