// Reading the central service's records: lenient about unknown keys and absent optional
// fields, strict about every value that is there.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "account/account_records.h"
#include "account/delivery_records.h"
#include "support/view_scenarios.h"
#include "thread_cpu_clock.h"

namespace reelhaul {
namespace {

// Builds the test's trees from literal text; the readers take text rather than trees, so any case
// built or edited this way goes back through text() before it is read.
Json parse(const std::string& text) {
  return Json::parse(text);
}

// A value's text, for the readers, which read replies as they arrive.
std::string text(const Json& value) {
  // AsBuilt writes the members in the order the tree holds them instead of re-sorting them, so the
  // reader sees the members in the order each case built them.
  return write_json(value, KeyOrder::AsBuilt);
}

// Holds only the four members a delivery cannot do without: the table below shows that removing
// id, state, organization or partner fails the read, while partner may be an empty object.
constexpr const char* kMinimalDelivery =
    R"({"id":"d1","state":"pending","organization":{"id":"o1","name":"Org"},"partner":{}})";

TEST(DeliveryRecord, MinimalObjectTakesDefaults) {
  // read_reply gives a value or an error, so ASSERT_TRUE stops the test before any field of a
  // failed read is touched.
  auto d = read_reply(read_delivery, std::string(kMinimalDelivery));
  ASSERT_TRUE(d) << d.error().full();
  EXPECT_EQ(d->id, "d1");
  EXPECT_EQ(d->partner, Partner{});
  EXPECT_EQ(d->film, std::nullopt);
  EXPECT_EQ(d->suggested_organization, std::nullopt);
  EXPECT_TRUE(d->expires_at.is_null());
  EXPECT_EQ(d->dcp_kind, DcpKind::Any);
  EXPECT_EQ(d->max_bytes, std::nullopt);
  EXPECT_EQ(d->organization, (OrganizationRef{"o1", "Org"}));
  // With no max_bytes and kind Any there is no limit; the full-object test shows that a trailer
  // without max_bytes gets a default instead.
  EXPECT_EQ(d->size_limit(), std::nullopt);
}

TEST(DeliveryRecord, FullObjectKeepsEveryField) {
  // Shows that organization may arrive as an [id, name] pair and that a null optional text reads
  // as absent; the unknown member's nested value is skipped whatever it holds.
  auto d = read_reply(read_delivery, std::string(R"({
    "id":"d2","partner":{"id":"p","name":"Cinema","logo_url":"https://l"},"film":"F",
    "distributor":"Dist","poster_url":"https://p","distributor_logo_url":null,
    "instructions":"Use drive","expires_at":"2030-01-01T00:00:00Z","state":"received",
    "organization":["o1","Org"],"suggested_organization":{"id":"o2","name":"Other"},
    "authorization_id":"a1","sender_note":"hi","dcp_title":"T","dcp_kind":"trailer",
    "max_bytes":40000000000,"unknown":{"deep":[1,2,{"x":null}]}})"));
  ASSERT_TRUE(d) << d.error().full();
  EXPECT_EQ(d->partner.logo_url, "https://l");
  EXPECT_EQ(d->distributor_logo_url, std::nullopt);
  // expires_at is kept as the JSON value received, not turned into a time.
  EXPECT_EQ(d->expires_at, Json("2030-01-01T00:00:00Z"));
  EXPECT_EQ(d->organization, (OrganizationRef{"o1", "Org"}));
  EXPECT_EQ(d->suggested_organization, (OrganizationRef{"o2", "Other"}));
  EXPECT_EQ(d->dcp_kind, DcpKind::Trailer);
  // 40000000000 is above 2^32, so max_bytes must hold a 64-bit count.
  EXPECT_EQ(d->max_bytes, 40000000000ULL);
  EXPECT_EQ(d->size_limit(), 40000000000ULL);
  // With max_bytes gone, size_limit falls back to a default for this trailer: 4000000000 rather
  // than nothing.
  d->max_bytes.reset();
  EXPECT_EQ(d->size_limit(), 4000000000ULL);
}

// Each case replaces (or removes, with an empty value) one member of the minimal delivery.
TEST(DeliveryRecord, OneMemberChangedTable) {
  struct Case {
    const char* key;
    const char* value;  // nullptr removes the key
    bool reads;
  };
  // Each rule reads straight off this table: state takes any text; partner may be an array of two,
  // but not four; max_bytes must be a non-negative integer written without a point or exponent, up
  // to 18446744073709551615 (2^64-1), and 18446744073709551616 fails; a dcp_kind object reads only
  // with one key whose value is null.
  const Case cases[] = {
      {"organization", nullptr, false},
      {"organization", "null", false},
      {"id", nullptr, false},
      {"id", "7", false},
      {"state", nullptr, false},
      {"state", "\"anything at all\"", true},
      {"partner", nullptr, false},
      {"partner", "null", false},
      {"partner", R"({"id":null})", false},
      {"partner", R"(["p","n"])", true},
      {"partner", R"(["p","n","l","extra"])", false},
      {"suggested_organization", "null", true},
      {"suggested_organization", R"({"id":"o2"})", false},
      {"film", "null", true},
      {"film", "3", false},
      {"expires_at", "true", true},
      {"expires_at", "[1,{}]", true},
      {"dcp_kind", "null", false},
      {"dcp_kind", "\"Short\"", true},
      {"dcp_kind", R"({"feature":null})", true},
      {"dcp_kind", R"({"feature":1})", false},
      {"dcp_kind", "{}", false},
      {"dcp_kind", R"({"a":null,"b":null})", false},
      {"dcp_kind", "3", false},
      {"dcp_kind", "[\"short\"]", false},
      {"max_bytes", "40000000000", true},
      {"max_bytes", "4e10", false},
      {"max_bytes", "40000000000.0", false},
      {"max_bytes", "-1", false},
      {"max_bytes", "18446744073709551615", true},
      {"max_bytes", "18446744073709551616", false},
      {"max_bytes", "null", true},
      {"unknown_key", "{\"organization\":null}", true},
  };
  for (const auto& c : cases) {
    // Each case starts again from the minimal delivery, so no change carries over to the next
    // case.
    Json v = parse(kMinimalDelivery);
    if (c.value == nullptr) {
      v.erase(c.key);
    } else {
      v[c.key] = parse(c.value);
    }
    // The message names the key and its value, or "(absent)" for a removal, so a failure points at
    // its row.
    EXPECT_EQ(read_reply(read_delivery, text(v)).has_value(), c.reads)
        << c.key << " = " << (c.value ? c.value : "(absent)");
  }
}

// Only the exact lower-case names map to their kinds; any other text, including the empty one or
// "Feature", reads as Any rather than failing, and a one-key object maps as its key's text does.
TEST(DeliveryRecord, DcpKindTexts) {
  struct Case {
    const char* json;
    DcpKind kind;
  };
  const Case cases[] = {{"\"trailer\"", DcpKind::Trailer},
                        {"\"short\"", DcpKind::Short},
                        {"\"feature\"", DcpKind::Feature},
                        {"\"any\"", DcpKind::Any},
                        {"\"\"", DcpKind::Any},
                        {"\"Feature\"", DcpKind::Any},
                        {"\"docu\"", DcpKind::Any},
                        {"\"feature-length documentary\"", DcpKind::Any},  // longer than any kind
                        {R"({"short":null})", DcpKind::Short}};
  for (const auto& c : cases) {
    auto k = read_reply(read_dcp_kind, std::string(c.json));
    ASSERT_TRUE(k) << c.json;
    EXPECT_EQ(*k, c.kind) << c.json;
  }
}

TEST(DeliveryRecord, ArrayForm) {
  // The positional form puts id first, partner second, state ninth and organization tenth; this
  // array has ten elements.
  auto ten = parse(R"(["d","{}",null,null,null,null,null,null,"pending",{"id":"o","name":"n"}])");
  // The partner is written above as the text "{}"; it is replaced here by an empty object, since
  // the partner's position must hold a record.
  ten[1] = Json::object();
  auto d = read_reply(read_delivery, text(ten));
  ASSERT_TRUE(d) << d.error().full();
  EXPECT_EQ(d->state, "pending");
  EXPECT_EQ(d->dcp_kind, DcpKind::Any);

  Json nine = ten;
  // Dropping the organization leaves nine elements, fewer than the form needs, so the read fails.
  nine.erase(9);
  EXPECT_FALSE(read_reply(read_delivery, text(nine)));

  Json sixteen = ten;
  // Padding to sixteen elements, the longest form that reads, places dcp_kind at index 14.
  for (int i = 0; i < 6; ++i) sixteen.push_back(nullptr);
  sixteen[14] = "short";
  auto full = read_reply(read_delivery, text(sixteen));
  ASSERT_TRUE(full) << full.error().full();
  EXPECT_EQ(full->dcp_kind, DcpKind::Short);

  // A seventeenth element is one more than the form allows and fails the read.
  sixteen.push_back(nullptr);  // 17 elements
  EXPECT_FALSE(read_reply(read_delivery, text(sixteen)));
}

TEST(DeliveryRecord, NonRecordValuesFail) {
  // Each reader needs an object or array at the top; text, a number, true and null all fail.
  for (const char* text : {"\"d\"", "1", "true", "null"}) {
    EXPECT_FALSE(read_reply(read_delivery, std::string(text))) << text;
    EXPECT_FALSE(read_reply(read_authorization, std::string(text))) << text;
    EXPECT_FALSE(read_reply(read_delivery_list, std::string(text))) << text;
    EXPECT_FALSE(read_reply(read_me, std::string(text))) << text;
    EXPECT_FALSE(read_reply(read_members, std::string(text))) << text;
    EXPECT_FALSE(read_reply(read_tokens, std::string(text))) << text;
    EXPECT_FALSE(read_reply(read_attempt, std::string(text))) << text;
  }
}

// The partner here has only a name; its id then reads as empty.
constexpr const char* kMinimalAuthorization =
    R"({"id":"a1","partner":{"name":"Cinema"},"state":"active","organization":{"id":"o","name":"n"}})";

TEST(AuthorizationRecord, CountsDefaultToZeroAndMustBeU32) {
  auto a = read_reply(read_authorization, std::string(kMinimalAuthorization));
  ASSERT_TRUE(a) << a.error().full();
  EXPECT_EQ(a->dcp_limit, 0u);
  EXPECT_EQ(a->used, 0u);
  EXPECT_EQ(a->remaining, 0u);
  EXPECT_EQ(a->in_progress, 0u);
  EXPECT_EQ(a->partner.id, "");
  EXPECT_EQ(a->partner.name, "Cinema");

  struct Case {
    const char* value;
    bool reads;
  };
  // The counts must be integers from 0 to 4294967295 (2^32-1); unlike an absent count, null fails,
  // as do 2.0, -1 and the text "3".
  const Case cases[] = {{"4294967295", true}, {"4294967296", false}, {"-1", false},
                        {"2.0", false},       {"null", false},       {"\"3\"", false}};
  for (const auto& c : cases) {
    Json v = parse(kMinimalAuthorization);
    v["remaining"] = parse(c.value);
    EXPECT_EQ(read_reply(read_authorization, text(v)).has_value(), c.reads) << c.value;
  }

  // In the positional form, index 4 holds dcp_limit and index 7 in_progress, as the checks below
  // show; the organization, at index 10, is a pair.
  Json arr = Json::array({"a", Json::object(), nullptr, nullptr, 1, 2, 3, 4, nullptr, "active",
                          Json::array({"o", "n"})});
  auto from_array = read_reply(read_authorization, text(arr));
  ASSERT_TRUE(from_array) << from_array.error().full();
  EXPECT_EQ(from_array->dcp_limit, 1u);
  EXPECT_EQ(from_array->in_progress, 4u);
}

TEST(ListRecords, WholeListOrNothing) {
  auto empty = read_reply(read_delivery_list, std::string(R"({"deliveries":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->deliveries.empty());
  // A list with no deliveries member, or a null one, fails rather than reading as empty.
  EXPECT_FALSE(read_reply(read_delivery_list, std::string("{}")));
  EXPECT_FALSE(read_reply(read_delivery_list, std::string(R"({"deliveries":null})")));

  Json list = Json::object();
  list["deliveries"] =
      Json::array({parse(kMinimalDelivery), parse(kMinimalDelivery), parse(kMinimalDelivery)});
  // Only the middle entry is changed, so its id shows that the entries keep their order.
  list["deliveries"][1]["id"] = "d2";
  auto ok = read_reply(read_delivery_list, text(list));
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->deliveries.size(), 3u);
  EXPECT_EQ(ok->deliveries[1].id, "d2");

  // One bad entry fails the whole list; none of the good entries is kept.
  list["deliveries"][2].erase("state");
  EXPECT_FALSE(read_reply(read_delivery_list, text(list)));

  auto auths = read_reply(read_authorization_list,
                          std::string(R"({"authorizations":[)") + kMinimalAuthorization + "]}");
  ASSERT_TRUE(auths);
  EXPECT_EQ(auths->authorizations.size(), 1u);
  // The list also reads from an array whose one element is the entries; a second element, here a
  // number, fails it.
  EXPECT_TRUE(read_reply(read_authorization_list, std::string(R"([[]])")));
  EXPECT_FALSE(read_reply(read_authorization_list, std::string(R"([[],1])")));
}

TEST(AccountRecords, MeDefaultsAndFailures) {
  // An unknown top-level member is ignored, and organizations and invitations default to empty.
  auto me = read_reply(read_me, std::string(R"({"account":{"id":"u","email":"a@b.c"},"extra":1})"));
  ASSERT_TRUE(me) << me.error().full();
  EXPECT_TRUE(me->organizations.empty());
  EXPECT_TRUE(me->pending_member_invitations.empty());
  EXPECT_EQ(me->account.name, std::nullopt);
  EXPECT_EQ(me->account.locale, std::nullopt);

  struct Case {
    const char* json;
    bool reads;
  };
  // An organization needs a role that is text, but "Shared" and "Admin" read, so their case is not
  // checked here; the account reads as an [id, email] pair but not as five elements, and an
  // invitation needs its organization.
  const Case cases[] = {
      {R"({"account":{"id":"u","email":"e"},"organizations":null})", false},
      {R"({"account":{"id":"u","email":"e"},"organizations":[{"id":"o","name":"n","kind":"shared"}]})",
       false},
      {R"({"account":{"id":"u","email":"e"},"organizations":[{"id":"o","name":"n","kind":"shared","role":null}]})",
       false},
      {R"({"account":{"id":"u","email":"e"},"organizations":[{"id":"o","name":"n","kind":"Shared","role":"Admin","x":[]}]})",
       true},
      {R"({"account":{"id":"u","email":"e","name":null,"locale":null}})", true},
      {R"({"account":{"id":"u","email":"e","name":5}})", false},
      {R"({"account":["u","e"]})", true},
      {R"({"account":["u","e",null,null,null]})", false},
      {R"({"organizations":[]})", false},
      {R"({"account":{"id":"u","email":"e"},"pending_member_invitations":[{"id":"i","organization":{"id":"o","name":"n"},"invited_by":{"name":"Ana"}}]})",
       true},
      {R"({"account":{"id":"u","email":"e"},"pending_member_invitations":[{"id":"i"}]})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_reply(read_me, std::string(c.json)).has_value(), c.reads) << c.json;
  }
}

TEST(AccountRecords, MembersAttemptTokens) {
  // The members reply reads from {} and from [] alike, with both lists empty.
  auto empty = read_reply(read_members, std::string("{}"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->members.empty() && empty->invitations.empty());
  EXPECT_TRUE(read_reply(read_members, std::string("[]")));
  // A member without an email fails the whole reply.
  EXPECT_FALSE(
      read_reply(read_members, std::string(R"({"members":[{"account_id":"a","role":"admin"}]})")));
  auto members =
      read_reply(read_members, std::string(
                                   R"({"members":[{"account_id":"a","email":"e","role":"admin"}],
          "invitations":[{"id":"i","email":"x@y.z","role":"member","expires_at":1700000000}]})"));
  ASSERT_TRUE(members) << members.error().full();
  // The invitation's expiry is kept as the number received.
  EXPECT_EQ(members->invitations[0].expires_at, Json(1700000000));

  EXPECT_FALSE(read_reply(read_attempt, std::string("{}")));
  auto attempt = read_reply(read_attempt, std::string(R"({"attempt_id":"att","other":null})"));
  ASSERT_TRUE(attempt);
  EXPECT_EQ(attempt->attempt_id, "att");

  auto tokens = read_reply(
      read_tokens,
      std::string(
          R"({"access_token":"a","refresh_token":"r","account":{"id":"u","email":"E@x.y","locale":"fr"}})"));
  ASSERT_TRUE(tokens) << tokens.error().full();
  EXPECT_TRUE(tokens->access_expires_at.is_null());
  EXPECT_EQ(tokens->account.locale, "fr");
  // The tokens reply needs the account; both tokens alone fail it.
  EXPECT_FALSE(read_reply(read_tokens, std::string(R"({"access_token":"a","refresh_token":"r"})")));
  EXPECT_FALSE(read_reply(read_tokens, std::string(R"(["a"])")));
  EXPECT_FALSE(read_reply(
      read_tokens, std::string(R"({"access_token":"a","refresh_token":7,"account":["u","e"]})")));
}

// Replies are read as they arrive, straight into the records: what the service can repeat,
// nest or pile up costs the records and no more, and reads as the whole value would.
TEST(RecordsFromText, RepeatedKeysKeepTheirLastValue) {
  // For each repeated key the last value wins, at every depth: the second partner replaces the
  // first whole, film's null clears "F", and dcp_kind's last value null makes it Short even though
  // its first value 1 would fail the read.
  auto d = read_reply(
      read_delivery,
      std::string(R"({"id":"first","id":"d1","state":"x","state":"pending","partner":{"name":"A"},)"
                  R"("organization":{"id":"o","name":"n","name":"Org"},"film":"F","film":null,)"
                  R"("dcp_kind":{"short":1,"short":null},"partner":{"name":"B"}})"));
  ASSERT_TRUE(d) << d.error().full();
  EXPECT_EQ(d->id, "d1");
  EXPECT_EQ(d->state, "pending");
  EXPECT_EQ(d->partner.name, "B");
  EXPECT_EQ(d->organization, (OrganizationRef{"o", "Org"}));
  EXPECT_EQ(d->film, std::nullopt);
  EXPECT_EQ(d->dcp_kind, DcpKind::Short);
  // The second deliveries member replaces the first, so the list holds one entry, not three.
  auto list = read_reply(read_delivery_list, std::string(R"({"deliveries":[)") + kMinimalDelivery +
                                                 "," + kMinimalDelivery + R"(],"deliveries":[)" +
                                                 kMinimalDelivery + "]}");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->deliveries.size(), 1u);
}

TEST(RecordsFromText, FieldsKeptAsReceivedKeepOnlyWhatTheirReadersUse) {
  struct Case {
    std::string invited_by;
    std::optional<std::string> label;
  };
  // The label is the text itself when invited_by is text, even empty; for an object it is the
  // top-level name when that is text, else the top-level email; a nested name, a name that is an
  // object with no email, a number, an array or null give none.
  const Case cases[] = {
      {.invited_by = R"("Ana")", .label = "Ana"},
      {.invited_by = R"("")", .label = ""},
      {.invited_by = R"({"name":"Ana","email":"ana@example.com"})", .label = "Ana"},
      {.invited_by = R"({"name":5,"email":"ana@example.com"})", .label = "ana@example.com"},
      {.invited_by = R"({"name":"Ana","name":null,"email":"e"})", .label = "e"},
      {.invited_by = R"({"x":[[[1]]],"email":"e","y":{"name":"no"}})", .label = "e"},
      {.invited_by = R"({"name":{"first":"Ana"}})", .label = std::nullopt},
      {.invited_by = "7", .label = std::nullopt},
      {.invited_by = "[\"Ana\"]", .label = std::nullopt},
      {.invited_by = "null", .label = std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invited_by);
    auto invitation =
        read_reply(read_pending_member_invitation,
                   R"({"id":"i","organization":["o","n"],"invited_by":)" + c.invited_by + "}");
    ASSERT_TRUE(invitation) << invitation.error().full();
    EXPECT_EQ(person_label(*invitation), c.label);
  }
  // A timestamp kept as received is a number or a text; anything else reads as none.
  for (const char* value : {"[1700000000]", R"({"at":1700000000})"}) {
    SCOPED_TRACE(value);
    auto d =
        read_reply(read_delivery, std::string(R"({"id":"d","partner":{},"state":"s",)") +
                                      R"("organization":["o","n"],"expires_at":)" + value + "}");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->expires_at.is_null());
  }
  // access_expires_at is kept as the number received; a fraction such as 1.5 is not refused.
  auto tokens = read_reply(
      read_tokens,
      std::string(
          R"({"access_token":"a","refresh_token":"r","account":["u","e"],"access_expires_at":1.5})"));
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->access_expires_at, Json(1.5));
}

TEST(RecordsFromText, ListsHoldAtMostTheirLimitOfEntries) {
  // Joins count copies of the minimal delivery into one list reply.
  const auto list_of = [](std::size_t count) {
    std::string text = R"({"deliveries":[)";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) text += ',';
      text += kMinimalDelivery;
    }
    return text + "]}";
  };
  auto longest = read_reply(read_delivery_list, list_of(kMaxListLength));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->deliveries.size(), kMaxListLength);
  EXPECT_EQ(longest->deliveries.capacity(), kMaxListLength);  // taken once, at its size
  // One entry over kMaxListLength fails the read instead of being cut off.
  EXPECT_FALSE(read_reply(read_delivery_list, list_of(kMaxListLength + 1)));
}

TEST(RecordsFromText, DeepOrLongValuesUnderUnknownKeysAreSkipped) {
  // Two hundred thousand levels of nesting, each closed again.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string minimal = kMinimalDelivery;
  // Drops the closing brace and appends an unknown member "x", whose value follows.
  const std::string with = minimal.substr(0, minimal.size() - 1) + R"(,"x":)";
  // Under an unknown key the deep value is skipped and the read succeeds; the next read does the
  // same with a text of 1 MiB (1 << 20 characters).
  EXPECT_TRUE(read_reply(read_delivery, with + deep + "}"));
  EXPECT_TRUE(read_reply(read_delivery, with + "\"" + std::string(1 << 20, 'a') + "\"}"));
  // Where a record is expected, nesting stops at the reader's limit.
  EXPECT_FALSE(read_reply(read_delivery_list, R"({"deliveries":)" + deep + "}"));
  // Only white space may follow the record.
  EXPECT_TRUE(read_reply(read_delivery, minimal + " \n"));
  // Anything but white space after the record fails, a second copy of the record included.
  EXPECT_FALSE(read_reply(read_delivery, minimal + " x"));
  EXPECT_FALSE(read_reply(read_delivery, minimal + minimal));
  // An empty reply holds no record and fails.
  EXPECT_FALSE(read_reply(read_delivery, ""));
}

// A record with one field of any length, in every reader that keeps a text whole, costs about
// one pass over it: little more than checking the reply's text at all (the pull reader's skip)
// and keeping a copy of the field. Accents and other characters beyond ASCII are half of the
// field, and a long key must cost no more than a long value. (16 MiB: the cost is linear, and
// a 200 MiB field costs twelve times as much.)
TEST(RecordsFromText, ALongFieldCostsAboutOnePassOverIt) {
  // 16 MiB of text in the one long field.
  constexpr std::size_t kSize = 16u << 20;
  const std::string text = testing::long_word(kSize);
  const std::string quoted = "\"" + text + "\"";
  // Ends at "film":, so each case's quoted text becomes the film, closed by the brace the case
  // adds.
  const std::string delivery =
      R"({"id":"d1","state":"pending","organization":{"id":"o","name":"O"},)"
      R"("partner":{},"film":)";
  struct Case {
    const char* name;
    std::string reply;
    std::function<bool(std::string_view)> read;
  };
  const Case cases[] = {
      {.name = "delivery's film in a list",
       .reply = R"({"deliveries":[)" + delivery + quoted + "}]}",
       .read = [](std::string_view r) { return read_reply(read_delivery_list, r).has_value(); }},
      {.name = "organisation's name in the profile",
       .reply = R"({"account":{"id":"a","email":"e"},"organizations":[{"id":"o","name":)" + quoted +
                R"(,"kind":"shared","role":"admin"}]})",
       .read = [](std::string_view r) { return read_reply(read_me, r).has_value(); }},
      {.name = "sender of a pending invitation",
       .reply = R"({"account":{"id":"a","email":"e"},"pending_member_invitations":[)"
                R"({"id":"i","organization":{"id":"o","name":"O"},"invited_by":{"name":)" +
                quoted + "}}]}",
       .read =
           [](std::string_view r) {
             auto me = read_reply(read_me, r);
             return me && person_label(me->pending_member_invitations.at(0)).has_value();
           }},
      {.name = "member's address",
       .reply = R"({"members":[{"account_id":"a","role":"admin","email":)" + quoted + "}]}",
       .read = [](std::string_view r) { return read_reply(read_members, r).has_value(); }},
      {.name = "unknown key",
       .reply = delivery + "null," + quoted + ":1}",
       .read = [](std::string_view r) { return read_reply(read_delivery, r).has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading a list counts its entries first: two checks of the text, and its field copied
    // once (into fresh memory, as the reference copy is), with room for a second copy.
    const auto within = [](const auto& t) {
      // For example, a check of 30 ms and a copy of 10 ms allow the read at most 20 + 60 + 20 =
      // 100 ms.
      return t[2] <= std::chrono::milliseconds(20) + 2 * t[0] + 2 * t[1];
    };
    const auto times = testing::best_cpu_times_in_turn(
        testing::kTimingRounds, testing::kMostTimingRounds, within,
        [&c] {
          // The baseline walks the whole reply, keeps nothing, and demands that nothing but white
          // space follows it.
          JsonReader reader(c.reply);
          EXPECT_TRUE(reader.skip_value() && reader.finish());
        },
        [&text] { EXPECT_TRUE(testing::copy_into_fresh_memory(text)); },
        [&c] { EXPECT_TRUE(c.read(c.reply)); });
    // The times come back in the order the actions were passed: check, copy, then read.
    const auto [check, copy, read] = times;
    EXPECT_TRUE(within(times))
        << "check " << check.count() / 1000000 << " ms, copy " << copy.count() / 1000000
        << " ms, read " << read.count() / 1000000 << " ms";
  }
}

}  // namespace
}  // namespace reelhaul
