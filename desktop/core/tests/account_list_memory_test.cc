// What loading the account's lists and roster costs in memory, from the request to the records,
// counted exactly: the bytes the calling thread holds (allocation_meter.h; the fake service
// answers on threads of its own and is not counted), so the figures are the same with or
// without sanitizers and on a busy machine.
//
// The rule: while a reply is read, the client holds the reply's text once and the records it
// keeps, and little more; a list over the program's limits is refused, and costs no records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_client.h"
#include "allocation_meter.h"
#include "fake_http_server.h"
#include "large_documents.h"
#include "memory_credential_store.h"
#include "realistic_records.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::FakeHttpServer;
using testing::MemoryCredentialStore;
using testing::repeated;

constexpr std::int64_t kMiB = 1 << 20;

// What one call cost: the peak of what the thread held during it, what it still held with the
// result in hand (the records kept), and the outcome.
struct Cost {
  std::int64_t peak = 0;
  std::int64_t kept = 0;
  std::size_t entries = 0;
  std::optional<ApiError> error;
};

template <class T>
std::size_t entries_of(const std::vector<T>& list) {
  return list.size();
}
std::size_t entries_of(const Members& m) {
  return m.members.size() + m.invitations.size();
}
std::size_t entries_of(const Me& me) {
  return me.organizations.size() + me.pending_member_invitations.size();
}

// Replies as large as a cap allows, whose bounds are in proportion to the reply, are read
// against the lists' cap lowered to an eighth: the same proof for an eighth of the work. The
// roster's replies of the same shapes are read at its own cap, the proof that a real cap holds.
constexpr std::size_t kLoweredCap = kListReplyCap / 8;

// Far above what any row may cost: a reader gone wrong fails here instead of taking the machine.
constexpr std::size_t kBudget = std::size_t{3} << 30;

template <class F>
Cost measure(F call) {
  Cost cost;
  testing::AllocationMeter meter(kBudget);
  {
    auto result = call();
    cost.kept = static_cast<std::int64_t>(meter.live());
    if (result) {
      cost.entries = entries_of(*result);
    } else {
      cost.error = result.error();
    }
  }
  cost.peak = static_cast<std::int64_t>(meter.peak());
  EXPECT_FALSE(meter.over_budget());
  return cost;
}

// A reply: `text`, then spaces up to `size` bytes (so that a reply at a cap costs the test no
// second copy), sent with its length declared or in chunks of unknown total.
struct Reply {
  std::shared_ptr<const std::string> text;
  std::size_t size = 0;
  bool chunked = false;
};

void serve(const Reply& reply, httplib::Response& res) {
  // The bytes from `offset` on, at most 64 KiB of them.
  auto piece = [text = reply.text, size = reply.size](std::size_t offset) -> std::string_view {
    static const std::string spaces(64 << 10, ' ');
    const std::size_t n = std::min<std::size_t>(size - offset, 64 << 10);
    if (offset < text->size()) return std::string_view(*text).substr(offset, n);
    return std::string_view(spaces).substr(0, n);
  };
  if (!reply.chunked) {
    res.set_content_provider(
        reply.size, "application/json",
        [piece](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          const std::string_view bytes = piece(offset).substr(0, length);
          return sink.write(bytes.data(), bytes.size());
        });
    return;
  }
  auto offset = std::make_shared<std::size_t>(0);
  res.set_chunked_content_provider(
      "application/json", [piece, offset, size = reply.size](std::size_t, httplib::DataSink& sink) {
        if (*offset == size) {
          sink.done();
          return true;
        }
        const std::string_view bytes = piece(*offset);
        *offset += bytes.size();
        return sink.write(bytes.data(), bytes.size());
      });
}

// The account API's read routes, each answering with the reply set for it.
class ReplyMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route("POST", "/v1/auth/refresh", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"access_token":"a","access_expires_at":4102444800,"refresh_token":"r",)"
                      R"("account":{"id":"u","email":"ana@example.com"}})",
                      "application/json");
    });
    for (const char* path :
         {"/v1/deliveries", "/v1/authorizations", "/v1/me", "/v1/organizations/org-1/members"}) {
      server_.route(
          "GET", path,
          [this, path = std::string(path)](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            serve(replies_[path], res);
          });
    }
    server_.start();
    ASSERT_TRUE(store_->set("refresh_token", "r"));
    client_ = load_account(server_.url(), true, "Reelhaul test", store_, dir_.path());
    AccountClientOptions lowered;
    lowered.http = HttpClientSettings{};
    lowered.http->max_response_bytes = kLoweredCap;
    lowered_client_ = load_account(server_.url(), true, "Reelhaul test", store_,
                                   lowered_dir_.path(), lowered);
    // The first call refreshes the token; the measured ones only ask for their reply.
    set_reply("/v1/deliveries", Reply{std::make_shared<std::string>(R"({"deliveries":[]})")});
    ASSERT_TRUE(client_->list_deliveries());
    ASSERT_TRUE(lowered_client_->list_deliveries());
  }

  void set_reply(const std::string& path, Reply reply) {
    if (reply.size < reply.text->size()) reply.size = reply.text->size();
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }

  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  FakeHttpServer server_;
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  testing::TempDir dir_;
  testing::TempDir lowered_dir_;
  std::shared_ptr<AccountClient> client_;
  std::shared_ptr<AccountClient> lowered_client_;  // every cap at most kLoweredCap
};

enum class Operation : std::uint8_t { Deliveries, Authorizations, Members, Me };

const char* path_of(Operation op) {
  switch (op) {
    case Operation::Deliveries:
      return "/v1/deliveries";
    case Operation::Authorizations:
      return "/v1/authorizations";
    case Operation::Members:
      return "/v1/organizations/org-1/members";
    case Operation::Me:
      break;
  }
  return "/v1/me";
}

Cost call(AccountClient& client, Operation op) {
  switch (op) {
    case Operation::Deliveries:
      return measure([&] { return client.list_deliveries(); });
    case Operation::Authorizations:
      return measure([&] { return client.list_authorizations(); });
    case Operation::Members:
      return measure([&] { return client.list_members("org-1"); });
    case Operation::Me:
      break;
  }
  return measure([&] { return client.fetch_me(); });
}

// `head`, one text of `fill` characters, `tail`: exactly `size` bytes.
std::string one_text(std::string_view head, std::string_view tail, std::size_t size) {
  std::string s;
  s.reserve(size);
  s += head;
  s.append(size - head.size() - tail.size(), 'f');
  s += tail;
  return s;
}

constexpr const char* kShortestDelivery = R"(["",[],null,null,null,null,null,0,"",["",""]])";
constexpr const char* kShortestAuthorization = R"(["",[],null,null,0,0,0,0,0,"",["",""]])";

const std::string& realistic_deliveries() {
  static const std::string text =
      R"({"deliveries":)" + testing::json_array_text(100'000, testing::realistic_delivery) + "}";
  return text;
}

ApiError list_refused(const char* reason) {
  return ApiError::http(reason, 200);
}

TEST_F(ReplyMemoryTest, RepliesCostTheirTextOnceAndTheRecordsKept) {
  struct Case {
    const char* name;
    Operation op;
    std::function<std::string()> text;
    std::size_t size = 0;  // padded with spaces to this size (0: the text's own)
    bool chunked = false;
    std::size_t entries = 0;          // read
    std::optional<ApiError> refusal;  // or refused with this
    std::int64_t allowance = kMiB;    // beyond the text and the records kept
    bool lowered_cap = false;         // read by the client whose caps are kLoweredCap
  };
  const std::size_t list_cap = kListReplyCap;
  const std::size_t roster_cap = kRosterReplyCap;
  const std::size_t most = kMaxListLength;
  const Case cases[] = {
      {.name = "100,000 realistic deliveries",
       .op = Operation::Deliveries,
       .text = [] { return realistic_deliveries(); },
       .entries = 100'000},
      {.name = "100,000 realistic deliveries, sent in chunks of unknown total",
       .op = Operation::Deliveries,
       .text = [] { return realistic_deliveries(); },
       .chunked = true,
       .entries = 100'000},
      {.name = "the most deliveries a list may hold, each the shortest",
       .op = Operation::Deliveries,
       .text = [&] { return repeated(R"({"deliveries":[)", kShortestDelivery, "]}", most); },
       .entries = most},
      {.name = "one delivery more than a list may hold",
       .op = Operation::Deliveries,
       .text = [&] { return repeated(R"({"deliveries":[)", kShortestDelivery, "]}", most + 1); },
       .refusal = list_refused("list_too_long")},
      {.name = "one film title as long as the lowered cap allows",
       .op = Operation::Deliveries,
       .text =
           [&] {
             return one_text(
                 R"({"deliveries":[{"id":"d","partner":{},"state":"s","organization":["o","n"],"film":")",
                 R"("}]})", kLoweredCap);
           },
       .entries = 1,
       .lowered_cap = true},
      {.name = "deliveries padded one byte over the cap",
       .op = Operation::Deliveries,
       .text = [] { return std::string(R"({"deliveries":[]})"); },
       .size = list_cap + 1,
       .refusal = list_refused("list_too_large")},
      {.name = "deliveries over the cap, sent in chunks of unknown total",
       .op = Operation::Deliveries,
       .text = [] { return std::string(R"({"deliveries":[]})"); },
       .size = list_cap + 1,
       .chunked = true,
       .refusal = list_refused("list_too_large"),
       .allowance = static_cast<std::int64_t>(list_cap) + kMiB},
      // One bit per open array while it is skipped, grown as the arrays open.
      {.name = "arrays nested as deep as the lowered cap allows, under an unknown key",
       .op = Operation::Deliveries,
       .text =
           [&] { return testing::nested_arrays(R"({"x":)", R"(,"deliveries":[]})", kLoweredCap); },
       .entries = 0,
       .allowance = static_cast<std::int64_t>(kLoweredCap / 4),
       .lowered_cap = true},
      {.name = "the most authorizations a list may hold, each the shortest",
       .op = Operation::Authorizations,
       .text =
           [&] { return repeated(R"({"authorizations":[)", kShortestAuthorization, "]}", most); },
       .entries = most},
      {.name = "one authorization more than a list may hold",
       .op = Operation::Authorizations,
       .text =
           [&] {
             return repeated(R"({"authorizations":[)", kShortestAuthorization, "]}", most + 1);
           },
       .refusal = list_refused("list_too_long")},
      {.name = "100,000 realistic members and 100,000 invitations",
       .op = Operation::Members,
       .text =
           [] {
             return R"({"members":)" +
                    testing::json_array_text(100'000, testing::realistic_member) +
                    R"(,"invitations":)" +
                    testing::json_array_text(100'000, testing::realistic_member_invitation) + "}";
           },
       .entries = 200'000},
      {.name = "the most members and invitations a roster may hold, each the shortest",
       .op = Operation::Members,
       .text =
           [&] {
             std::string s = repeated(R"({"members":[)", R"(["","",""])", "]", most);
             return s + repeated(R"(,"invitations":[)", R"(["","","",0])", "]}", most);
           },
       .entries = 2 * most},
      {.name = "one member address as long as the cap allows",
       .op = Operation::Members,
       .text =
           [&] {
             return one_text(R"({"members":[{"account_id":"a","role":"member","email":")",
                             R"("}],"invitations":[]})", roster_cap);
           },
       .entries = 1},
      {.name = "members arrays nested as deep as the cap allows, under an unknown key",
       .op = Operation::Members,
       .text =
           [&] {
             return testing::nested_arrays(R"({"x":)", R"(,"members":[],"invitations":[]})",
                                           roster_cap);
           },
       .entries = 0,
       .allowance = static_cast<std::int64_t>(roster_cap / 4)},
      {.name = "members padded one byte over the cap",
       .op = Operation::Members,
       .text = [] { return std::string(R"({"members":[],"invitations":[]})"); },
       .size = roster_cap + 1,
       .refusal = list_refused("list_too_large")},
      {.name = "the most organisations and invitations a profile may hold, each the shortest",
       .op = Operation::Me,
       .text =
           [&] {
             std::string s =
                 repeated(R"({"account":["",""],"organizations":[)", R"(["","","",""])", "]", most);
             return s +
                    repeated(R"(,"pending_member_invitations":[)", R"(["",["",""]])", "]}", most);
           },
       .entries = 2 * most},
      {.name = "one invitation more than a roster may hold",
       .op = Operation::Members,
       .text =
           [&] {
             return repeated(R"({"members":[],"invitations":[)", R"(["","","",0])", "]}", most + 1);
           },
       .refusal = list_refused("list_too_long")},
      {.name = "one organisation more than a profile may hold",
       .op = Operation::Me,
       .text =
           [&] {
             return repeated(R"({"account":["",""],"organizations":[)", R"(["","","",""])", "]}",
                             most + 1);
           },
       .refusal = list_refused("list_too_long")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = std::make_shared<const std::string>(c.text());
    const std::size_t size = std::max(c.size, text->size());
    set_reply(path_of(c.op), Reply{.text = text, .size = size, .chunked = c.chunked});
    const Cost cost = call(c.lowered_cap ? *lowered_client_ : *client_, c.op);
    if (c.refusal) {
      EXPECT_EQ(cost.error, c.refusal);
    } else {
      EXPECT_EQ(cost.error, std::nullopt) << describe(*cost.error);
      EXPECT_EQ(cost.entries, c.entries);
    }
    // A reply of unknown length is gathered in pieces and joined once whole: for a moment it
    // is held twice, before any record is read.
    const auto body = static_cast<std::int64_t>(size);
    const std::int64_t bound = body + std::max(cost.kept, c.chunked ? body : 0) + c.allowance;
    EXPECT_LE(cost.peak, bound) << "peak " << cost.peak / kMiB << " MiB, text " << body / kMiB
                                << " MiB, kept " << cost.kept / kMiB << " MiB";
    std::printf("%-78s text %7.1f MiB  kept %7.1f MiB  peak %7.1f MiB\n", c.name,
                static_cast<double>(body) / kMiB, static_cast<double>(cost.kept) / kMiB,
                static_cast<double>(cost.peak) / kMiB);
    // A refused list keeps nothing.
    if (c.refusal) {
      EXPECT_LE(cost.kept, kMiB);
    }
  }
}

}  // namespace
}  // namespace reelhaul
