// The Account screen's results: the busy count, the profile and its language and selection,
// members, changes, moves and the language save.
#include <gtest/gtest.h>

#include <cstdlib>

#include "account/account_file.h"
#include "i18n/translate.h"
#include "support/workspace_harness.h"
#include "text/state_texts.h"
#include "view/view_builder.h"
#include "workspace/account_results.h"

namespace reelhaul {
namespace {

using testing::authorization_record;
using testing::delivery_record;
using testing::organization_record;
using testing::profile_record;
using testing::test_session_id;
using testing::WorkspaceHarness;
using Kind = ApiError::Kind;

// Fixture that sets LANGUAGE to fr for each test and removes it afterwards, so the system language
// is French wherever a test falls back to it (the profile without a locale below) and no later
// test inherits the setting.
class AccountResultsTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LANGUAGE", "fr", 1); }
  void TearDown() override { unsetenv("LANGUAGE"); }
};

// The busy count is already 0 when two failed changes arrive, as after a sign-in reset; both must
// leave it at 0 instead of wrapping below. The notice is NoAccess, the later of the two posts, so
// the poll applies results in posting order and each error notice replaces the one before.
TEST_F(AccountResultsTest, ChangesAnsweredAfterASignInResetLeaveTheCountAtZero) {
  WorkspaceHarness h;
  h.ws().account_busy = 0;
  h.post(JobResult::AccountChanged{std::unexpected(ApiError::of(Kind::LastAdmin))});
  h.post(JobResult::AuthorizationMoved{std::unexpected(ApiError::of(Kind::NoAccess))});
  h.poll();
  EXPECT_EQ(h.ws().account_busy, 0u);
  EXPECT_EQ(h.ws().account_notice,
            (Notice{NoticeTone::Error, api_error_text(ApiError::of(Kind::NoAccess))}));
}

// A successful change with a shared organisation selected shows the translated info notice and
// starts five loads. The count goes from 1 to 2, and the profile and members answers posted next
// bring it to exactly 0.
TEST_F(AccountResultsTest, SuccessReloadsProfileAndSharedMembersThenSettles) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  ws.account_profile = profile_record("ana@example.com", {organization_record("org-s", "shared")});
  ws.selected_organization = "org-s";
  ws.account_busy = 1;
  h.apply(JobResult::AccountChanged{std::string("account.role_changed")});
  EXPECT_EQ(ws.account_notice,
            (Notice{NoticeTone::Info, translate_current("account.role_changed")}));
  EXPECT_EQ(ws.account_busy, 2u);
  EXPECT_EQ(
      h.take_job_names(),
      (std::vector<std::string>{"run_load_account_profile", "run_load_members", "run_load_profile",
                                "run_load_deliveries", "run_load_authorizations"}));
  h.post(JobResult::AccountProfileLoaded{*ws.account_profile});
  h.post(JobResult::MembersLoaded{"org-s", Members{}});
  h.poll();
  EXPECT_EQ(ws.account_busy, 0u);
  // A further members result with the count already at 0 must not take it below zero.
  h.apply(JobResult::MembersLoaded{"org-s", Members{}});
  EXPECT_EQ(ws.account_busy, 0u);  // never below zero
}

// An expired session sets no notice but still takes the change off the busy count. Other failures
// show their translated error text and start no jobs.
TEST_F(AccountResultsTest, FailuresShowTheirTextExceptAnExpiredSession) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  ws.account_busy = 1;
  h.apply(JobResult::AccountChanged{std::unexpected(ApiError::of(Kind::SessionExpired))});
  EXPECT_FALSE(ws.account_notice);
  EXPECT_EQ(ws.account_busy, 0u);
  h.apply(JobResult::DeliveryMoved{std::unexpected(ApiError::of(Kind::NotAdmin))});
  EXPECT_EQ(ws.account_notice,
            (Notice{NoticeTone::Error, api_error_text(ApiError::of(Kind::NotAdmin))}));
  EXPECT_TRUE(h.take_jobs().empty());
}

// The true flag marks the change as an invitation; the string is then the address substituted into
// the notice text.
TEST_F(AccountResultsTest, InvitationNoticeNamesTheAddress) {
  WorkspaceHarness h;
  h.apply(JobResult::AccountChanged{std::string("bo@example.com"), true});
  EXPECT_EQ(h.ws().account_notice->text,
            translate_current("account.invitation_sent", {{"email", "bo@example.com"}}));
}

// The language is switched in the workspace and in the translator, and the profile's locale set to
// "de", before the notice is built, so the notice comes out in German. A failed save keeps German
// and shows an error notice.
TEST_F(AccountResultsTest, LanguageSavedSwitchesFirstThenNotifiesInTheNewLanguage) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  ws.account_profile = profile_record("ana@example.com", {}, "en");
  h.apply(JobResult::LanguageSaved{ApiStatus{}, Language::German});
  EXPECT_EQ(ws.language, Language::German);
  EXPECT_EQ(current_language(), Language::German);
  EXPECT_EQ(ws.account_profile->account.locale, "de");
  EXPECT_EQ(ws.account_notice->text, translate(Language::German, "account.language_saved"));

  h.apply(JobResult::LanguageSaved{std::unexpected(ApiError::of(Kind::InvalidLocale)),
                                   Language::Spanish});
  EXPECT_EQ(ws.language, Language::German);
  EXPECT_EQ(ws.account_notice->tone, NoticeTone::Error);
}

// A regional locale such as "es-MX" still selects Spanish and is saved in the account file.
// Without a locale the fixture's French is used, nothing is saved and account.json is never
// created.
TEST_F(AccountResultsTest, ProfileLanguageAndTheAccountFile) {
  {
    WorkspaceHarness h;
    h.apply(JobResult::AccountProfileLoaded{profile_record("ana@example.com", {}, "es-MX")});
    EXPECT_EQ(h.ws().language, Language::Spanish);
    EXPECT_EQ(h.ws().account->saved_language(), Language::Spanish);
  }
  {
    WorkspaceHarness h;
    h.apply(JobResult::AccountProfileLoaded{profile_record("ana@example.com", {})});
    EXPECT_EQ(h.ws().language, Language::French);  // the system's
    EXPECT_FALSE(h.ws().account->saved_language());
    EXPECT_FALSE(std::filesystem::exists(h.data_dir() / "account.json"));
  }
}

// Selection after a profile load: a still-listed selection is kept, a vanished one falls to the
// first shared organisation, a personal-only list selects the personal one, and an empty list
// clears it. Members are loaded only when a new shared organisation is picked while the Account
// screen is shown.
TEST_F(AccountResultsTest, ProfileSelection) {
  const auto personal = organization_record("org-p", "personal");
  const auto shared_a = organization_record("org-a", "shared");
  const auto shared_b = organization_record("org-b", "shared");
  struct Case {
    const char* name;
    std::vector<Organization> organizations;
    std::optional<std::string> before;
    bool account_screen;
    std::optional<std::string> after;
    bool loads_members;
  };
  const Case cases[] = {
      {"kept", {personal, shared_a, shared_b}, "org-b", true, "org-b", false},
      {"gone, first shared", {personal, shared_a, shared_b}, "org-x", true, "org-a", true},
      {"gone, not on the screen", {personal, shared_a}, "org-x", false, "org-a", false},
      {"none before, personal only", {personal}, std::nullopt, true, "org-p", false},
      {"nothing listed", {}, "org-a", true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    h.ws().selected_organization = c.before;
    // Distinct non-zero starts make a reset to 0 visible field by field.
    h.ws().account_windows = {.members = 5, .invitations = 6, .deliveries = 7, .authorizations = 8};
    if (c.account_screen) h.ws().screen = WorkspaceScreen::account();
    h.apply(JobResult::AccountProfileLoaded{profile_record("ana@example.com", c.organizations)});
    EXPECT_EQ(h.ws().selected_organization, c.after);
    // Another organisation's roster is shown from its start; the move lists stay where they were.
    const bool same = c.after == c.before;
    // Any change of selection, including from none to one or from one to none, resets the member
    // and invitation starts; the delivery and authorization starts are kept in every case.
    EXPECT_EQ(h.ws().account_windows,
              (AccountWindowStarts{.members = same ? 5u : 0u,
                                   .invitations = same ? 6u : 0u,
                                   .deliveries = 7,
                                   .authorizations = 8}));
    const auto jobs = h.take_jobs();
    if (c.loads_members) {
      // The member load is started for the newly selected organisation and counted as busy.
      EXPECT_EQ(jobs, (std::vector<StartedJob>{{"run_load_members", {*c.after}}}));
      EXPECT_EQ(h.ws().account_busy, 1u);
    } else {
      EXPECT_TRUE(jobs.empty());
    }
  }
}

// A refresh's profile is applied only while the same account is signed in, compared by exact
// address: a different letter case counts as another account.
TEST_F(AccountResultsTest, RefreshProfileOnlyForTheAccountStillSignedIn) {
  struct Case {
    const char* name;
    std::string email;
    bool signed_in;
    bool applied;
  };
  const Case cases[] = {
      {"same account", "ana@example.com", true, true},
      {"case differs", "Ana@example.com", true, false},
      {"another account", "bo@example.com", true, false},
      {"signed out", "ana@example.com", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    if (!c.signed_in) {
      h.client_signs_out();
      // Already shown as signed out, so the poll's expiry step (a sign-in change of its own)
      // has nothing to do.
      h.ws().screen = WorkspaceScreen::sign_in();
    }
    h.ws().account_busy = 1;
    h.apply(JobResult::ProfileLoaded{profile_record(c.email, {})});
    EXPECT_EQ(h.ws().account_profile.has_value(), c.applied);
    // Whether applied or not, the refresh leaves the busy count as it was.
    EXPECT_EQ(h.ws().account_busy, 1u);  // a refresh's load is not counted
  }
  WorkspaceHarness h;
  // A failed refresh shows no notice.
  h.apply(JobResult::ProfileLoaded{std::unexpected(ApiError::of(Kind::NoAccess))});
  EXPECT_FALSE(h.ws().account_notice);
}

// The stored list keeps the organisation it was loaded for, even though another one is selected.
TEST_F(AccountResultsTest, MembersAreStoredWithTheirOrganisationWhateverIsSelected) {
  WorkspaceHarness h;
  h.ws().selected_organization = "org-b";
  Members members;
  members.members.push_back(Member{"acc-1", "x@example.com", "admin"});
  h.apply(JobResult::MembersLoaded{"org-a", members});
  ASSERT_TRUE(h.ws().members);
  EXPECT_EQ(h.ws().members->first, "org-a");
  EXPECT_EQ(h.ws().members->second, members);
}

// A member list refused for its size takes the members loaded earlier for that organisation
// away with it: the screen cannot say that they could not be shown and show them. Members of
// another organisation, and a reload that failed for any other reason, leave them.
TEST_F(AccountResultsTest, ARefusedMemberListTakesTheEarlierOneOfItsOrganisationAway) {
  Members earlier;
  earlier.members.push_back(Member{"acc-1", "x@example.com", "admin"});
  // The same error the request layer returns for a roster or list over its decompressed cap.
  const ApiError refused = ApiError::http(std::string(kListTooLarge), 200);
  struct Case {
    const char* name;
    std::string organization;
    ApiError error;
    bool kept;
  };
  const Case cases[] = {
      {"refused, same organisation", "org-a", refused, false},
      {"refused, another organisation", "org-b", refused, true},
      {"unreachable, same organisation", "org-a", ApiError::network(NetworkIssue::Unreachable),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    h.ws().members.emplace("org-a", earlier);
    h.ws().account_busy = 1;
    h.apply(JobResult::MembersLoaded{c.organization, std::unexpected(c.error)});
    // Only a size refusal for the organisation whose members are stored clears them; every case
    // shows an error notice and brings the count back to 0.
    EXPECT_EQ(h.ws().members.has_value(), c.kept);
    ASSERT_TRUE(h.ws().account_notice);
    EXPECT_EQ(h.ws().account_notice->tone, NoticeTone::Error);
    EXPECT_EQ(h.ws().account_busy, 0u);
  }
}

// A profile refused for its size, whether the Account screen or a refresh asked for it, takes
// the profile loaded earlier away with it: the screen cannot say that the organisations could
// not be shown and show them, nor the header name them. Any other failure leaves it; a refresh
// says nothing of its failures.
TEST_F(AccountResultsTest, ARefusedProfileTakesTheEarlierOneAway) {
  // Same size-refusal error as the member-list test above.
  const ApiError refused = ApiError::http(std::string(kListTooLarge), 200);
  const ApiError unreachable = ApiError::network(NetworkIssue::Unreachable);
  struct Case {
    const char* name;
    bool refresh;
    ApiError error;
    bool kept;
    bool notice;
  };
  const Case cases[] = {
      {"Account screen, refused", false, refused, false, true},
      {"Account screen, unreachable", false, unreachable, true, true},
      {"refresh, refused", true, refused, false, false},
      {"refresh, unreachable", true, unreachable, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    Workspace& ws = h.ws();
    ws.account_profile = profile_record(
        "ana@example.com",
        {organization_record("org-s", "shared"), organization_record("org-p", "personal")});
    ws.selected_organization = "org-s";
    ws.members.emplace("org-s", Members{{Member{"acc-1", "x@example.com", "admin"}}, {}});
    ws.screen = WorkspaceScreen::account();
    ws.account_busy = 1;
    if (c.refresh) {
      h.apply(JobResult::ProfileLoaded{std::unexpected(c.error)});
    } else {
      h.apply(JobResult::AccountProfileLoaded{std::unexpected(c.error)});
    }
    // A size refusal clears profile, selection and stored members together, so no member list
    // outlives the profile it belongs to.
    EXPECT_EQ(ws.account_profile.has_value(), c.kept);
    EXPECT_EQ(ws.selected_organization.has_value(), c.kept);
    EXPECT_EQ(ws.members.has_value(), c.kept);
    EXPECT_EQ(ws.account_notice.has_value(), c.notice);
    if (c.notice) {
      EXPECT_EQ(ws.account_notice->tone, NoticeTone::Error);
    }
    // The Account screen's load is counted and settles to 0; a refresh's is not counted.
    EXPECT_EQ(ws.account_busy, c.refresh ? 1u : 0u);

    // The built view is checked as well as the workspace: the card lists no organisations and the
    // header names none once the profile is gone.
    const View view = build_view(ws);
    const AccountCard* card = std::get_if<AccountCard>(&view.card);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->organizations.size(), c.kept ? 2u : 0u);
    EXPECT_EQ(card->email, "ana@example.com");  // the signed-in address, whatever was refused
    ASSERT_TRUE(view.account);
    EXPECT_EQ(view.account->organization.has_value(), c.kept);
  }
}

// A delivery move updates the matching delivery and session in place; a move for an unknown
// delivery is appended without creating a session. An authorization move is added to its list and,
// unlike a delivery move, starts three refresh jobs.
TEST_F(AccountResultsTest, MovedDeliveryAndAuthorization) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  const std::string with_session = test_session_id(1);
  const std::string without = test_session_id(2);
  ws.deliveries.push_back(delivery_record(with_session));
  h.add_session(with_session);
  Delivery moved = delivery_record(with_session, "pending", std::nullopt, "org-new");
  // The id is upper-cased before the move is applied, and the list still holds one delivery
  // afterwards, so the existing entry is expected to be matched regardless of letter case.
  for (char& ch : moved.id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  h.apply(JobResult::DeliveryMoved{moved});
  // The session takes both the id and the display name the record gives the new organisation.
  EXPECT_EQ(ws.sessions[0].organization, (OrganizationRef{"org-new", "Org org-new"}));
  ASSERT_EQ(ws.deliveries.size(), 1u);
  EXPECT_EQ(ws.deliveries[0].organization.id, "org-new");
  EXPECT_EQ(ws.account_notice->text,
            translate_current("account.delivery_moved", {{"organization", "Org org-new"}}));
  EXPECT_TRUE(h.take_jobs().empty());  // no refresh after a delivery move

  // A delivery with no matching session is added to the list while the sessions stay untouched.
  h.apply(JobResult::DeliveryMoved{delivery_record(without, "pending", std::nullopt, "org-new")});
  EXPECT_EQ(ws.deliveries.size(), 2u);
  EXPECT_EQ(ws.sessions.size(), 1u);

  h.apply(
      JobResult::AuthorizationMoved{authorization_record(test_session_id(3), "active", "org-z")});
  ASSERT_EQ(ws.authorizations.size(), 1u);
  EXPECT_EQ(ws.account_notice->text,
            translate_current("account.authorization_moved", {{"organization", "Org org-z"}}));
  EXPECT_EQ(h.take_jobs().size(), 3u);  // refreshed
}

}  // namespace
}  // namespace reelhaul
