// Every request of the central account API against the fake service: paths, bodies, replies
// and failures.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>

#include "account/account_client.h"
#include "fake_account_api.h"
#include "memory_credential_store.h"
#include "temp_dir.h"

namespace reelhaul {
namespace {

using testing::FakeAccountApi;
using testing::FakeCentral;
using testing::MemoryCredentialStore;
using Kind = ApiError::Kind;

// Builds an authorization record in the service's JSON shape; its "feature" kind is read back as
// DcpKind::Feature, and `state` defaults to active.
Json authorization_json(const std::string& id, const std::string& state = "active") {
  return Json{{"id", id},
              {"partner", {{"id", "p1"}, {"name", "Cinema"}}},
              {"dcp_limit", 3},
              {"remaining", 2},
              {"state", state},
              {"organization", {{"id", "org-personal"}, {"name", "Personal"}}},
              {"dcp_kind", "feature"}};
}

// The caps are these tests' subject, not the time-outs: a reply that keeps coming is read
// however long it takes, and the wait for a reply to begin is bounded far above what a busy
// machine takes for it.
AccountClientOptions patient() {
  AccountClientOptions options;
  options.http = HttpClientSettings{};
  // With the client-wide byte limit at its largest, only the per-operation caps can refuse a
  // reply.
  options.http->max_response_bytes = std::numeric_limits<std::size_t>::max();
  options.http->total_timeout = std::chrono::minutes(30);
  return options;
}

class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client_->start_sign_in("ana@example.com", Language::English));
    // The fake keeps the code issued for each attempt, so the test can finish the sign-in without
    // any other channel.
    ASSERT_TRUE(client_->verify_pending_code(*api_.code_for(api_.last_attempt_id())));
    api_.add_authorization(authorization_json("auth-1"));
  }

  // The fake records requests in order; last() is the newest, and an unchanged sent() count proves
  // that a call sent nothing.
  FakeAccountApi::Recorded last() const { return api_.requests().back(); }
  std::size_t sent() const { return api_.requests().size(); }

  FakeCentral central_;
  // The fake API is built on central_, so central_ must be declared first; members are constructed
  // in declaration order.
  FakeAccountApi api_{central_};
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  testing::TempDir dir_;
  // This initializer reads api_, store_ and dir_, which are all declared above it and therefore
  // already constructed.
  std::shared_ptr<AccountClient> client_ = load_account(
      api_.url(), true, "Reelhaul 1.0.5 \xC2\xB7 Linux", store_, dir_.path(), patient());
};

TEST_F(OperationsTest, ProfileListsAndDeliveries) {
  auto me = client_->fetch_me();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->account.email, "ana@example.com");
  ASSERT_EQ(me->organizations.size(), 1u);
  EXPECT_EQ(me->organizations[0].kind, "personal");
  // Authenticated requests carry the access token from the sign-in as a bearer token.
  EXPECT_TRUE(last().authorization.starts_with("Bearer "));

  auto auths = client_->list_authorizations();
  ASSERT_TRUE(auths);
  ASSERT_EQ(auths->size(), 1u);
  EXPECT_EQ((*auths)[0].dcp_kind, DcpKind::Feature);

  // A note of spaces only sends an empty object; a note is sent trimmed.
  auto created = client_->create_delivery("auth-1", std::string("   "));
  // On failure the error kind's name is printed, naming the refusal.
  ASSERT_TRUE(created) << api_error_kind_name(created.error().kind);
  EXPECT_EQ(last().path, "/v1/authorizations/auth-1/deliveries");
  // A note of spaces trims to nothing, so no "note" key is sent.
  EXPECT_EQ(last().body, "{}");
  EXPECT_EQ(created->authorization_id, "auth-1");
  // Leading spaces and the trailing space and newline are removed, and the stored note matches
  // what was sent.
  auto with_note = client_->create_delivery("auth-1", std::string("  for Friday \n"));
  ASSERT_TRUE(with_note);
  EXPECT_EQ(last().body, R"({"note":"for Friday"})");
  EXPECT_EQ(with_note->sender_note, "for Friday");
  ASSERT_TRUE(client_->create_delivery("auth-1", std::nullopt));
  EXPECT_EQ(last().body, "{}");

  auto list = client_->list_deliveries();
  ASSERT_TRUE(list);
  // Three deliveries: one created with a blank note, one with a note, and one without any.
  EXPECT_EQ(list->size(), 3u);

  // The note is sent untrimmed; abandoning sends no body at all.
  const std::string id = created->id;
  // Unlike creation, a note update keeps its spaces both in the body and in the fake's record.
  ASSERT_TRUE(client_->update_delivery_note(id, "  keep spaces "));
  EXPECT_EQ(last().body, R"({"note":"  keep spaces "})");
  EXPECT_EQ(api_.delivery(id)["sender_note"], "  keep spaces ");
  // Abandoning posts to the /abandon path with an empty body and no content type, and the fake
  // moves the delivery to "abandoning".
  ASSERT_TRUE(client_->abandon_delivery(id));
  EXPECT_EQ(last().path, "/v1/deliveries/" + id + "/abandon");
  EXPECT_EQ(last().body, "");
  EXPECT_EQ(last().content_type, "");
  EXPECT_EQ(api_.delivery(id)["state"], "abandoning");

  // Unknown ids are answered by the service's codes.
  EXPECT_EQ(client_->create_delivery("auth-404", std::nullopt),
            std::unexpected(ApiError::of(Kind::AuthorizationUnavailable)));
  // An unknown delivery id is answered with the service's code, which the client maps to
  // DeliveryUnavailable.
  EXPECT_EQ(client_->abandon_delivery("nope"),
            std::unexpected(ApiError::of(Kind::DeliveryUnavailable)));
}

// Ids are filtered before they go into a path; an id that cannot be used is refused locally with
// status 0, and nothing is sent.
TEST_F(OperationsTest, IdsAreFilteredAndAnEmptyIdIsRefused) {
  api_.add_delivery(Json{{"id", "d1"},
                         {"partner", Json::object()},
                         {"state", "pending"},
                         {"organization", {{"id", "org-personal"}, {"name", "Personal"}}}});
  // The id "d/1 " loses its slash and space and reaches the route for d1, which exists, so the
  // update succeeds.
  ASSERT_TRUE(client_->update_delivery_note("d/1 ", "n"));
  EXPECT_EQ(last().path, "/v1/deliveries/d1/note");

  const std::size_t before = sent();
  const auto refused = std::unexpected(ApiError::http("invalid_id", 0));
  EXPECT_EQ(client_->update_delivery_note("/ ./", "n"), refused);
  EXPECT_EQ(client_->abandon_delivery(""), refused);
  EXPECT_EQ(client_->remove_member("org-personal", "../"), refused);
  EXPECT_EQ(client_->remove_member("\xC3\xA9", "user-1"), refused);
  EXPECT_EQ(client_->revoke_invitation("org-1", " "), refused);
  EXPECT_EQ(client_->change_member_role("org-1", "", "admin"), refused);
  EXPECT_EQ(client_->rename_organization("%/", "x"), refused);
  EXPECT_EQ(client_->list_members("."), refused);
  EXPECT_EQ(client_->accept_invitation("?"), refused);
  // Each refusal above happened before sending: the fake saw no new request.
  EXPECT_EQ(sent(), before);
}

TEST_F(OperationsTest, MovingToAnotherOrganization) {
  // The organisation's name is trimmed before sending.
  ASSERT_TRUE(client_->create_organization("  Studio  "));
  EXPECT_EQ(last().body, R"({"name":"Studio"})");
  auto me = client_->fetch_me();
  ASSERT_TRUE(me);
  // The personal organisation plus Studio: two, the new one second.
  ASSERT_EQ(me->organizations.size(), 2u);
  const std::string org = me->organizations[1].id;
  EXPECT_EQ(me->organizations[1].name, "Studio");

  auto moved = client_->move_authorization("auth-1", org);
  ASSERT_TRUE(moved);
  // The organisation id goes in the body, and the reply's organization reference is read into the
  // returned record.
  EXPECT_EQ(last().body, R"({"organization_id":")" + org + "\"}");
  EXPECT_EQ(moved->organization, (OrganizationRef{org, "Studio"}));

  auto delivery = client_->create_delivery("auth-1", std::nullopt);
  ASSERT_TRUE(delivery);
  auto moved_delivery = client_->move_delivery(delivery->id, "org-personal");
  ASSERT_TRUE(moved_delivery);
  EXPECT_EQ(moved_delivery->organization.id, "org-personal");
  // Moving to an organisation the account does not belong to is answered as NoAccess.
  EXPECT_EQ(client_->move_delivery(delivery->id, "org-unknown"),
            std::unexpected(ApiError::of(Kind::NoAccess)));

  // A reply that is not the record expected fails as a whole.
  api_.script("POST", "/v1/deliveries/" + delivery->id + "/organization", 200,
              R"({"id":"x","state":"pending"})");
  // A 200 reply without the fields a delivery needs is refused whole as invalid_response, carrying
  // the status.
  EXPECT_EQ(client_->move_delivery(delivery->id, "org-personal"),
            std::unexpected(ApiError::http("invalid_response", 200)));
  api_.script("GET", "/v1/deliveries", 200, "not json");
  // A list reply that is not JSON fails the same way.
  EXPECT_EQ(client_->list_deliveries(), std::unexpected(ApiError::http("invalid_response", 200)));
  // A reply that is ignored may be anything.
  api_.script("POST", "/v1/deliveries/" + delivery->id + "/abandon", 200, "not json");
  // Abandoning does not parse its reply, so a non-JSON body still counts as success.
  EXPECT_TRUE(client_->abandon_delivery(delivery->id));
}

TEST_F(OperationsTest, AccountNameAndLanguage) {
  // A name of spaces trims to an empty string, which is still sent, by PATCH.
  ASSERT_TRUE(client_->rename_account("   "));
  EXPECT_EQ(last().method, "PATCH");
  EXPECT_EQ(last().body, R"({"name":""})");
  ASSERT_TRUE(client_->rename_account(" Ana Lima "));
  EXPECT_EQ(api_.profile()["name"], "Ana Lima");

  // A successful locale change sends the language code, updates the saved language and rewrites
  // account.json with the signed-in email.
  ASSERT_TRUE(client_->update_locale(Language::German));
  EXPECT_EQ(last().body, R"({"locale":"de"})");
  EXPECT_EQ(client_->saved_language(), Language::German);
  const std::string file = testing::read_file(dir_ / "account.json");
  EXPECT_EQ(file, R"({"email":"ana@example.com","locale":"de"})");

  // The service's 422 reply is mapped to InvalidLocale, and the 403 "no_access" reply to NoAccess.
  api_.script("PATCH", "/v1/me", 422, R"({"detail":"unsupported"})");
  EXPECT_EQ(client_->update_locale(Language::Spanish),
            std::unexpected(ApiError::of(Kind::InvalidLocale)));
  api_.script("PATCH", "/v1/me", 403, R"({"detail":"no_access"})");
  EXPECT_EQ(client_->update_locale(Language::Spanish),
            std::unexpected(ApiError::of(Kind::NoAccess)));
  // After either failure the saved language and the file are exactly as they were after the German
  // update.
  EXPECT_EQ(client_->saved_language(), Language::German);
  EXPECT_EQ(testing::read_file(dir_ / "account.json"), file);
}

TEST_F(OperationsTest, OrganizationsMembersAndInvitations) {
  ASSERT_TRUE(client_->create_organization("Studio"));
  const std::string org = client_->fetch_me()->organizations[1].id;
  ASSERT_TRUE(client_->rename_organization(org, "Studio Two"));
  EXPECT_EQ(api_.organization(org)["name"], "Studio Two");

  // Invitations: the address is normalised, checked locally, the role sent as given.
  const std::size_t before = sent();
  // bob@localhost is refused locally as InvalidEmail; the unchanged count shows that no request
  // went out.
  EXPECT_EQ(client_->invite_member(org, "bob@localhost", "member"),
            std::unexpected(ApiError::of(Kind::InvalidEmail)));
  EXPECT_EQ(sent(), before);
  // The address is trimmed and lower-cased, but the role "Member" is sent unchanged.
  ASSERT_TRUE(client_->invite_member(org, " BOB@Example.com ", "Member"));
  EXPECT_EQ(last().body, R"({"email":"bob@example.com","role":"Member"})");
  // The signed-in account is already a member, and the personal organisation takes no invitations;
  // each is answered with its own code.
  EXPECT_EQ(client_->invite_member(org, "ana@example.com", "member"),
            std::unexpected(ApiError::of(Kind::AlreadyMember)));
  EXPECT_EQ(client_->invite_member("org-personal", "carl@example.com", "member"),
            std::unexpected(ApiError::of(Kind::PersonalOrganization)));

  auto members = client_->list_members(org);
  ASSERT_TRUE(members);
  // One member, the signed-in account, and one invitation, Bob's.
  ASSERT_EQ(members->members.size(), 1u);
  ASSERT_EQ(members->invitations.size(), 1u);
  EXPECT_EQ(members->invitations[0].email, "bob@example.com");
  // expires_at is kept as raw JSON, so only its being a number is checked.
  EXPECT_TRUE(members->invitations[0].expires_at.is_number());

  const std::string me_id = members->members[0].account_id;
  // The signed-in account is the only admin, so neither demoting nor removing it is allowed; both
  // are still sent, by PATCH and by DELETE.
  EXPECT_EQ(client_->change_member_role(org, me_id, "member"),
            std::unexpected(ApiError::of(Kind::LastAdmin)));
  EXPECT_EQ(last().path, "/v1/organizations/" + org + "/members/" + me_id);
  EXPECT_EQ(last().body, R"({"role":"member"})");
  EXPECT_EQ(client_->remove_member(org, me_id), std::unexpected(ApiError::of(Kind::LastAdmin)));
  // Removal is a DELETE with no body.
  EXPECT_EQ(last().method, "DELETE");
  EXPECT_EQ(last().body, "");

  // The revoked invitation no longer appears in the next roster.
  ASSERT_TRUE(client_->revoke_invitation(org, members->invitations[0].id));
  EXPECT_EQ(last().path, "/v1/organizations/" + org + "/invitations/" + members->invitations[0].id);
  EXPECT_TRUE(client_->list_members(org)->invitations.empty());

  // The personal organisation cannot be left; leaving Studio takes the profile back to a single
  // organisation.
  EXPECT_EQ(client_->leave_organization("org-personal"),
            std::unexpected(ApiError::of(Kind::PersonalOrganization)));
  ASSERT_TRUE(client_->leave_organization(org));
  EXPECT_EQ(last().path, "/v1/organizations/" + org + "/leave");
  EXPECT_EQ(client_->fetch_me()->organizations.size(), 1u);

  // Accepting an invitation received from another organisation.
  api_.add_pending_invitation(Json{{"id", "inv-7"},
                                   {"organization", {{"id", "org-x"}, {"name", "Lab"}}},
                                   {"invited_by", {{"name", "Carla"}}}});
  auto pending = client_->fetch_me();
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->pending_member_invitations.size(), 1u);
  // person_label takes the name from invited_by, which here carries only a name.
  EXPECT_EQ(person_label(pending->pending_member_invitations[0]), "Carla");
  ASSERT_TRUE(client_->accept_invitation("inv-7"));
  EXPECT_EQ(last().path, "/v1/member-invitations/inv-7/accept");
  // An invitation already accepted is answered as expired on a second try.
  EXPECT_EQ(client_->accept_invitation("inv-7"),
            std::unexpected(ApiError::of(Kind::InvitationExpired)));
  // The account joined org-x without being an admin, so renaming it is refused as NotAdmin.
  EXPECT_EQ(client_->rename_organization("org-x", "Mine"),
            std::unexpected(ApiError::of(Kind::NotAdmin)));
}

TEST_F(OperationsTest, PackageFacts) {
  auto delivery = client_->create_delivery("auth-1", std::nullopt);
  ASSERT_TRUE(delivery);
  DcpFacts facts;
  facts.kind = "FTR";
  facts.durations = {5400};
  facts.versions = {VersionKind::Ov};
  facts.dcp_bytes = 42;
  // The body's keys come out in alphabetical order, versions are lower-case codes, and an unset
  // title is sent as an empty dcp_title.
  ASSERT_TRUE(client_->send_dcp_facts(delivery->id, facts));
  EXPECT_EQ(last().body,
            R"({"dcp_facts":{"dcp_bytes":42,"durations":[5400],"kind":"FTR","versions":["ov"]},)"
            R"("dcp_title":""})");

  facts.title = "Le Film";
  // Compared as parsed JSON, so only the content is checked here, not the key order.
  EXPECT_EQ(dcp_facts_body(facts),
            Json::parse(R"({"dcp_facts":{"dcp_bytes":42,"durations":[5400],"kind":"FTR",)"
                        R"("versions":["ov"]},"dcp_title":"Le Film"})"));
}

TEST_F(OperationsTest, FetchGrant) {
  central_.set_grant("inv-1", FakeCentral::sample_grant("https://receiver.invalid/"));
  auto grant = client_->fetch_grant("inv-1");
  ASSERT_TRUE(grant) << api_error_kind_name(grant.error().kind);
  EXPECT_EQ(grant->receiver_url, "https://receiver.invalid/");
  // The grant request carries the most recent access token the fake handed out.
  EXPECT_EQ(last().authorization, "Bearer " + api_.last_access_token());

  // A rejected token is refreshed once and the request repeated.
  api_.revoke_access_tokens();
  // After every access token is revoked, the client refreshes once and repeats the request, which
  // succeeds; refresh_count is 1.
  ASSERT_TRUE(client_->fetch_grant("inv-1"));
  EXPECT_EQ(api_.refresh_count(), 1u);

  // Each refusal's status and detail, written as raw JSON text, and the error the client is
  // expected to map them to.
  struct Case {
    int status;
    const char* detail;
    ApiError error;
  };
  // 429 and 503 are both treated as an unreachable network; a 404 with an unknown detail keeps its
  // detail and status; a 410 means the code expired.
  const Case cases[] = {
      {403, R"("no_access")", ApiError::of(Kind::NoAccess)},
      {403, R"("authorization_unavailable")", ApiError::of(Kind::AuthorizationUnavailable)},
      {404, R"("other")", ApiError::http("other", 404)},
      {429, R"("too_many_requests")", ApiError::network(NetworkIssue::Unreachable)},
      {503, "null", ApiError::network(NetworkIssue::Unreachable)},
      {410, "null", ApiError::of(Kind::CodeExpired)},
  };
  for (const auto& c : cases) {
    central_.set_refusal("inv-2", c.status, c.detail);
    EXPECT_EQ(client_->fetch_grant("inv-2"), std::unexpected(c.error)) << c.status << c.detail;
  }

  // An id the upload engine refuses sends nothing.
  const std::size_t before = sent();
  // The refusal is empty with status 0 and, as the unchanged count shows, nothing reached the
  // fake.
  EXPECT_EQ(client_->fetch_grant("bad_id"), std::unexpected(ApiError::http("", 0)));
  EXPECT_EQ(sent(), before);

  // Two 401 answers end the session.
  central_.add_fault("POST", "/v1/deliveries/inv-1/authorization",
                     testing::Fault::with_status(401, R"({"detail":"invalid_token"})"), 2);
  // Both 401 answers are used up by the first attempt and its retry after a refresh, so the call
  // fails as SessionExpired and the client signs out.
  EXPECT_EQ(client_->fetch_grant("inv-1"), std::unexpected(ApiError::of(Kind::SessionExpired)));
  EXPECT_EQ(client_->current_sign_in_step(), SignInStep(SignInStep::SignedOut{}));
  // The credentials are flushed before the store is read, so the check sees the refresh token gone
  // after the sign-out.
  client_->flush_credentials();
  EXPECT_EQ(store_->peek("refresh_token"), std::nullopt);
}

// Each operation takes a reply up to the cap of its kind, and not one byte more: a reply is
// padded with white space to the cap (read), then to the cap and one byte (refused as an
// unusable answer; by the lists and the roster as a list over their limits). An error body is
// held to the same cap. The fake makes the padding as it sends it, so that the replies of
// hundreds of MiB cost the client's reading of them and little else.
TEST_F(OperationsTest, EachOperationReadsRepliesUpToItsCapAndNoFurther) {
  const std::string delivery =
      R"({"id":"d1","partner":{},"state":"pending","organization":{"id":"o","name":"n"}})";
  // over_cap is the error expected one byte past the cap; most operations give invalid_response,
  // while the lists, profile and roster report their own list_too_large code.
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::string reply;
    std::size_t cap;
    std::function<ApiStatus(AccountClient&)> call;
    ApiError over_cap = ApiError::invalid_response();
  };
  // Drops a successful result's value, so that every operation can be compared as a plain
  // ApiStatus.
  const auto status_of = [](auto result) -> ApiStatus {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  const Case cases[] = {
      {.name = "deliveries",
       .method = "GET",
       .path = "/v1/deliveries",
       .reply = R"({"deliveries":[)" + delivery + "]}",
       .cap = kListReplyCap,
       .call = [&](AccountClient& c) { return status_of(c.list_deliveries()); },
       .over_cap = ApiError::http(std::string(kListTooLarge), 200)},
      {.name = "authorizations",
       .method = "GET",
       .path = "/v1/authorizations",
       .reply = R"({"authorizations":[]})",
       .cap = kListReplyCap,
       .call = [&](AccountClient& c) { return status_of(c.list_authorizations()); },
       .over_cap = ApiError::http(std::string(kListTooLarge), 200)},
      {.name = "profile",
       .method = "GET",
       .path = "/v1/me",
       .reply = R"({"account":{"id":"u","email":"ana@example.com"}})",
       .cap = kRosterReplyCap,
       .call = [&](AccountClient& c) { return status_of(c.fetch_me()); },
       .over_cap = ApiError::http(std::string(kListTooLarge), 200)},
      {.name = "members",
       .method = "GET",
       .path = "/v1/organizations/org-1/members",
       .reply = R"({"members":[],"invitations":[]})",
       .cap = kRosterReplyCap,
       .call = [&](AccountClient& c) { return status_of(c.list_members("org-1")); },
       .over_cap = ApiError::http(std::string(kListTooLarge), 200)},
      {.name = "new delivery",
       .method = "POST",
       .path = "/v1/authorizations/auth-1/deliveries",
       .reply = delivery,
       .cap = kRecordReplyCap,
       .call =
           [&](AccountClient& c) { return status_of(c.create_delivery("auth-1", std::nullopt)); }},
      {.name = "a reply that is not read",
       .method = "PATCH",
       .path = "/v1/me",
       .reply = "{}",
       .cap = kRecordReplyCap,
       .call = [&](AccountClient& c) { return c.rename_account("Ana"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each reply is tried padded exactly to the cap and then one byte past it.
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
      SCOPED_TRACE(extra == 0 ? "at the cap" : "one byte over");
      const std::size_t size = c.cap + extra;
      // The fake pads the reply with white space up to `size` bytes as it sends.
      api_.script(c.method, c.path, 200, c.reply, size);
      const ApiStatus result = c.call(*client_);
      if (extra == 0) {
        // At the cap the padded reply is read as usual.
        EXPECT_TRUE(result) << api_error_kind_name(result.error().kind);
      } else {
        EXPECT_EQ(result, std::unexpected(c.over_cap));
      }
      // An error body at the cap is read for its code; over it, the answer is unusable.
      const std::string refusal = R"({"detail":"no_access"})";
      // An error reply of the same size: at the cap its detail is read and mapped to NoAccess,
      // despite the 404 status; past it, the result is the same error as for an oversized success.
      api_.script(c.method, c.path, 404, refusal, size);
      EXPECT_EQ(c.call(*client_),
                std::unexpected(extra == 0 ? ApiError::of(Kind::NoAccess) : c.over_cap));
    }
  }

  // Signing in takes the smallest cap.
  client_->log_out();
  const std::string attempt = R"({"attempt_id":"att-1"})";
  // A sign-in reply is accepted at exactly kSignInReplyCap and refused as invalid_response one
  // byte past it.
  api_.script("POST", "/v1/auth/login", 200, attempt, kSignInReplyCap);
  EXPECT_TRUE(client_->start_sign_in("ana@example.com", Language::English));
  api_.script("POST", "/v1/auth/login", 200, attempt, kSignInReplyCap + 1);
  EXPECT_EQ(client_->start_sign_in("ana@example.com", Language::English),
            std::unexpected(ApiError::invalid_response()));
}

TEST_F(OperationsTest, SignedOutRequestsFailWithoutSending) {
  // Once signed out, authenticated calls fail as SessionExpired locally, and the request count
  // shows that nothing was sent.
  client_->log_out();
  const std::size_t before = sent();
  EXPECT_EQ(client_->fetch_me(), std::unexpected(ApiError::of(Kind::SessionExpired)));
  EXPECT_EQ(client_->fetch_grant("inv-1"), std::unexpected(ApiError::of(Kind::SessionExpired)));
  EXPECT_EQ(sent(), before);
}

}  // namespace
}  // namespace reelhaul
