// Background jobs against the fake central service: one family at a time, the request that
// reached the service and the result the poll applied; the facts sender's retries on a fake
// clock; a full job channel, a workspace gone before its job ends, and a thread that cannot
// be created.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_account_api.h"
#include "fake_clock.h"
#include "i18n/translate.h"
#include "large_documents.h"
#include "support/workspace_harness.h"
#include "text/format.h"
#include "text/state_texts.h"
#include "view/view_builder.h"
#include "workspace/delivery_commands.h"
#include "workspace/poll.h"
#include "workspace/worker_thread.h"

namespace reelhaul {
namespace {

using testing::FakeAccountApi;
using testing::FakeCentral;
using testing::repeated;
using testing::test_session_id;
using testing::wait_for;
using testing::WorkspaceHarness;
using Kind = ApiError::Kind;

Json delivery_json(const std::string& id, const std::string& state = "pending",
                   std::optional<std::string> authorization_id = std::nullopt) {
  Json d = {{"id", id},
            {"partner", {{"id", "p1"}, {"name", "Cinema One"}}},
            {"state", state},
            {"organization", {{"id", "org-personal"}, {"name", "Personal"}}},
            {"dcp_kind", "feature"}};
  if (authorization_id) d["authorization_id"] = *authorization_id;
  return d;
}

Json authorization_json(const std::string& id) {
  return Json{{"id", id},
              {"partner", {{"id", "p1"}, {"name", "Cinema One"}}},
              {"dcp_limit", 3},
              {"remaining", 2},
              {"state", "active"},
              {"organization", {{"id", "org-personal"}, {"name", "Personal"}}},
              {"dcp_kind", "feature"}};
}

// A workspace whose jobs run for real against the fake central service.
class JobsTest : public ::testing::Test {
 protected:
  JobsTest() : h_({.signed_in = false, .central_url = api_.url(), .record_jobs = false}) {}

  Workspace& ws() { return h_.ws(); }

  // Polls until `done` holds (bounded by the work, see WorkspaceHarness::poll_until).
  testing::Waited poll_until(const std::function<bool()>& done,
                             std::source_location where = std::source_location::current()) {
    return h_.poll_until(done, where);
  }

  // Signs in through the commands, as the user does, and waits for the first lists.
  void sign_in(const std::string& email = "ana@example.com") {
    ws().sign_in(email);
    ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
    ASSERT_TRUE(ws().account->pending_attempt_id());
    ws().verify_code(*api_.code_for(api_.last_attempt_id()));
    ASSERT_TRUE(poll_until([&] {
      return !ws().sign_in_busy && ws().deliveries_loaded && ws().authorizations_loaded &&
             ws().account_profile.has_value();
    }));
  }

  std::size_t count(std::string_view method, const std::string& path) const {
    return api_.count(method, path);
  }

  FakeCentral central_;
  FakeAccountApi api_{central_};
  WorkspaceHarness h_;
};

TEST_F(JobsTest, SignInAndTheListsOfARefresh) {
  const std::string id = test_session_id(1);
  api_.add_delivery(delivery_json(id));
  api_.add_authorization(authorization_json(test_session_id(2)));
  api_.set_user_locale("de");
  sign_in("  Ana@Example.com ");
  EXPECT_EQ(api_.requests()[0].path, "/v1/auth/login");
  EXPECT_EQ(ws().screen, WorkspaceScreen::list());
  EXPECT_TRUE(ws().fresh_sign_in);
  ASSERT_EQ(ws().deliveries.size(), 1u);
  EXPECT_EQ(ws().deliveries[0].id, id);
  ASSERT_EQ(ws().authorizations.size(), 1u);
  EXPECT_EQ(ws().account_profile->account.email, "ana@example.com");
  EXPECT_EQ(ws().language, Language::German);  // from the profile's locale
  EXPECT_EQ(count("GET", "/v1/me"), 1u);
}

// A list over the limits is logged with its reason and said on the list screen.
TEST_F(JobsTest, AListOverTheLimitsIsLoggedAndShownAsRefused) {
  const std::string id = test_session_id(1);
  api_.add_delivery(delivery_json(id));
  sign_in();
  std::string longest = R"({"deliveries":[)";
  for (std::size_t i = 0; i <= kMaxListLength; ++i) {
    if (i > 0) longest += ',';
    longest += R"(["",[],null,null,null,null,null,0,"",["",""]])";
  }
  api_.script("GET", "/v1/deliveries", 200, longest + "]}");
  ::testing::internal::CaptureStderr();
  ws().refresh();
  // The job logs before it posts its result.
  const bool refused = poll_until([&] { return ws().deliveries_refused; });
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(refused);
  EXPECT_NE(log.find("Reelhaul: the list of deliveries is not shown: the list holds more than " +
                     std::to_string(kMaxListLength) + " entries\n"),
            std::string::npos)
      << log;
  ASSERT_EQ(ws().deliveries.size(), 1u);  // the list in place stays
  EXPECT_TRUE(build_view(ws()).list_refusal.has_value());
  EXPECT_EQ(list_refusal_reason(ApiError::http(std::string(kListTooLarge), 200), ReplySize::List),
            "the reply is larger than " + std::to_string(kListReplyCap) + " bytes");
  EXPECT_EQ(list_refusal_reason(ApiError::invalid_response(), ReplySize::List), "");
}

// A first list that cannot be had says so on the list screen instead of passing for an
// account without deliveries; until it came, the screen said that it was being loaded. A
// refresh that brings it shows it.
TEST_F(JobsTest, AFirstListThatFailsIsSaidAndARefreshBringsIt) {
  api_.add_delivery(delivery_json(test_session_id(1)));
  central_.add_fault("GET", "/v1/deliveries", testing::Fault::with_status(503), 1);
  ws().sign_in("ana@example.com");
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
  ASSERT_TRUE(ws().account->pending_attempt_id());
  ws().verify_code(*api_.code_for(api_.last_attempt_id()));
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy && signed_in(ws()); }));
  EXPECT_EQ(build_view(ws()).list_loading, translate_current("list.loading"));
  ASSERT_TRUE(poll_until([&] { return ws().deliveries_failure.has_value(); }));
  const View failed = build_view(ws());
  EXPECT_EQ(failed.list_refusal,
            list_load_failure_text(ApiError::network(NetworkIssue::Unreachable)));
  EXPECT_EQ(failed.list_loading, std::nullopt);

  ws().refresh();
  ASSERT_TRUE(poll_until([&] { return ws().deliveries_loaded; }));
  const View shown = build_view(ws());
  EXPECT_EQ(shown.list_refusal, std::nullopt);
  EXPECT_EQ(ws().deliveries.size(), 1u);
}

// The profile (organisations, invitations to join) and an organisation's members come over
// this program's limits: the Account screen says, in the person's language, that the list
// could not be shown and why, and the log names the reason. Other failures read as before.
TEST_F(JobsTest, ARosterOverTheLimitsIsSaidOnTheAccountScreenAndLogged) {
  const std::string members_path = "/v1/organizations/org-team/members";
  const std::string profile = R"({"account":{"id":"u","email":"ana@example.com"})";
  const std::size_t over = kMaxListLength + 1;
  struct Case {
    const char* name;
    const char* locale;
    std::string path;  // answered as scripted when the Account screen opens
    int status = 200;
    std::function<std::string()> body;
    std::size_t padded_size = 0;  // spaces after the body up to this size, made as it is sent
    std::string notice;  // the Account screen's notice
    std::string log;     // the line logged ("" = no refusal logged)
  };
  const std::string too_long = "the list holds more than 250000 entries\n";
  const std::string too_large = "the reply is larger than 67108864 bytes\n";
  const std::string members_log = "Reelhaul: the list of members and invitations is not shown: ";
  const std::string profile_log =
      "Reelhaul: the list of organizations and invitations is not shown: ";
  const std::string english =
      "The list of organizations or members could not be shown: it is "
      "larger than this version of Reelhaul can show (at most 250,000 "
      "entries or 67 MB).";
  const Case cases[] = {
      {.name = "members over the entry limit",
       .locale = "en",
       .path = members_path,
       .body = [&] { return repeated(R"({"members":[)", R"(["","",""])", "]}", over); },
       .notice = english,
       .log = members_log + too_long},
      {.name = "invitations over the entry limit",
       .locale = "de",
       .path = members_path,
       .body =
           [&] {
             return repeated(R"({"members":[],"invitations":[)", R"(["","","",0])", "]}", over);
           },
       .notice =
           "Die Liste der Organisationen oder Mitglieder konnte nicht angezeigt werden: Sie "
           "ist gr\u00f6\u00dfer, als diese Version von Reelhaul anzeigen kann (h\u00f6chstens "
           "250.000 Eintr\u00e4ge oder 67 MB).",
       .log = members_log + too_long},
      {.name = "members over the byte cap",
       .locale = "es",
       .path = members_path,
       .body = [] { return std::string(R"({"members":[],"invitations":[]})"); },
       .padded_size = kRosterReplyCap + 1,
       .notice = "No se ha podido mostrar la lista de organizaciones o de miembros: es m\u00e1s "
                 "larga de lo que esta versi\u00f3n de Reelhaul puede mostrar (como m\u00e1ximo "
                 "250.000 elementos o 67 MB).",
       .log = members_log + too_large},
      {.name = "profile over the byte cap",
       .locale = "fr",
       .path = "/v1/me",
       .body = [&] { return profile + "}"; },
       .padded_size = kRosterReplyCap + 1,
       .notice = "La liste des organisations ou des membres n\u2019a pas pu \u00eatre "
                 "affich\u00e9e\u00a0: elle est plus longue que ce que cette version de Reelhaul "
                 "peut afficher (au plus 250\u202f000 \u00e9l\u00e9ments ou 67 Mo).",
       .log = profile_log + too_large},
      {.name = "organisations over the entry limit",
       .locale = "en",
       .path = "/v1/me",
       .body =
           [&] {
             return repeated(profile + R"(,"organizations":[)", R"(["","","",""])", "]}", over);
           },
       .notice = english,
       .log = profile_log + too_long},
      {.name = "members refused by the service",
       .locale = "fr",
       .path = members_path,
       .status = 500,
       .body = [] { return std::string(R"({"detail":"boom"})"); },
       .notice = "Le service a renvoy\u00e9 une erreur. R\u00e9essayez plus tard."},
      {.name = "a profile that is not one, at the cap",
       .locale = "en",
       .path = "/v1/me",
       .body = [] { return std::string(R"("not a profile")"); },
       .padded_size = kRosterReplyCap,
       .notice = "The service returned an error. Please try again later."},
  };

  api_.add_organization(
      Json{{"id", "org-team"}, {"name", "Team"}, {"kind", "shared"}, {"role", "admin"}},
      Json::array(
          {Json{{"account_id", "user-1"}, {"email", "ana@example.com"}, {"role", "admin"}}}));
  sign_in();
  ASSERT_EQ(ws().selected_organization, "org-team");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws().account_set_language(c.locale);
    ASSERT_TRUE(poll_until([&] { return ws().account_busy == 0; }));
    ASSERT_EQ(ws().language, language_from_code(c.locale));
    // The list's refresh asks for the profile too: its answer must have been applied before the
    // reply below is scripted, or it takes that reply and the Account screen gets the plain one
    // (or its plain profile comes after the Account screen's and shows again what was refused).
    ws().account_profile.reset();
    ws().back_to_list();
    ASSERT_TRUE(poll_until([&] { return ws().account_profile.has_value(); }));

    api_.script("GET", c.path, c.status, c.body(), c.padded_size);
    ::testing::internal::CaptureStderr();
    ws().open_account();
    const bool settled = poll_until([&] { return ws().account_busy == 0; });
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(settled);
    ASSERT_TRUE(ws().account_notice);
    EXPECT_EQ(ws().account_notice->tone, NoticeTone::Error);
    EXPECT_EQ(ws().account_notice->text, c.notice);
    if (c.log.empty()) {
      EXPECT_EQ(log.find("is not shown"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
    // A profile refused for its size takes the one shown before away (the notice says that the
    // organisations could not be shown); any other failure leaves it with its selection.
    const bool profile_refused = c.path == "/v1/me" && !c.log.empty();
    EXPECT_EQ(ws().account_profile.has_value(), !profile_refused);
    if (!profile_refused) {
      EXPECT_EQ(ws().selected_organization, "org-team");
    }
  }
}

// The profile a sign-in loads without a word is refused over the limits: it is not applied
// and the log says why; opening the Account screen, which loads it again, says why on the
// screen instead of showing an account without organisations.
TEST_F(JobsTest, AProfileOverTheLimitsAtSignInIsLoggedAndSaidWhenTheAccountScreenOpens) {
  // A profile padded with spaces to one byte over the cap, as it is sent.
  const std::string profile = R"({"account":{"id":"u","email":"ana@example.com"}})";
  const std::size_t too_large = kRosterReplyCap + 1;
  api_.script("GET", "/v1/me", 200, profile, too_large);
  api_.script("GET", "/v1/me", 200, profile, too_large);
  ws().sign_in("ana@example.com");
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
  ws().verify_code(*api_.code_for(api_.last_attempt_id()));
  ASSERT_TRUE(poll_until([&] {
    return !ws().sign_in_busy && ws().deliveries_loaded && ws().authorizations_loaded &&
           count("GET", "/v1/me") == 1;
  }));

  // The refresh's own job, as it runs on its thread: it logs the reason, and its result changes
  // nothing on any screen.
  api_.script("GET", "/v1/me", 200, profile, too_large);
  ::testing::internal::CaptureStderr();
  JobResult silent = run_load_profile(*ws().account);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Reelhaul: the list of organizations and invitations is not shown: the reply is "
                "larger than 67108864 bytes\n"),
            std::string::npos);
  h_.apply(std::move(silent));
  EXPECT_FALSE(ws().account_profile);
  EXPECT_FALSE(ws().account_notice);
  EXPECT_FALSE(ws().list_notice);

  ws().open_account();
  ASSERT_TRUE(poll_until([&] { return ws().account_busy == 0; }));
  EXPECT_FALSE(ws().account_profile);
  ASSERT_TRUE(ws().account_notice);
  EXPECT_EQ(ws().account_notice->text,
            translate(Language::English, "account.roster_too_large",
                      {{"count", format_count(kMaxListLength, Language::English)},
                       {"size", format_size_short(kRosterReplyCap)}}));
}

TEST_F(JobsTest, WrongCodeKeepsTheCardAndCountsAttempts) {
  ws().sign_in("ana@example.com");
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
  ws().verify_code("000000");
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
  EXPECT_EQ(ws().attempts_left, 2);
  EXPECT_EQ(ws().sign_in_error, api_error_text(ApiError::invalid_code(2)));
  EXPECT_TRUE(ws().screen.is(ScreenKind::SignIn));
}

TEST_F(JobsTest, SignOutClearsTheCredentialsAndTheLists) {
  api_.add_delivery(delivery_json(test_session_id(1)));
  sign_in();
  ws().sign_out();
  ASSERT_TRUE(poll_until([&] { return !ws().sign_in_busy; }));
  EXPECT_EQ(count("POST", "/v1/auth/logout"), 1u);
  EXPECT_FALSE(h_.store()->peek(std::string(kRefreshTokenKey)));
  EXPECT_TRUE(ws().deliveries.empty());
  EXPECT_FALSE(ws().account_profile);
  EXPECT_TRUE(ws().screen.is(ScreenKind::SignIn));
}

TEST_F(JobsTest, GrantOpensTheDeliveryAndTheRequestCarriesTheToken) {
  const std::string id = test_session_id(3);
  api_.add_delivery(delivery_json(id));
  sign_in();
  central_.set_grant(id, FakeCentral::sample_grant("http://127.0.0.1:1"));
  h_.engine()->add_fetch_result(SessionSummary{});
  ws().open_delivery(id);
  ASSERT_TRUE(poll_until([&] { return !ws().opening_delivery; }));
  ASSERT_EQ(ws().sessions.size(), 1u);
  EXPECT_EQ(ws().screen, WorkspaceScreen::transfer(id));
  const auto requests = api_.requests();
  const auto grant = std::find_if(requests.begin(), requests.end(), [&](const auto& r) {
    return r.path == "/v1/deliveries/" + id + "/authorization";
  });
  ASSERT_NE(grant, requests.end());
  EXPECT_EQ(grant->authorization, "Bearer " + api_.last_access_token());
}

TEST_F(JobsTest, NewUploadNoteAndAbandon) {
  const std::string authorization = test_session_id(4);
  api_.add_authorization(authorization_json(authorization));
  sign_in();
  ws().new_upload(authorization, "  for Friday ");
  ASSERT_TRUE(poll_until([&] { return !ws().authorization_busy; }));
  const auto created = api_.deliveries().back();
  EXPECT_EQ(created["sender_note"], "for Friday");
  const std::string id = created["id"];
  ASSERT_NE(find_delivery(ws(), id), nullptr);
  EXPECT_EQ(ws().created_delivery, id);  // its id is not a UUID: no grant request follows

  // A note is saved on the Transfer screen of a session of that delivery.
  h_.add_session(id);
  ws().screen = WorkspaceScreen::transfer(id);
  // A list answer requested before the note was saved may still arrive after it and replace the
  // lists (lists are applied in arrival order), so the local copy is checked after a fresh list.
  ws().save_note(" changed ");
  ASSERT_TRUE(poll_until([&] { return api_.delivery(id)["sender_note"] == "changed"; }));
  ws().refresh();
  ASSERT_TRUE(poll_until([&] { return find_delivery(ws(), id)->sender_note == "changed"; }));

  ws().abandon_upload(id, true);
  ASSERT_TRUE(poll_until([&] { return !ws().authorization_busy; }));
  EXPECT_EQ(count("POST", "/v1/deliveries/" + id + "/abandon"), 1u);
  EXPECT_EQ(api_.delivery(id)["state"], "abandoning");
  EXPECT_TRUE(ws().sessions.empty());  // the idle session was removed
  EXPECT_EQ(ws().screen, WorkspaceScreen::authorization(authorization));
}

TEST_F(JobsTest, MovesAndOrganisationCommands) {
  const std::string id = test_session_id(5);
  api_.add_delivery(delivery_json(id));
  sign_in();
  ws().open_account();
  ASSERT_TRUE(poll_until([&] { return ws().account_busy == 0; }));

  ws().account_create_organization("  Studio ");
  ASSERT_TRUE(poll_until(
      [&] { return ws().account_busy == 0 && ws().account_profile->organizations.size() == 2; }));
  EXPECT_EQ(ws().account_notice->text, translate_current("account.organization_created"));
  EXPECT_EQ(ws().selected_organization, "org-personal");  // a valid selection stays
  const std::string org = ws().account_profile->organizations[1].id;
  EXPECT_EQ(api_.organization(org)["name"], "Studio");
  ws().account_select_organization(org);
  ASSERT_TRUE(poll_until([&] { return ws().account_busy == 0 && ws().members.has_value(); }));
  EXPECT_EQ(ws().members->first, org);

  ws().account_invite_member(" Bo@Example.COM ", "admin");
  ASSERT_TRUE(poll_until([&] {
    return ws().account_busy == 0 && ws().members && !ws().members->second.invitations.empty();
  }));
  EXPECT_EQ(ws().account_notice->text,
            translate_current("account.invitation_sent", {{"email", "bo@example.com"}}));

  ws().account_move_delivery(id, org);
  ASSERT_TRUE(poll_until([&] { return ws().account_busy == 0; }));
  EXPECT_EQ(find_delivery(ws(), id)->organization.id, org);
  EXPECT_EQ(api_.delivery(id)["organization"]["id"], org);

  ws().account_rename("   ");
  ASSERT_TRUE(poll_until([&] { return ws().account_busy == 0; }));
  EXPECT_EQ(ws().account_notice->text, translate_current("account.name_cleared"));

  ws().account_leave_organization();
  ASSERT_TRUE(poll_until([&] { return ws().account_busy == 0; }));
  EXPECT_EQ(count("POST", "/v1/organizations/" + org + "/leave"), 1u);
  EXPECT_EQ(ws().account_profile->organizations.size(), 1u);
  EXPECT_EQ(ws().selected_organization, "org-personal");
}

TEST_F(JobsTest, LanguageSaveSwitchesOnlyOnSuccess) {
  sign_in();
  ws().account_set_language("es");
  ASSERT_TRUE(poll_until([&] { return ws().account_busy == 0 && ws().account_notice; }));
  EXPECT_EQ(ws().language, Language::Spanish);
  EXPECT_EQ(api_.profile()["locale"], "es");
  EXPECT_EQ(ws().account_notice->text, translate(Language::Spanish, "account.language_saved"));
}

// The facts sender, run as its job thread would run it.
class FactsSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client_->start_sign_in("ana@example.com", Language::English));
    ASSERT_TRUE(client_->verify_pending_code(*api_.code_for(api_.last_attempt_id())));
    api_.add_delivery(delivery_json(id_, "pending", test_session_id(9)));
  }

  JobResult::FactsSent send(std::uint64_t expected = 1) {
    JobResult r = run_send_dcp_facts(*client_, *clock_, id_, testing::sample_facts(), delays_,
                                     generation_, expected);
    return std::get<JobResult::FactsSent>(std::move(r.value));
  }
  std::size_t requests() const { return api_.count("POST", "/v1/deliveries/" + id_ + "/facts"); }
  void fail_facts(int status, const std::string& body, int times) {
    central_.add_fault("POST", "/v1/deliveries/.*/facts", testing::Fault::with_status(status, body),
                       times);
  }

  const std::string id_ = test_session_id(7);
  FakeCentral central_;
  FakeAccountApi api_{central_};
  std::shared_ptr<testing::MemoryCredentialStore> store_ =
      std::make_shared<testing::MemoryCredentialStore>();
  testing::TempDir dir_;
  std::shared_ptr<testing::FakeClock> clock_ = std::make_shared<testing::FakeClock>();
  std::shared_ptr<AccountClient> client_ =
      load_account(api_.url(), true, "Reelhaul 1.0.5 \xC2\xB7 Linux", store_, dir_.path());
  std::vector<std::chrono::milliseconds> delays_{std::chrono::seconds(5), std::chrono::seconds(30),
                                                 std::chrono::seconds(120)};
  std::atomic<std::uint64_t> generation_{1};
};

TEST_F(FactsSenderTest, AcceptedAtOnce) {
  const auto r = send();
  EXPECT_TRUE(r.outcome);
  EXPECT_EQ(requests(), 1u);
  EXPECT_TRUE(clock_->sleeps().empty());
  EXPECT_EQ(api_.facts_of(id_)["dcp_title"], "Film");
}

TEST_F(FactsSenderTest, PermanentFailuresAndAnExpiredSessionAreNotRetried) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    Kind kind;
  };
  const Case cases[] = {
      {"delivery unavailable", 404, R"({"detail":"delivery_unavailable"})",
       Kind::DeliveryUnavailable},
      {"conflict", 409, R"({"detail":"something"})", Kind::Http},
      {"not found", 404, R"({"detail":"nothing"})", Kind::Http},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    central_.clear_requests();
    fail_facts(c.status, c.body, 1);
    const auto r = send();
    ASSERT_FALSE(r.outcome);
    EXPECT_EQ(r.outcome.error().kind, c.kind);
    EXPECT_EQ(requests(), 1u);
    EXPECT_TRUE(clock_->sleeps().empty());
  }
}

TEST_F(FactsSenderTest, PassingFailuresAreRetriedAfter5And30And120Seconds) {
  struct Case {
    const char* name;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"server error", 500, R"({"detail":"boom"})"},
      {"unavailable", 503, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    central_.clear_requests();
    testing::FakeClock fresh;
    fail_facts(c.status, c.body, -1);
    JobResult r =
        run_send_dcp_facts(*client_, fresh, id_, testing::sample_facts(), delays_, generation_, 1);
    central_.clear_faults();
    const auto& sent = std::get<JobResult::FactsSent>(r.value);
    EXPECT_FALSE(sent.outcome);
    EXPECT_EQ(requests(), 4u);
    EXPECT_EQ(fresh.sleeps(),
              (std::vector<std::chrono::nanoseconds>{
                  std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::seconds(120)}));
  }
}

TEST_F(FactsSenderTest, NetworkFailuresAreRetriedLikeOtherPassingOnes) {
  central_.stop();  // nothing listens any more
  const auto r = send();
  ASSERT_FALSE(r.outcome);
  EXPECT_EQ(r.outcome.error().kind, Kind::Network);
  EXPECT_EQ(clock_->sleeps().size(), 3u);
}

TEST_F(FactsSenderTest, ANewerSendStopsTheOlderAfterItsSleep) {
  fail_facts(500, R"({"detail":"boom"})", -1);
  clock_->on_sleep([&](std::chrono::nanoseconds) { generation_ = 2; });
  const auto r = send(1);
  central_.clear_faults();
  EXPECT_FALSE(r.outcome);
  EXPECT_EQ(requests(), 1u);  // no further request after the sleep
  EXPECT_EQ(clock_->sleeps().size(), 1u);
}

TEST(JobChannelTest, A65thResultWaitsUntilOneIsTaken) {
  // Signed out: no refresh job shares the channel with this test.
  WorkspaceHarness h({.signed_in = false, .record_jobs = false});
  Workspace& ws = h.ws();
  for (std::size_t i = 0; i < kJobChannelCapacity; ++i) {
    ASSERT_TRUE(ws.jobs.sender.send(JobResult::SignedOut{}));
  }
  std::atomic<bool> posted{false};
  std::thread job([&, job = job_context(ws)] {
    post_job_result(job, JobResult::NoteSaved{"x", "", ApiStatus{}});
    posted = true;
  });
  EXPECT_FALSE(wait_for([&] { return posted.load(); }, std::chrono::milliseconds(100)));
  ASSERT_TRUE(ws.jobs.receiver.try_receive());
  EXPECT_TRUE(wait_for([&] { return posted.load(); }));
  // Never leave the thread blocked, whatever happened above.
  while (!posted) (void)ws.jobs.receiver.try_receive();
  job.join();
  EXPECT_EQ(ws.jobs.receiver.queued(), kJobChannelCapacity);
}

TEST(JobChannelTest, AResultForAWorkspaceThatIsGoneDoesNotNotify) {
  std::atomic<int> notified{0};
  JobContext job;
  {
    WorkspaceHarness h({.record_jobs = false});
    job = job_context(h.ws());
    job.notifier = Notifier([&] { ++notified; });
    EXPECT_TRUE(post_job_result(job, JobResult::SignedOut{}));
    EXPECT_EQ(notified, 1);
  }
  EXPECT_FALSE(post_job_result(job, JobResult::SignedOut{}));
  EXPECT_EQ(notified, 1);
}

TEST(JobStartTest, AJobWithoutAThreadAppliesItsFailureAtOnce) {
  WorkspaceHarness h({.signed_in = false, .record_jobs = false});
  Workspace& ws = h.ws();
  fail_thread_starts_for_testing(true);
  ws.sign_in("ana@example.com");
  fail_thread_starts_for_testing(false);
  EXPECT_FALSE(ws.sign_in_busy);
  EXPECT_EQ(ws.sign_in_error, api_error_text(job_not_started_error()));

  WorkspaceHarness second({.record_jobs = false});
  Workspace& sw = second.ws();
  const std::string id = test_session_id(1);
  sw.deliveries_loaded = true;
  fail_thread_starts_for_testing(true);
  sw.open_delivery(id);
  sw.sign_out();
  fail_thread_starts_for_testing(false);
  EXPECT_FALSE(sw.opening_delivery);
  EXPECT_FALSE(sw.opening);
  EXPECT_EQ(sw.list_notice->tone, NoticeTone::Error);
  // The sign-out still happened, without its request.
  EXPECT_FALSE(sw.sign_in_busy);
  EXPECT_FALSE(signed_in(sw));
}

}  // namespace
}  // namespace reelhaul
