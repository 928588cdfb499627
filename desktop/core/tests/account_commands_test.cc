// The sign-in card's and the Account screen's commands: which job each starts with which
// arguments, what it changes, and the order of its checks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_account_api.h"
#include "i18n/translate.h"
#include "support/workspace_harness.h"
#include "workspace/account_commands.h"

namespace reelhaul {
namespace {

using testing::delivery_record;
using testing::organization_record;
using testing::profile_record;
using testing::test_session_id;
using testing::WorkspaceHarness;

// Each test runs with the LANGUAGE environment variable set to "es", so the system language reads
// as Spanish. The sign-in job's second argument and the language after sign-out show that value.
// TearDown removes it so that later tests see no Spanish.
class AccountCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LANGUAGE", "es", 1); }
  void TearDown() override { unsetenv("LANGUAGE"); }

  // Signed in, with a profile of a personal, an administered shared and a member-only shared
  // organisation; the administered one selected.
  static void load_profile(Workspace& ws) {
    // Three organisations cover the three cases the commands tell apart: a personal one, a shared
    // one where the account is admin, and a shared one where it is only a member.
    ws.account_profile =
        profile_record("ana@example.com", {organization_record("org-personal", "personal"),
                                           organization_record("org-admin", "shared", "admin"),
                                           organization_record("org-member", "shared", "member")});
    // The one pending invitation, "inv-1", is what account_accept_invitation matches against. The
    // match is exact: "INV-1" is refused in the change cases.
    ws.account_profile->pending_member_invitations.push_back(
        PendingMemberInvitation{"inv-1", OrganizationRef{"org-x", "X"}, Json()});
    // Most change cases act on this selection; a case's own `selected` overrides it.
    ws.selected_organization = "org-admin";
  }
};

// The address reaches the job exactly as typed, with no trimming or lower-casing. The locale comes
// from LANGUAGE, not from ws.language. The command also clears the stale link e-mail, error and
// attempt count before the job runs.
TEST_F(AccountCommandsTest, SignInPassesTheAddressUnchangedInTheSystemLanguage) {
  WorkspaceHarness h({.signed_in = false});
  Workspace& ws = h.ws();
  ws.link_email = "link@example.com";
  ws.sign_in_error = "old";
  ws.attempts_left = 1;
  ws.sign_in("  Ana@Example.COM ");
  EXPECT_TRUE(ws.sign_in_busy);
  EXPECT_FALSE(ws.link_email);
  EXPECT_FALSE(ws.sign_in_error);
  EXPECT_FALSE(ws.attempts_left);
  EXPECT_EQ(h.take_jobs(),
            (std::vector<StartedJob>{{"run_sign_in", {"  Ana@Example.COM ", "es"}}}));

  // Busy: nothing more.
  ws.sign_in("other@example.com");
  EXPECT_TRUE(h.take_jobs().empty());
}

// The harness signs in by default, so this call finds the client already signed in and leaves
// every flag alone.
TEST_F(AccountCommandsTest, SignInWhileSignedInDoesNothing) {
  WorkspaceHarness h;
  h.ws().sign_in("ana@example.com");
  EXPECT_FALSE(h.ws().sign_in_busy);
  EXPECT_TRUE(h.take_jobs().empty());
}

// verify_code goes ahead only while the account client holds a pending attempt id. The fake API
// server lets the client start one directly.
TEST_F(AccountCommandsTest, VerifyCodeNeedsAPendingAttemptAndKeepsTheOldErrorUntilItsResult) {
  testing::FakeCentral central;
  testing::FakeAccountApi api(central);
  WorkspaceHarness h({.signed_in = false, .central_url = api.url()});
  Workspace& ws = h.ws();
  // There is no pending attempt yet, so the command neither sets busy nor starts a job.
  ws.verify_code("123456");  // no attempt pending
  EXPECT_FALSE(ws.sign_in_busy);
  EXPECT_TRUE(h.take_jobs().empty());

  ASSERT_TRUE(ws.account->start_sign_in("ana@example.com", Language::English));
  ws.sign_in_error = "wrong code";
  ws.attempts_left = 2;
  // The code is passed untouched, spaces included. The old error and attempts_left stay visible
  // until run_verify_code's result replaces them.
  ws.verify_code(" 12 34 56 ");
  EXPECT_TRUE(ws.sign_in_busy);
  EXPECT_EQ(ws.sign_in_error, "wrong code");
  EXPECT_EQ(ws.attempts_left, 2);
  EXPECT_EQ(h.take_jobs(), (std::vector<StartedJob>{{"run_verify_code", {" 12 34 56 "}}}));
  // With sign_in_busy set, both commands are refused, and the client's pending attempt survives.
  ws.verify_code("123456");  // busy
  ws.restart_sign_in();      // busy
  EXPECT_TRUE(h.take_jobs().empty());
  EXPECT_TRUE(ws.account->pending_attempt_id());
}

// restart_sign_in checks busy before clearing anything. Refused, it leaves the error as it was;
// allowed, it drops both the error and the attempt count.
TEST_F(AccountCommandsTest, RestartSignInIsRefusedWhileBusy) {
  WorkspaceHarness h({.signed_in = false});
  Workspace& ws = h.ws();
  ws.sign_in_busy = true;
  ws.sign_in_error = "e";
  ws.restart_sign_in();
  EXPECT_EQ(ws.sign_in_error, "e");
  ws.sign_in_busy = false;
  ws.attempts_left = 2;
  ws.restart_sign_in();
  EXPECT_FALSE(ws.sign_in_error);
  EXPECT_FALSE(ws.attempts_left);
  EXPECT_FALSE(ws.sign_in_busy);
}

// sign_out changes the view at once rather than on the job's result: it shows the sign-in screen,
// returns every window start to 0, switches to the system language and raises sign_in_generation.
// Then it starts run_sign_out.
TEST_F(AccountCommandsTest, SignOutShowsTheSignInScreenInTheSystemLanguageAtOnce) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  ws.screen = WorkspaceScreen::transfer(test_session_id(1));
  ws.sign_in_busy = true;  // not tested by sign-out
  ws.account_windows = {.members = 1, .invitations = 2, .deliveries = 3, .authorizations = 4};
  const auto generation = ws.sign_in_generation;
  ws.sign_out();
  EXPECT_EQ(ws.screen, WorkspaceScreen::sign_in());
  EXPECT_EQ(ws.account_windows, AccountWindowStarts{}) << "the next account starts at the top";
  EXPECT_EQ(ws.language, Language::Spanish);
  // The process-wide current language switches too, not just the workspace field.
  EXPECT_EQ(current_language(), Language::Spanish);
  EXPECT_TRUE(ws.sign_in_busy);
  EXPECT_GT(ws.sign_in_generation, generation);
  EXPECT_EQ(h.take_job_names(), (std::vector<std::string>{"run_sign_out"}));

  // Once the client's step is signed out, a further sign_out has nothing to undo and starts no
  // job.
  h.client_signs_out();
  ws.sign_out();  // signed out: nothing
  EXPECT_TRUE(h.take_jobs().empty());
}

// Opening the Account screen clears the list and account notices, but a pending abandon
// confirmation stays. With a shared organisation selected it starts two loads, and account_busy
// counts both.
TEST_F(AccountCommandsTest, OpenAccountLoadsTheProfileAndTheSelectedSharedMembers) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  load_profile(ws);
  ws.list_notice = Notice{NoticeTone::Info, "x"};
  ws.account_notice = Notice{NoticeTone::Info, "y"};
  ws.abandon_confirmation = test_session_id(1);
  ws.open_account();
  EXPECT_EQ(ws.screen, WorkspaceScreen::account());
  EXPECT_FALSE(ws.list_notice);
  EXPECT_FALSE(ws.account_notice);
  EXPECT_EQ(ws.abandon_confirmation, test_session_id(1));
  EXPECT_EQ(ws.account_busy, 2u);
  EXPECT_EQ(h.take_jobs(), (std::vector<StartedJob>{{"run_load_account_profile", {}},
                                                    {"run_load_members", {"org-admin"}}}));

  // A personal organisation has no roster to load, so only the profile job starts.
  ws.selected_organization = "org-personal";
  ws.open_account();
  EXPECT_EQ(h.take_job_names(), (std::vector<std::string>{"run_load_account_profile"}));
}

// create_focus changes on each call so the view can tell a new request apart. It never returns to
// 0: at 0xFFFFFFFF the next call gives 1, not 0.
TEST_F(AccountCommandsTest, CreateFocusNeverWrapsToZero) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  ws.open_account_to_create();
  ws.open_account_to_create();
  EXPECT_EQ(ws.create_focus, 2u);
  ws.create_focus = 0xFFFFFFFFu;
  ws.open_account_to_create();
  EXPECT_EQ(ws.create_focus, 1u);

  // Signed out, the command does nothing: the counter stays 0 and the screen stays SignIn.
  WorkspaceHarness signed_out({.signed_in = false});
  signed_out.ws().open_account_to_create();
  EXPECT_EQ(signed_out.ws().create_focus, 0u);
  EXPECT_TRUE(signed_out.ws().screen.is(ScreenKind::SignIn));
}

// The cases cover, in turn, a member organisation (members loaded), a personal one (selected,
// nothing loaded), an unknown id (selection and notice kept) and the current one again (members
// reloaded).
TEST_F(AccountCommandsTest, SelectingAnOrganisation) {
  struct Case {
    const char* id;
    std::optional<std::string> selected;
    std::vector<StartedJob> jobs;
    bool notice_cleared;
  };
  // Only the unknown id leaves the previous notice in place, because it is refused before anything
  // changes.
  const Case cases[] = {
      {"org-member", "org-member", {{"run_load_members", {"org-member"}}}, true},
      {"org-personal", "org-personal", {}, true},
      {"org-unknown", "org-admin", {}, false},
      {"org-admin", "org-admin", {{"run_load_members", {"org-admin"}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    WorkspaceHarness h;
    load_profile(h.ws());
    h.ws().account_notice = Notice{NoticeTone::Info, "n"};
    h.ws().members.emplace("org-admin", Members{});
    const AccountWindowStarts scrolled{
        .members = 400, .invitations = 30, .deliveries = 1200, .authorizations = 9};
    h.ws().account_windows = scrolled;
    h.ws().account_select_organization(c.id);
    EXPECT_EQ(h.ws().selected_organization, c.selected);
    // Another organisation's roster is shown from its start; the move lists stay where they were.
    AccountWindowStarts expected = scrolled;
    // Only the members and invitations starts follow the roster. Re-selecting org-admin keeps
    // them, and the deliveries and authorizations starts never move here.
    if (c.selected != "org-admin") expected.reset_roster();
    EXPECT_EQ(h.ws().account_windows, expected);
    EXPECT_EQ(h.take_jobs(), c.jobs);
    EXPECT_EQ(!h.ws().account_notice, c.notice_cleared);
    // The members pair stays even when another organisation is selected, so the view shows the old
    // roster until the new one arrives.
    EXPECT_TRUE(h.ws().members);  // kept until members of another organisation arrive
  }
}

// account_rename trims, then collapses each white-space run to one space, then counts code points
// against a limit of 120. For example, 121 two-byte characters are 242 bytes, still refused.
TEST_F(AccountCommandsTest, AccountNameLengthIsCountedInScalarValuesAfterCollapsing) {
  const std::string e_acute = "\xC3\xA9";  // two bytes, one scalar value
  std::string two_byte_121;
  for (int i = 0; i < 121; ++i) two_byte_121 += e_acute;
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> sent;  // none: refused with the notice
  };
  const Case cases[] = {
      {"120 characters", std::string(120, 'a'), std::string(120, 'a')},
      {"121 characters", std::string(121, 'a'), std::nullopt},
      {"121 two-byte characters", two_byte_121, std::nullopt},
      {"collapsed to 120", "  " + std::string(60, 'a') + " \t\n  " + std::string(59, 'b') + "  ",
       std::string(60, 'a') + " " + std::string(59, 'b')},
      {"white space only", " \t\xE2\x80\x83 ", std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    h.ws().account_rename(c.input);
    if (c.sent) {
      EXPECT_EQ(h.take_jobs(), (std::vector<StartedJob>{{"run_rename_account", {*c.sent}}}));
      EXPECT_EQ(h.ws().account_busy, 1u);
    } else {
      EXPECT_TRUE(h.take_jobs().empty());
      EXPECT_EQ(h.ws().account_notice,
                (Notice{NoticeTone::Error, translate_current("error.name_too_long")}));
    }
  }
}

// The length check runs before the busy check, so a too-long name shows its error even while
// account_busy is 1. Every other refused command adds no notice and starts no job.
TEST_F(AccountCommandsTest, TooLongNameIsReportedEvenWhileBusyOtherRefusalsAreSilent) {
  WorkspaceHarness h;
  Workspace& ws = h.ws();
  load_profile(ws);
  ws.account_busy = 1;
  ws.account_rename(std::string(121, 'x'));
  EXPECT_EQ(ws.account_notice->tone, NoticeTone::Error);
  ws.account_notice.reset();
  ws.account_rename("fine");
  ws.account_create_organization("New");
  ws.account_leave_organization();
  ws.account_accept_invitation("inv-1");
  ws.account_set_language("de");
  EXPECT_TRUE(h.take_jobs().empty());
  EXPECT_FALSE(ws.account_notice);
  EXPECT_EQ(ws.account_busy, 1u);
}

// Each case either starts exactly one job, setting account_busy to 1 and clearing the previous
// notice, or is refused silently. A silent refusal leaves busy at 0 and keeps the "previous"
// notice.
TEST_F(AccountCommandsTest, ChangeCommandsPrepareTheirArguments) {
  struct Case {
    const char* name;
    std::function<void(Workspace&)> command;
    std::string selected = "org-admin";
    std::optional<StartedJob> job;
  };
  const Case cases[] = {
      {.name = "create, trimmed",
       .command = [](Workspace& ws) { ws.account_create_organization("  Studio  B \n"); },
       .job = StartedJob{"run_create_organization", {"Studio  B"}}},
      {.name = "create, blank",
       .command = [](Workspace& ws) { ws.account_create_organization("   "); },
       .job = std::nullopt},
      {.name = "rename organisation",
       .command = [](Workspace& ws) { ws.account_rename_organization(" Team "); },
       .job = StartedJob{"run_rename_organization", {"org-admin", "Team"}}},
      {.name = "rename organisation as a member",
       .command = [](Workspace& ws) { ws.account_rename_organization("Team"); },
       .selected = "org-member",
       .job = std::nullopt},
      {.name = "rename personal",
       .command = [](Workspace& ws) { ws.account_rename_organization("Team"); },
       .selected = "org-personal",
       .job = std::nullopt},
      {.name = "invite admin",
       .command = [](Workspace& ws) { ws.account_invite_member(" Bo@X.com", "admin"); },
       .job = StartedJob{"run_invite_member", {"org-admin", " Bo@X.com", "admin"}}},
      {.name = "invite Admin reads member",
       .command = [](Workspace& ws) { ws.account_invite_member("bo@x.com", "Admin"); },
       .job = StartedJob{"run_invite_member", {"org-admin", "bo@x.com", "member"}}},
      {.name = "change role",
       .command = [](Workspace& ws) { ws.account_change_role("acc-2", "owner"); },
       .job = StartedJob{"run_change_role", {"org-admin", "acc-2", "member"}}},
      {.name = "remove member",
       .command = [](Workspace& ws) { ws.account_remove_member("acc-2"); },
       .job = StartedJob{"run_remove_member", {"org-admin", "acc-2"}}},
      {.name = "revoke invitation",
       .command = [](Workspace& ws) { ws.account_revoke_invitation("inv-9"); },
       .job = StartedJob{"run_revoke_invitation", {"org-admin", "inv-9"}}},
      {.name = "leave as a member",
       .command = [](Workspace& ws) { ws.account_leave_organization(); },
       .selected = "org-member",
       .job = StartedJob{"run_leave_organization", {"org-member"}}},
      {.name = "leave personal",
       .command = [](Workspace& ws) { ws.account_leave_organization(); },
       .selected = "org-personal",
       .job = std::nullopt},
      {.name = "accept pending invitation",
       .command = [](Workspace& ws) { ws.account_accept_invitation("inv-1"); },
       .job = StartedJob{"run_accept_invitation", {"inv-1"}}},
      {.name = "accept unknown invitation",
       .command = [](Workspace& ws) { ws.account_accept_invitation("INV-1"); },
       .job = std::nullopt},
      {.name = "language de",
       .command = [](Workspace& ws) { ws.account_set_language("de"); },
       .job = StartedJob{"run_save_language", {"de"}}},
      {.name = "language DE",
       .command = [](Workspace& ws) { ws.account_set_language("DE"); },
       .job = std::nullopt},
      {.name = "language with region",
       .command = [](Workspace& ws) { ws.account_set_language("de-AT"); },
       .job = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    load_profile(h.ws());
    h.ws().selected_organization = c.selected;
    h.ws().account_notice = Notice{NoticeTone::Info, "previous"};
    c.command(h.ws());
    const auto jobs = h.take_jobs();
    if (c.job) {
      EXPECT_EQ(jobs, std::vector<StartedJob>{*c.job});
      EXPECT_EQ(h.ws().account_busy, 1u);
      EXPECT_FALSE(h.ws().account_notice);
    } else {
      EXPECT_TRUE(jobs.empty());
      EXPECT_EQ(h.ws().account_busy, 0u);
      EXPECT_TRUE(h.ws().account_notice);
    }
    // The language switches with the save's result, never with the command.
    EXPECT_EQ(h.ws().language, Language::English);
  }
}

// Setting the language is refused while signed out, with no job and no busy count.
TEST_F(AccountCommandsTest, LanguageNeedsASignedInAccount) {
  WorkspaceHarness h({.signed_in = false});
  h.ws().account_set_language("fr");
  EXPECT_TRUE(h.take_jobs().empty());
  EXPECT_EQ(h.ws().account_busy, 0u);
}

// account_move_delivery trims and lower-cases the id before looking it up in `deliveries`, and the
// job receives the normalised id. A move is refused when the target is the delivery's current
// organisation, an organisation not in the profile, or the delivery is not listed.
TEST_F(AccountCommandsTest, MovingADelivery) {
  const std::string id = test_session_id(0xAB);
  std::string upper = "  " + id + " ";
  // The whole string, spaces and id alike, is upper-cased, so the case only matches if the command
  // folds case back.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::string delivery;
    std::string organization;
    bool moves;
  };
  const Case cases[] = {
      {"upper-case id with spaces", upper, "org-admin", true},
      {"to its own organisation", id, "org-personal", false},
      {"to a foreign organisation", id, "org-foreign", false},
      {"unlisted delivery", test_session_id(1), "org-admin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceHarness h;
    load_profile(h.ws());
    h.ws().deliveries.push_back(delivery_record(id));
    h.ws().account_move_delivery(c.delivery, c.organization);
    const auto jobs = h.take_jobs();
    if (c.moves) {
      EXPECT_EQ(jobs, (std::vector<StartedJob>{{"run_move_delivery", {id, c.organization}}}));
    } else {
      EXPECT_TRUE(jobs.empty());
    }
  }
}

}  // namespace
}  // namespace reelhaul
