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
// Whatever the shape, a request costs at most its answer's body twice over, and a little
// more for the request itself (the client, its connection, the state database).
constexpr std::size_t kMultiple = 2;
constexpr std::size_t kOverhead = 4u << 20;
// Beyond this an allocation fails, so that a fault shows as a failure of the test.
constexpr std::size_t kBudget = 4 * kCap;

// Bodies of exactly the cap.
std::string repeated(std::string_view open, std::string_view item, std::string_view close) {
  return testing::repeated_to_size(open, item, close, kCap);
}

std::string long_text(std::string_view open, std::string_view close, std::size_t size = kCap) {
  return testing::long_text_to_size(open, close, size);
}

// Arrays nested as deep as the size allows.
std::string nested(std::size_t size = kCap) {
  return std::string(size / 2, '[') + std::string(size / 2, ']');
}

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
  static void record_peak(Route route, std::size_t index, std::size_t peak) {
    std::string key = std::string(route_name(route)) + "_" + std::to_string(index);
    for (char& ch : key) {
      if (ch == ' ') ch = '_';
    }
    RecordProperty(key, std::to_string(peak * 100 / kCap));
  }

  void SetUp() override {
    svc.receiver.add_delivery("d1", "token-1");
    svc.receiver.accept_authorization("auth-1", "d2", "token-2", BusinessContext{});
    svc.start();
    auto client = build_http_client();
    ASSERT_TRUE(client);
    http = *client;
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

  // Sends the route's request; its error, or none on success.
  std::optional<Error> send(Route route) {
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
  HttpClientPtr http;
};

// Error answers of every hostile shape on every route: the error says what the body says, in
// a few bytes, and the request costs at most twice the body.
TEST_F(ReplyMemoryTest, ErrorAnswersAtTheCapCostAtMostTwiceTheirBody) {
  struct Shape {
    const char* name;
    std::function<std::string()> make;
    std::string detail_prefix;  // what the HttpError's detail starts with
  };
  const Shape shapes[] = {
      {.name = "[\"\",\"\",...]", .make = [] { return repeated("[", R"("")", "]"); }},
      {.name = "[[],[],...]", .make = [] { return repeated("[", "[]", "]"); }},
      {.name = "nested arrays", .make = [] { return nested(); }},
      {.name = "[[],[],...] beside \"detail\"",
       .make = [] { return repeated(R"({"detail":"no_access","x":[)", "[]", "]}"); },
       .detail_prefix = R"("no_access")"},
      {.name = "one long \"detail\"",
       .make = [] { return long_text(R"({"detail":)", "}"); },
       .detail_prefix = "\"AAAAAAAA"},
      {.name = "nested arrays in \"detail\"",
       .make = [] { return R"({"detail":)" + nested(kCap - 12) + "}"; },
       .detail_prefix = "[[[[[[[["},
  };
  for (const Route route : {Route::Grant, Route::Session, Route::Delivery}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::string(route_name(route)) + ": " + shape.name);
      answer(route, 403, shape.make());
      std::optional<Error> error;
      std::size_t peak = 0;
      bool refused = false;
      {
        AllocationMeter meter(kBudget);
        try {
          error = send(route);
        } catch (const std::bad_alloc&) {
        }
        peak = meter.peak();
        refused = meter.over_budget();
      }
      EXPECT_FALSE(refused) << "more than " << (kBudget >> 20) << " MiB";
      EXPECT_LE(peak, kMultiple * kCap + kOverhead) << peak / (1 << 20) << " MiB";
      record_peak(route, static_cast<std::size_t>(&shape - shapes), peak);
      if (refused) continue;
      ASSERT_TRUE(error.has_value());
      const auto* http_error = error->find<HttpError>();
      ASSERT_NE(http_error, nullptr) << error->full().substr(0, 200);
      EXPECT_EQ(http_error->status, 403);
      EXPECT_TRUE(http_error->detail.starts_with(shape.detail_prefix)) << http_error->detail;
      EXPECT_LE(http_error->detail.size(), 160u);
      EXPECT_LE(error->full().size(), 400u);
    }
  }
}

// Answers of 2xx that are not the record asked for: one long text where an object belongs,
// and a body of no known shape where any value will do.
TEST_F(ReplyMemoryTest, UnusableAnswersAtTheCapCostAtMostTwiceTheirBody) {
  struct Case {
    Route route;
    const char* name;
    std::function<std::string()> make;
    bool accepted;
  };
  const Case cases[] = {
      {.route = Route::Grant,
       .name = R"({"company":"AAAA..."})",
       .make = [] { return long_text(R"({"company":)", "}"); },
       .accepted = false},
      {.route = Route::Delivery,
       .name = R"({"files":"AAAA..."})",
       .make = [] { return long_text(R"({"files":)", "}"); },
       .accepted = false},
      {.route = Route::Session,
       .name = R"({"context":"AAAA..."})",
       .make = [] { return long_text(R"({"context":)", "}"); },
       .accepted = false},
      {.route = Route::FileCompletion,
       .name = "[[],[],...]",
       .make = [] { return repeated("[", "[]", "]"); },
       .accepted = true},
      {.route = Route::FileCompletion,
       .name = "[\"\",\"\",...]",
       .make = [] { return repeated("[", R"("")", "]"); },
       .accepted = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(route_name(c.route)) + ": " + c.name);
    answer(c.route, 200, c.make());
    std::optional<Error> error;
    std::size_t peak = 0;
    bool refused = false;
    {
      AllocationMeter meter(kBudget);
      try {
        error = send(c.route);
      } catch (const std::bad_alloc&) {
      }
      peak = meter.peak();
      refused = meter.over_budget();
    }
    EXPECT_FALSE(refused) << "more than " << (kBudget >> 20) << " MiB";
    EXPECT_LE(peak, kMultiple * kCap + kOverhead) << peak / (1 << 20) << " MiB";
    record_peak(c.route, static_cast<std::size_t>(&c - cases), peak);
    if (refused) continue;
    EXPECT_EQ(!error.has_value(), c.accepted) << (error ? error->full().substr(0, 200) : "");
    if (error) {
      EXPECT_EQ(error->message(), "Invalid receiver response");
      EXPECT_LE(error->full().size(), 400u) << error->full().substr(0, 400);
    }
  }
}

// A grant whose company's branding (any value the receiver likes) fills the answer: the
// branding is kept as its written text, so a grant costs its body and that text, plus a copy
// of an object's members while they are put in order and a few words per member.
TEST_F(ReplyMemoryTest, GrantsWithABrandingAtTheCapCostASmallMultipleOfTheirBody) {
  static constexpr std::string_view kOpen = R"({"company":{"id":"c","name":"n","branding":)";
  static constexpr std::string_view kClose =
      R"(},"receiver_url":"http://r.invalid","authorization":"a","expires_at":0})";
  const auto grant = [](std::string_view open, std::string_view item, std::string_view close) {
    return repeated(std::string(kOpen) + std::string(open), item,
                    std::string(close) + std::string(kClose));
  };
  // Items nested as deep as a branding may be: the grant and the company hold it, so it may
  // open 125 levels of its own, one of them its list.
  const std::string deep_item = nested(2 * 124);
  struct Shape {
    const char* name;
    std::function<std::string()> make;
    std::size_t multiple;  // of the body, with kOverhead above it
    std::string_view message;  // empty: accepted
  };
  const Shape shapes[] = {
      {.name = "[[],[],...]", .make = [&] { return grant("[", "[]", "]"); }, .multiple = 2},
      {.name = "[[[...124 deep...]],...]",
       .make = [&] { return grant("[", deep_item, "]"); },
       .multiple = 2},
      {.name = "[{\"b\":1,\"a\":[]},...]: members to sort",
       .make = [&] { return grant("[", R"({"b":1,"a":[]})", "]"); },
       .multiple = 2},
      // Each member's place is kept (a word each) to put the members in order.
      {.name = "one object of keys in order",
       .make =
           [] {
             return std::string(kOpen) +
                    testing::distinct_key_object(kCap - kOpen.size() - kClose.size() - 64) +
                    std::string(kClose);
           },
       .multiple = 3},
      {.name = "one object of random keys to sort: their places, then a copy",
       .make =
           [] {
             const std::size_t count = (kCap - kOpen.size() - kClose.size()) / 28;
             std::string text = std::string(kOpen) + testing::object_of_keys(testing::random_keys(count)) +
                                std::string(kClose);
             return text;
           },
       .multiple = 4},
      {.name = "one object of keys in descending order: each one out of order",
       .make =
           [] {
             const std::size_t room = kCap - kOpen.size() - kClose.size();
             // "k" and nine digits, then ":0,": 15 bytes a member.
             const std::size_t count = room / 15;
             std::string text(kOpen);
             text.reserve(kCap);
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
      {.name = "one long text", .make = [] { return long_text(kOpen, kClose); }, .multiple = 2},
      {.name = "nested arrays",
       .make =
           [] {
             return std::string(kOpen) + nested(kCap - kOpen.size() - kClose.size()) +
                    std::string(kClose);
           },
       .multiple = 2,
       .message = "recursion limit exceeded at line 1 column "},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string body = shape.make();
    const std::size_t body_size = body.size();
    svc.central.set_raw_answer("inv-1", 200, body);
    Result<Grant> g = std::unexpected(Error::msg("not sent"));
    std::size_t peak = 0;
    bool refused = false;
    {
      AllocationMeter meter(std::max(kBudget, (shape.multiple + 1) * body_size));
      try {
        g = request_authorization(*http, svc.central.url(), "access-token", "inv-1", true);
      } catch (const std::bad_alloc&) {
      }
      peak = meter.peak();
      refused = meter.over_budget();
    }
    EXPECT_FALSE(refused) << "over the budget";
    EXPECT_LE(peak, shape.multiple * body_size + kOverhead)
        << peak / (1 << 20) << " MiB for " << body_size / (1 << 20) << " MiB";
    RecordProperty(std::string("branding_") + std::to_string(&shape - shapes),
                   std::to_string(peak * 100 / body_size));
    if (refused) continue;
    if (shape.message.empty()) {
      ASSERT_TRUE(g) << g.error().full().substr(0, 200);
      const std::string& text = g->company.branding.text();
      EXPECT_GT(text.size(), kCap / 2);
      EXPECT_EQ(text.find(' '), std::string::npos);
    } else {
      ASSERT_FALSE(g);
      EXPECT_NE(g.error().full().find(shape.message), std::string::npos) << g.error().full();
    }
  }
}

}  // namespace
}  // namespace reelhaul
