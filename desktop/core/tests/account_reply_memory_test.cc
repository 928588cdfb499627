// What one hostile reply of the central service costs the account client, on its routes: the
// lists, the profile and the grant request (made through the upload engine). Counted in
// bytes allocated by the requesting thread (allocation_meter.h), from the request until its
// result is in hand, the reply's own body included.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "account/account_client.h"
#include "allocation_meter.h"
#include "fake_account_api.h"
#include "large_documents.h"
#include "memory_credential_store.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::AllocationMeter;
using Kind = ApiError::Kind;

// Replies are tried at their route's cap, and at most at the HTTP layer's own.
constexpr std::size_t kHttpCap = HttpClientSettings{}.max_response_bytes;
// The table of shapes runs against a client whose caps are lowered to a quarter of that, with
// bodies of that size: the bound below is a multiple of the body and a fixed overhead, so a
// reader that keeps one copy too many fails at either size, for a quarter of the work. One
// case runs at the real caps, the proof that they hold there. (The grant goes through the
// upload engine's own client, whose cap is not lowered: its bodies are simply smaller than
// that cap.)
constexpr std::size_t kLoweredCap = kHttpCap / 4;
// Whatever the shape, a request costs at most its reply's body twice over, and a little more
// for the request itself (about 1 MiB, whatever the body).
constexpr std::size_t kMultiple = 2;
constexpr std::size_t kOverhead = 2u << 20;

using testing::long_text_to_size;
using testing::repeated_to_size;

enum class Route : std::uint8_t { Deliveries, Profile, Grant };

class AccountReplyMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (AccountClient* client : {client_.get(), lowered_client_.get()}) {
      ASSERT_TRUE(client->start_sign_in("ana@example.com", Language::English));
      ASSERT_TRUE(client->verify_pending_code(*api_.code_for(api_.last_attempt_id())));
    }
  }

  static AccountClientOptions lowered_caps() {
    AccountClientOptions options;
    options.http = HttpClientSettings{};
    options.http->max_response_bytes = kLoweredCap;
    return options;
  }

  // The size of the route's bodies: its cap, the lowered one for the table.
  static std::size_t cap(Route route, bool lowered) {
    if (lowered) return kLoweredCap;
    switch (route) {
      case Route::Deliveries:
        return std::min(reply_cap(ReplySize::List), kHttpCap);
      case Route::Profile:
        return std::min(reply_cap(ReplySize::Roster), kHttpCap);
      case Route::Grant:
        return kHttpCap;
    }
    return 0;
  }

  void answer(Route route, int status, std::string body) {
    switch (route) {
      case Route::Deliveries:
        api_.script("GET", "/v1/deliveries", status, std::move(body));
        return;
      case Route::Profile:
        api_.script("GET", "/v1/me", status, std::move(body));
        return;
      case Route::Grant:
        central_.set_raw_answer("inv-1", status, std::move(body));
        return;
    }
  }

  // The route's request: its ApiError, or none on success.
  std::optional<ApiError> send(Route route, AccountClient& client) {
    auto error = [](const auto& result) -> std::optional<ApiError> {
      if (result) return std::nullopt;
      return result.error();
    };
    switch (route) {
      case Route::Deliveries:
        return error(client.list_deliveries());
      case Route::Profile:
        return error(client.fetch_me());
      case Route::Grant:
        return error(client.fetch_grant("inv-1"));
    }
    return std::nullopt;
  }

  struct Measured {
    std::optional<ApiError> error;
    std::size_t peak = 0;
    bool refused = false;
  };
  Measured measure(Route route, bool lowered) {
    Measured m;
    AllocationMeter meter(4 * cap(route, lowered));
    try {
      m.error = send(route, lowered ? *lowered_client_ : *client_);
    } catch (const std::bad_alloc&) {
    }
    m.peak = meter.peak();
    m.refused = meter.over_budget();
    return m;
  }

  testing::FakeCentral central_;
  testing::FakeAccountApi api_{central_};
  std::shared_ptr<testing::MemoryCredentialStore> store_ =
      std::make_shared<testing::MemoryCredentialStore>();
  testing::TempDir dir_;
  std::shared_ptr<AccountClient> client_ =
      load_account(api_.url(), true, "Reelhaul 1.0.5 \xC2\xB7 Linux", store_, dir_.path());
  std::shared_ptr<testing::MemoryCredentialStore> lowered_store_ =
      std::make_shared<testing::MemoryCredentialStore>();
  testing::TempDir lowered_dir_;
  std::shared_ptr<AccountClient> lowered_client_ =
      load_account(api_.url(), true, "Reelhaul 1.0.5 \xC2\xB7 Linux", lowered_store_,
                   lowered_dir_.path(), lowered_caps());
};

const char* route_name(Route r) {
  switch (r) {
    case Route::Deliveries:
      return "deliveries";
    case Route::Profile:
      return "profile";
    case Route::Grant:
      return "grant";
  }
  return "?";
}

TEST_F(AccountReplyMemoryTest, HostileRepliesAtTheCapCostAtMostTwiceTheirBody) {
  struct Case {
    int status;
    const char* name;
    std::function<std::string(std::size_t)> make;
    // The error expected; for a cut detail, what it starts with.
    ApiError expected;
    bool cut_detail = false;
  };
  const Case cases[] = {
      {.status = 403,
       .name = "[\"\",\"\",...]",
       .make = [](std::size_t n) { return repeated_to_size("[", R"("")", "]", n); },
       .expected = ApiError::http("", 403)},
      {.status = 403,
       .name = "[[],[],...]",
       .make = [](std::size_t n) { return repeated_to_size("[", "[]", "]", n); },
       .expected = ApiError::http("", 403)},
      {.status = 403,
       .name = "[[],[],...] beside \"detail\"",
       .make =
           [](std::size_t n) {
             return repeated_to_size(R"({"detail":"no_access","x":[)", "[]", "]}", n);
           },
       .expected = ApiError::of(Kind::NoAccess)},
      {.status = 403,
       .name = "one long \"detail\"",
       .make = [](std::size_t n) { return long_text_to_size(R"({"detail":)", "}", n); },
       .expected = ApiError::http("AAAAAAAAAAAAAAAA", 403),
       .cut_detail = true},
      {.status = 200,
       .name = "one long text for the record",
       .make = [](std::size_t n) { return long_text_to_size(R"({"deliveries":)", "}", n); },
       .expected = ApiError::invalid_response()},
  };
  const auto check = [&](Route route, const Case& c, bool lowered) {
    SCOPED_TRACE(std::string(route_name(route)) + " " + std::to_string(c.status) + ": " + c.name +
                 (lowered ? ", lowered cap" : ""));
    const std::size_t size = cap(route, lowered);
    std::string body = c.make(size);
    if (c.status == 200 && route != Route::Deliveries) {
      // The record's first member holds the text instead.
      body = long_text_to_size(route == Route::Grant ? R"({"company":)" : R"({"account":)", "}",
                               size);
    }
    answer(route, c.status, std::move(body));
    const Measured m = measure(route, lowered);
    EXPECT_FALSE(m.refused) << "more than " << (4 * size >> 20) << " MiB";
    EXPECT_LE(m.peak, kMultiple * size + kOverhead) << (m.peak >> 20) << " MiB";
    // Each case's peak in hundredths of the body's size (--gtest_output=xml shows them).
    RecordProperty(std::string(route_name(route)) + "_" + std::to_string(&c - cases) +
                       (lowered ? "" : "_at_the_cap"),
                   std::to_string(m.peak * 100 / size));
    if (m.refused) return;
    ASSERT_TRUE(m.error.has_value());
    ApiError expected = c.expected;
    // What the grant's failure says goes through the upload engine first: an answer that
    // is not a grant has no status of its own there.
    if (route == Route::Grant && c.status == 200) expected = ApiError::http("", 0);
    if (c.cut_detail) {
      EXPECT_EQ(m.error->kind, Kind::Http);
      EXPECT_EQ(m.error->status, 403);
      EXPECT_TRUE(m.error->detail.starts_with(expected.detail)) << m.error->detail;
      EXPECT_LE(m.error->detail.size(), 160u);
    } else {
      EXPECT_EQ(*m.error, expected) << describe(*m.error).substr(0, 200);
    }
  };
  for (const Route route : {Route::Deliveries, Route::Profile, Route::Grant}) {
    for (const Case& c : cases) check(route, c, true);
  }
  // At the real cap: a long detail, which the error keeps a cut of.
  check(Route::Deliveries, cases[3], false);
}

}  // namespace
}  // namespace reelhaul
