// The whole View: screens, cards, list data, the delivery screen's notes, the account header.
#include "view/view_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "support/view_scenarios.h"
#include "support/workspace_harness.h"
#include "view/view_json.h"
#include "workspace/poll.h"

namespace reelhaul {
namespace {

using testing::blank_view_scenario;

// Builds a pending delivery with a fixed partner and film. When an authorization id is given, the
// delivery belongs under that authorization. In ListDataAndSummaryBeforeTheFilter, d2 with a1
// shows among a1's uploads, while d1 without one is a transfer row.
Delivery delivery(const char* id, OrganizationRef organization,
                  std::optional<std::string> authorization = std::nullopt) {
  Delivery d;
  d.id = id;
  d.partner = Partner{"p", "Partner", std::nullopt};
  d.film = "Film";
  d.state = "pending";
  d.organization = std::move(organization);
  d.authorization_id = std::move(authorization);
  return d;
}

// Builds an active authorization with 2 of 2 remaining. The partner name embeds the id, so a label
// such as "Note for Partner of a-unlisted" shows which record it was read from.
Authorization authorization(const char* id, OrganizationRef organization) {
  Authorization a;
  a.id = id;
  a.partner = Partner{"p", std::string("Partner of ") + id, std::nullopt};
  a.state = "active";
  a.remaining = 2;
  a.dcp_limit = 2;
  a.organization = std::move(organization);
  return a;
}

// A session at rest with its summary and folder: the folder card in phase Ready.
SessionEntry ready_session(const char* id) {
  SessionEntry s;
  s.id = id;
  // The company name "Cinema" feeds the delivery screen's window title. The context film "Context
  // Film" is the title shown when the delivery has no authorization.
  s.controller.session = SessionSummary{};
  s.controller.session->company.name = "Cinema";
  s.controller.session->context.film = "Context Film";
  s.controller.options = TransferOptions{};
  s.controller.options->folder = "/dcp";
  s.controller.phase = TransferPhase::Ready;
  s.organization = OrganizationRef{"o1", "One"};
  return s;
}

class ViewBuilderTest : public ::testing::Test {
 protected:
  Workspace& ws() { return scenario_->workspace; }
  // Reassigned per case in TheFreshViewWrittenRowByRowIsTheWrittenView, so one case's rows never
  // reach the next.
  std::unique_ptr<testing::ViewScenario> scenario_ = blank_view_scenario("ana@example.com");
};

TEST_F(ViewBuilderTest, ScreensAndCards) {
  // Without a1 in the list, the "listed authorization" case would fall back to the List screen
  // like the "gone" case.
  ws().authorizations = {authorization("a1", {"o1", "One"})};
  struct Case {
    const char* name;
    WorkspaceScreen screen;
    ViewScreen view_screen;
    const char* card;
    bool can_go_back;
  };
  // A screen naming an authorization or session that isn't there resolves to List with the empty
  // card and no back button. Only Account and a listed authorization allow going back.
  const Case cases[] = {
      {"sign-in", WorkspaceScreen::sign_in(), ViewScreen::SignIn, "signIn", false},
      {"list", WorkspaceScreen::list(), ViewScreen::List, "empty", false},
      {"account", WorkspaceScreen::account(), ViewScreen::Account, "account", true},
      {"listed authorization", WorkspaceScreen::authorization("a1"), ViewScreen::Authorization,
       "authorization", true},
      {"authorization no longer listed", WorkspaceScreen::authorization("gone"), ViewScreen::List,
       "empty", false},
      {"transfer of no session", WorkspaceScreen::transfer("nobody"), ViewScreen::List, "empty",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws().screen = c.screen;
    View view = build_view(ws());
    EXPECT_EQ(view.screen, c.view_screen);
    EXPECT_EQ(card_kind_text(view.card), c.card);
    EXPECT_EQ(view.can_go_back, c.can_go_back);
    EXPECT_EQ(view.window_title, "Reelhaul");
    EXPECT_EQ(view.identity.name, "Reelhaul");
    EXPECT_TRUE(view.steps.empty());
    EXPECT_FALSE(view.film);
    // signed_in follows the account, not the screen: even the sign-in screen reports true here,
    // because the fixture's scenario carries an account.
    EXPECT_TRUE(view.signed_in);
    // The header is on every screen but the sign-in screen.
    EXPECT_EQ(view.account.has_value(), c.view_screen != ViewScreen::SignIn);
  }
}

TEST_F(ViewBuilderTest, SignedOutSignInViewCarriesEmptyListsAndNulls) {
  // No e-mail gives a scenario with no account, which resolves to the sign-in screen.
  auto signed_out = blank_view_scenario(std::nullopt);
  View view = build_view(signed_out->workspace);
  EXPECT_EQ(view.screen, ViewScreen::SignIn);
  EXPECT_FALSE(view.signed_in);
  EXPECT_FALSE(view.account);
  const std::string json = write_view(view);
  // The written JSON must keep every list and nullable key, as [] or null, rather than omit it.
  // Each fragment also pins the order of its neighbouring keys.
  for (const char* part :
       {R"("transfers":[],"authorizations":[],"summary":[],)", R"("film":null,)",
        R"("confirmRemove":null,"confirmAbandon":null,"listNotice":null,)",
        R"("organizations":[],"filter":null,"signedIn":false,"account":null})"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
}

// Whoever uses the computer after Ana sees nothing of her account on the sign-in screen,
// whether she signed out or her sign-in was lost: no rows, authorizations, counts, filter
// choices, notice or pending confirmation.
TEST(SignInViewTest, CarriesNothingOfTheAccountThatWasSignedIn) {
  struct Case {
    const char* name;
    // Takes the signed-in harness to the sign-in screen; each case takes a different route there.
    std::function<void(testing::WorkspaceHarness&)> leave;
  };
  const Case cases[] = {
      {"sign-in lost",
       [](testing::WorkspaceHarness& h) {
         h.client_signs_out();  // as a refused refresh leaves the client
         h.poll();
       }},
      {"sign-out asked, not yet answered", [](testing::WorkspaceHarness& h) { h.ws().sign_out(); }},
      {"sign-out answered",
       [](testing::WorkspaceHarness& h) {
         h.ws().sign_out();
         h.client_signs_out();
         h.apply(JobResult::SignedOut{});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness h;
    Workspace& ws = h.ws();
    ws.screen = WorkspaceScreen::list();
    // Every place account data can surface is filled with text marked "Ana", so the search at the
    // end catches any leak.
    ws.deliveries = {delivery("d1", {"o1", "Ana Studio"}),
                     delivery("d2", {"o2", "Ana Shared"}, "a1")};
    ws.deliveries[0].film = "Ana Film";
    ws.deliveries[1].partner.name = "Ana Partner";
    ws.authorizations = {authorization("a1", {"o2", "Ana Shared"})};
    ws.authorizations[0].label = "Ana Label";
    ws.deliveries_loaded = true;
    ws.authorizations_loaded = true;
    // The filter, both confirmations and the notice are set too, since each is a separate field of
    // the View that must be cleared.
    ws.organization_filter = "o2";
    ws.remove_confirmation = "d1";
    ws.abandon_confirmation = "d2";
    ws.list_notice = Notice{NoticeTone::Info, "Ana Notice"};
    h.add_session("d1").organization = OrganizationRef{"o1", "Ana Studio"};
    // Proves the data does reach the View while signed in, so the emptiness checks after leaving
    // are not satisfied vacuously.
    const View before = build_view(ws);
    ASSERT_FALSE(before.summary.empty());
    ASSERT_FALSE(before.authorizations.empty());
    ASSERT_FALSE(before.organizations.empty());

    c.leave(h);
    // Every way out must land on the sign-in screen; otherwise the checks below would test some
    // other screen.
    ASSERT_TRUE(ws.screen.is(ScreenKind::SignIn));
    const View view = build_view(ws);
    EXPECT_TRUE(view.transfers.empty());
    EXPECT_TRUE(view.authorizations.empty());
    EXPECT_TRUE(view.summary.empty());
    EXPECT_TRUE(view.organizations.empty());
    EXPECT_FALSE(view.filter);
    EXPECT_FALSE(view.list_notice);
    EXPECT_FALSE(view.confirm_remove);
    EXPECT_FALSE(view.confirm_abandon);
    EXPECT_FALSE(view.account);
    const std::string json = write_view(view);
    // Ids are searched with their quotes, so only a JSON string equal to the id matches, not
    // longer text containing it.
    for (const char* mark : {"Ana Film", "Ana Studio", "Ana Shared", "Ana Partner", "Ana Label",
                             "Ana Notice", "\"d1\"", "\"d2\"", "\"a1\""}) {
      EXPECT_EQ(json.find(mark), std::string::npos) << mark << "\n" << json;
    }
    // The row-by-row writer must give the same bytes on the sign-in screen too.
    EXPECT_EQ(write_fresh_view(ws).json, json);
  }
}

TEST_F(ViewBuilderTest, SignInCardEmail) {
  // In the code step, the card's e-mail is the one the step was started with; link_email is
  // ignored.
  auto code_step = testing::build_view_scenario("code-step");
  ASSERT_TRUE(code_step);
  code_step->workspace.link_email = "link@example.com";
  View view = build_view(code_step->workspace);
  const auto& card = std::get<SignInCard>(view.card);
  EXPECT_EQ(card.email, "ana@example.com");  // the step's e-mail, not the link's
  EXPECT_EQ(card.step, SignInFormStep::Code);
  EXPECT_EQ(card.attempts_left, 2U);
  EXPECT_FALSE(view.signed_in);

  auto signed_out = blank_view_scenario(std::nullopt);
  Workspace& w = signed_out->workspace;
  w.link_email = "link@example.com";
  w.sign_in_busy = true;
  // A negative count is not shown: attempts_left comes out empty.
  w.attempts_left = -1;  // not a count the service reported
  SignInCard email_step = std::get<SignInCard>(build_view(w).card);
  EXPECT_EQ(email_step.email, "link@example.com");
  EXPECT_EQ(email_step.step, SignInFormStep::Email);
  EXPECT_TRUE(email_step.busy);
  EXPECT_FALSE(email_step.attempts_left);
  // With no link e-mail in the e-mail step, the card's e-mail is the empty string.
  w.link_email.reset();
  EXPECT_EQ(std::get<SignInCard>(build_view(w).card).email, "");
}

TEST_F(ViewBuilderTest, OrganizationFilterChoices) {
  ws().screen = WorkspaceScreen::list();
  // Both deliveries are in o2, and no choice is offered for a single organisation, with or without
  // a filter set.
  ws().deliveries = {delivery("d1", {"o2", "Zeta"}), delivery("d2", {"o2", "Other name"})};
  EXPECT_TRUE(build_view(ws()).organizations.empty());  // one organisation only
  ws().organization_filter = "o2";
  EXPECT_TRUE(build_view(ws()).organizations.empty());
  // Two more organisations make three choices, sorted by name: the two "Alpha" before "Zeta". o2
  // keeps "Zeta", the name of its first record, not "Other name".
  ws().authorizations = {authorization("a1", {"o1", "Alpha"}),
                         authorization("a2", {"o3", "Alpha"})};
  View view = build_view(ws());
  EXPECT_EQ(view.organizations,
            (std::vector<OrganizationItem>{{"o1", "Alpha"}, {"o3", "Alpha"}, {"o2", "Zeta"}}));
  EXPECT_EQ(view.filter, "o2");
  // The filtered authorizations are left out of the list.
  EXPECT_TRUE(view.authorizations.empty());
}

// Each organisation is offered once, whether the account has a few or many (the ids seen are
// kept differently past a handful), with the name of its first record.
TEST_F(ViewBuilderTest, OrganizationFilterChoicesAreDistinctAtAnyCount) {
  struct Case {
    int organizations;
  };
  // Counts on both sides of 16 and 17, around the size where the test's note says the seen ids are
  // kept differently.
  const Case cases[] = {{2}, {16}, {17}, {18}, {40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.organizations);
    ws().deliveries.clear();
    ws().authorizations.clear();
    std::vector<OrganizationItem> expected;
    // Every organisation three times, in turn, and last among the authorizations again.
    for (int round = 0; round < 3; ++round) {
      // Ids run in descending order, so the order of first sight differs from the sorted order.
      // Names are zero-padded ("Org 003"), so their string order is numeric order.
      for (int i = c.organizations - 1; i >= 0; --i) {
        const std::string id = "o" + std::to_string(i);
        char name[16];
        std::snprintf(name, sizeof name, "Org %03d", i);
        ws().deliveries.push_back(delivery(("d" + std::to_string(round) + "-" + id).c_str(),
                                           {id, round == 0 ? name : "Later name"}));
        if (round == 0) expected.push_back({id, name});
      }
    }
    // o0 is already seen, so "Other" is ignored. o-new is new and, as "Zz new", sorts last.
    ws().authorizations = {authorization("a1", {"o0", "Other"}),
                           authorization("a2", {"o-new", "Zz new"})};
    expected.push_back({"o-new", "Zz new"});
    std::sort(expected.begin(), expected.end(),
              [](const OrganizationItem& a, const OrganizationItem& b) { return a.name < b.name; });
    EXPECT_EQ(build_view(ws()).organizations, expected);
  }
}

TEST_F(ViewBuilderTest, ListDataAndSummaryBeforeTheFilter) {
  ws().screen = WorkspaceScreen::list();
  // d3 points to an authorization that isn't listed; the checks below expect it neither as a
  // transfer row nor as an upload.
  ws().deliveries = {delivery("d1", {"o1", "One"}), delivery("d2", {"o2", "Two"}, "a1"),
                     delivery("d3", {"o2", "Two"}, "a-unlisted")};
  ws().authorizations = {authorization("a1", {"o2", "Two"})};
  View all = build_view(ws());
  ASSERT_EQ(all.transfers.size(), 1U);
  EXPECT_EQ(all.transfers[0].id, "d1");
  ASSERT_EQ(all.authorizations.size(), 1U);
  ASSERT_EQ(all.authorizations[0].uploads.size(), 1U);
  EXPECT_EQ(all.authorizations[0].uploads[0].id, "d2");  // d3's authorization is not listed
  ws().organization_filter = "o1";
  View filtered = build_view(ws());
  EXPECT_EQ(filtered.transfers.size(), 1U);
  EXPECT_TRUE(filtered.authorizations.empty());
  // The summary counts every delivery before the filter applies, so filtering to o1 leaves it
  // unchanged. Its third line counts all three pending deliveries.
  EXPECT_EQ(filtered.summary, all.summary);
  EXPECT_EQ(filtered.summary[2], "Not started: 3");
}

TEST_F(ViewBuilderTest, AuthorizationCard) {
  ws().deliveries = {delivery("d1", {"o1", "One"}, "a1")};
  ws().authorizations = {authorization("a1", {"o1", "One"})};
  ws().screen = WorkspaceScreen::authorization("a1");
  // The card has no notice of its own yet, so it takes this list notice.
  ws().list_notice = Notice{NoticeTone::Warning, "list"};
  View view = build_view(ws());
  auto card = std::get<AuthorizationCard>(view.card);
  EXPECT_EQ(card.authorization.id, "a1");
  ASSERT_EQ(card.authorization.uploads.size(), 1U);
  EXPECT_EQ(card.new_upload_label, "New upload");
  EXPECT_FALSE(card.busy);
  EXPECT_EQ(card.notice, ws().list_notice);  // falls back on the list notice
  EXPECT_EQ(view.list_notice, ws().list_notice);
  // The list keeps its own copy of the rows.
  ASSERT_EQ(view.authorizations.size(), 1U);
  EXPECT_EQ(view.authorizations[0].uploads.size(), 1U);

  ws().authorization_notice = Notice{NoticeTone::Error, "own"};
  // Any delivery being opened makes the authorization card busy.
  ws().opening_delivery = "d9";
  card = std::get<AuthorizationCard>(build_view(ws()).card);
  EXPECT_EQ(card.notice, ws().authorization_notice);
  EXPECT_TRUE(card.busy);
}

TEST_F(ViewBuilderTest, DeliveryScreenOfAnAuthorizationDelivery) {
  ws().sessions.push_back(ready_session("d1"));
  // The authorization is not listed, so the note label has no partner name after "Note for ".
  Delivery d = delivery("d1", {"o1", "One"}, "a-unlisted");
  d.dcp_title = "Service Title";
  // A note of blanks: dropped from the film, but kept as typed in the folder card's note field.
  d.sender_note = "   ";
  ws().deliveries = {d};
  ws().screen = WorkspaceScreen::transfer("d1");
  ws().remove_confirmation = "d1";
  View view = build_view(ws());
  EXPECT_EQ(view.screen, ViewScreen::Delivery);
  EXPECT_TRUE(view.can_go_back);
  // The delivery screen carries no summary.
  EXPECT_TRUE(view.summary.empty());
  // The window title takes the session's company name.
  EXPECT_EQ(view.window_title, "Cinema \u00b7 powered by Reelhaul");
  EXPECT_EQ(view.confirm_remove, "d1");
  ASSERT_TRUE(view.film);
  EXPECT_EQ(view.film->title, "Service Title");
  EXPECT_FALSE(view.film->note);  // a blank note is no note on the film
  const auto& folder = std::get<FolderCard>(view.card);
  ASSERT_TRUE(folder.note);
  EXPECT_EQ(*folder.note, (NoteField{"Note for ", "Optional: version, delivery date, contact\u2026",
                                     "   ", 1000, true}));

  // Once the authorization is listed, its partner completes the note label, and a non-blank note
  // reaches the film.
  ws().authorizations = {authorization("a-unlisted", {"o1", "One"})};
  ws().deliveries[0].sender_note = "Cut 2";
  view = build_view(ws());
  EXPECT_EQ(view.film->note, "Cut 2");
  EXPECT_EQ(std::get<FolderCard>(view.card).note->label, "Note for Partner of a-unlisted");

  // Without an authorization the session view stands as it was built.
  ws().deliveries[0].authorization_id.reset();
  view = build_view(ws());
  EXPECT_EQ(view.film->title, "Context Film");
  EXPECT_FALSE(view.film->note);
  EXPECT_FALSE(std::get<FolderCard>(view.card).note);
}

TEST_F(ViewBuilderTest, AccountHeaderUsesTheProfileOnlyForTheSameEmail) {
  ws().screen = WorkspaceScreen::list();
  Me me;
  me.account = Profile{"acc", "ana@example.com", "Ana Lopez", std::nullopt};
  me.organizations = {Organization{"s", "North", "shared", "admin"}};
  // The profile's e-mail matches the signed-in account, so the header takes its name, the initials
  // "AL" and the single organisation "North".
  ws().account_profile = me;
  View view = build_view(ws());
  ASSERT_TRUE(view.account);
  EXPECT_EQ(view.account->name, "Ana Lopez");
  EXPECT_EQ(view.account->initials, "AL");
  EXPECT_EQ(view.account->organization, "North");

  // Once the profile's e-mail differs, none of its fields are used. The header keeps only the
  // single initial "A" and no organisation entries.
  ws().account_profile->account.email = "other@example.com";
  view = build_view(ws());
  ASSERT_TRUE(view.account);
  EXPECT_FALSE(view.account->name);
  EXPECT_EQ(view.account->initials, "A");
  EXPECT_FALSE(view.account->organization);
  EXPECT_FALSE(view.account->more_organizations);
  EXPECT_FALSE(view.account->organizations_title);
  EXPECT_FALSE(view.account->create_organization);
}

// The program's fresh View writes each row as it is built, without the View's list records: for
// every kind of row and place of a row, its text is the written View's, byte for byte.
TEST_F(ViewBuilderTest, TheFreshViewWrittenRowByRowIsTheWrittenView) {
  // A session of a delivery of the list, at rest with the saved status `status`.
  auto session = [](const char* id, SavedTransferStatus status, const char* film) {
    SessionEntry s;
    s.id = id;
    s.organization = OrganizationRef{"o1", "One"};
    s.status.film = film;
    s.status.recipient = "Cin\u00e9ma Lumi\u00e8re";
    s.status.total_bytes = 2'000'000;
    s.status.completed_bytes = 500'000;
    s.status.status = status;
    s.status.facts.kind = "FTR";
    s.status.facts.audio_languages = {"fr"};
    s.controller.poster_image = "data:image/jpeg;base64,AAAA";
    s.controller.poster_thumbnail = "data:image/jpeg;base64,AAAA";
    s.controller.image_epoch = 2;
    return s;
  };
  struct Case {
    const char* name;
    std::function<void(Workspace&)> fill;
    // Guards against both writers leaving the rows out alike: the written View must contain this
    // text.
    const char* shown;  // a text of the case's rows, which the View must carry
  };
  const Case cases[] = {
      {"a sending session",
       [&](Workspace& w) {
         w.deliveries = {delivery("d1", {"o1", "One"})};
         w.sessions.push_back(ready_session("d1"));
         TransferController& c = w.sessions[0].controller;
         // Running and uploading with 400 of 1000 bytes sent: the row of a session in progress.
         c.running = true;
         c.phase = TransferPhase::Uploading;
         c.upload_started = true;
         c.total_bytes = 1000;
         c.sent_bytes = 400;
       },
       "\"d1\""},
      {"paused, received and refused sessions",
       [&](Workspace& w) {
         w.deliveries = {delivery("d1", {"o1", "One"}), delivery("d2", {"o1", "One"}),
                         delivery("d3", {"o1", "One"})};
         w.sessions.push_back(session("d1", SavedTransferStatus::Paused, "Paused Film"));
         w.sessions.push_back(session("d2", SavedTransferStatus::Received, "Done Film"));
         w.sessions.push_back(session("d3", SavedTransferStatus::Refused, "Refused Film"));
       },
       "Refused Film"},
      {"deliveries alone, in every state",
       [&](Workspace& w) {
         // Each state is also the delivery's id, so every state gives its own row.
         const char* states[] = {"pending", "received", "failed", "abandoned", "revoked"};
         for (const char* state : states) {
           w.deliveries.push_back(delivery(state, {"o1", "One"}));
           w.deliveries.back().state = state;
         }
       },
       "\"revoked\""},
      {"rows from authorizations, one listed twice, one not listed",
       [&](Workspace& w) {
         // a1 is listed twice with different labels. d4 names an authorization that isn't listed,
         // d5 has none, and d3 is abandoning.
         w.authorizations = {authorization("a1", {"o1", "One"}),
                             authorization("a2", {"o2", "Two"}),
                             authorization("a1", {"o1", "One"})};
         w.authorizations[2].label = "Second copy";
         w.deliveries = {delivery("d1", {"o1", "One"}, "a1"), delivery("d2", {"o2", "Two"}, "a2"),
                         delivery("d3", {"o1", "One"}, "a1"), delivery("d4", {"o1", "One"}, "gone"),
                         delivery("d5", {"o1", "One"})};
         w.deliveries[2].state = "abandoning";
         w.deliveries[0].dcp_title = "Trailer One";
         w.sessions.push_back(session("d1", SavedTransferStatus::Paused, "Feature"));
       },
       "Trailer One"},
      {"the authorization screen, its card with its rows",
       [&](Workspace& w) {
         w.authorizations = {authorization("a1", {"o1", "One"})};
         w.deliveries = {delivery("d1", {"o1", "One"}, "a1"), delivery("d2", {"o1", "One"}, "a1")};
         w.deliveries[1].dcp_title = "On The Card";
         w.screen = WorkspaceScreen::authorization("a1");
       },
       "On The Card"},
      {"repeated ids",
       [&](Workspace& w) {
         w.authorizations = {authorization("a1", {"o1", "One"})};
         // Two deliveries share d1 and two share d2, and both sessions are for d2, so both writers
         // must resolve duplicates the same way.
         w.deliveries = {delivery("d1", {"o1", "One"}, "a1"), delivery("d1", {"o2", "Two"}),
                         delivery("d2", {"o1", "One"}), delivery("d2", {"o1", "One"}, "a1")};
         w.deliveries[1].film = "Second d1";
         w.sessions.push_back(session("d2", SavedTransferStatus::Paused, "First d2"));
         w.sessions.push_back(session("d2", SavedTransferStatus::Interrupted, "Second d2"));
       },
       "Second d2"},
      {"texts that are not ASCII or need escaping",
       [&](Workspace& w) {
         w.deliveries = {delivery("d1", {"o1", "\u00c9cran \"Un\""}),
                         delivery("d2", {"o1", "One"})};
         // The title mixes quotes, a backslash, a line feed and CJK text; the expected JSON shows
         // the line feed turned into a space.
         w.deliveries[0].film = "L\u2019\u00e9t\u00e9 \\ \"meurtrier\"\n\u6620\u753b";
         w.deliveries[1].partner.name = "Ana Mar\u00eda L\u00f3pez";
         w.sessions.push_back(session("d2", SavedTransferStatus::Paused, "Caf\u00e9 \t Noir"));
       },
       // A title is one line: its line feed is shown as a space.
       "\\\"meurtrier\\\" \u6620\u753b"},
      {"an organisation filter",
       [&](Workspace& w) {
         w.authorizations = {authorization("a1", {"o1", "One"}),
                             authorization("a2", {"o2", "Two"})};
         w.deliveries = {delivery("d1", {"o1", "One"}, "a1"), delivery("d2", {"o2", "Two"}, "a2"),
                         delivery("d3", {"o2", "Two"})};
         w.deliveries[1].dcp_title = "Kept Trailer";
         // Only o2's records pass the filter, so a2's upload "Kept Trailer" must still be written.
         w.organization_filter = "o2";
       },
       "Kept Trailer"},
      {"the delivery screen of a session from an authorization",
       [&](Workspace& w) {
         w.authorizations = {authorization("a1", {"o1", "One"})};
         w.deliveries = {delivery("d1", {"o1", "One"}, "a1"), delivery("d2", {"o1", "One"})};
         w.sessions.push_back(ready_session("d1"));
         // On the delivery screen of d1 the list rows are still written; the other delivery d2
         // must appear.
         w.screen = WorkspaceScreen::transfer("d1");
       },
       "\"d2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds the scenario so rows from the previous case can't remain.
    scenario_ = blank_view_scenario("ana@example.com");
    // Both lists are marked loaded before the case fills them, so every case starts from the same
    // loaded state.
    ws().deliveries_loaded = true;
    ws().authorizations_loaded = true;
    c.fill(ws());
    const std::string written = write_view(build_view(ws()));
    EXPECT_NE(written.find(c.shown), std::string::npos);
    const ViewText fresh = write_fresh_view(ws());
    // The row-by-row text must equal write_view of the built View byte for byte, and its window
    // title must be the built View's.
    EXPECT_EQ(fresh.json, written);
    EXPECT_EQ(fresh.window_title, build_view(ws()).window_title);
  }
}

}  // namespace
}  // namespace reelhaul
