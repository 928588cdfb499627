// The View built from kept rows and authorizations is the fresh View, byte for byte (and so is
// the fresh View written row by row as it is built), through a run of changes of every input a
// row or an authorization reads; and what did not change is not built again.
#include "view/view_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "large_documents.h"
#include "lib/json.h"
#include "support/language_scope.h"
#include "support/view_scenarios.h"
#include "thread_cpu_clock.h"
#include "view/view_builder.h"
#include "view/view_json.h"

namespace reelhaul {
namespace {

using testing::blank_view_scenario;
using T = SavedTransferStatus;

OrganizationRef org(int n) {
  return {"org-" + std::to_string(n), "Org " + std::to_string(n)};
}

std::string id_of(char kind, int n) {
  return std::string(1, kind) + "-" + std::to_string(n);
}

// Six authorizations, 24 deliveries (every third from an authorization, every fourth with a
// local session), two organisations; the first session is sending.
void fill(Workspace& ws) {
  for (int i = 0; i < 6; ++i) {
    Authorization a;
    a.id = id_of('a', i);
    a.partner = Partner{"p", "Festival " + std::to_string(i), std::nullopt};
    a.label = "Selection " + std::to_string(i);
    a.dcp_limit = 5;
    a.remaining = 3;
    a.in_progress = 1;
    a.expires_at = "2027-03-31T00:00:00Z";
    a.state = "active";
    a.organization = org(i % 2);
    ws.authorizations.push_back(std::move(a));
  }
  for (int i = 0; i < 24; ++i) {
    Delivery d;
    d.id = id_of('d', i);
    d.partner = Partner{"p", "Cin\u00e9ma " + std::to_string(i), std::nullopt};
    d.film = "Film " + std::to_string(i);
    d.state = i % 5 == 4 ? "abandoning" : "pending";
    d.organization = org(i % 2);
    if (i % 3 == 0) {
      d.authorization_id = id_of('a', i % 6);
      d.dcp_title = "Trailer " + std::to_string(i);
    }
    ws.deliveries.push_back(std::move(d));
  }
  for (int i = 0; i < 6; ++i) {
    SessionEntry s;
    s.id = id_of('d', i * 4);
    s.organization = org(i * 4 % 2);
    s.status.film = "Film " + std::to_string(i * 4);
    s.status.recipient = "Cin\u00e9ma";
    s.status.total_bytes = 1'000'000;
    s.status.completed_bytes = 1000 * i;
    s.status.status = i % 2 == 0 ? T::Paused : T::Received;
    s.status.updated_at = 1'700'000'000 - i;
    TransferController& c = s.controller;
    c.session = SessionSummary{};
    c.session->company.name = "Exploitation";
    c.session->context.film = s.status.film;
    c.phase = TransferPhase::Paused;
    c.upload_started = true;
    c.received = i % 2 == 1;
    c.total_bytes = s.status.total_bytes;
    c.sent_bytes = s.status.completed_bytes;
    c.poster_image = "data:image/jpeg;base64,AAAA";
    c.poster_thumbnail = "data:image/jpeg;base64,AAAA";
    c.files = {FileProgress{"reel1.mxf", 600'000, 0, false},
               FileProgress{"reel2.mxf", 400'000, 0, false}};
    ws.sessions.push_back(std::move(s));
  }
  TransferController& sending = ws.sessions[0].controller;
  sending.running = true;
  sending.phase = TransferPhase::Uploading;
  ws.deliveries_loaded = true;
  ws.authorizations_loaded = true;
}

class ViewCacheTest : public ::testing::Test {
 protected:
  Workspace& ws() { return scenario_->workspace; }
  // The cache's View equals the fresh one; gives the rows it had to build.
  std::size_t check_same(const char* what) {
    SCOPED_TRACE(what);
    cache_.read(ws());
    std::vector<WrittenList> lists;
    std::string kept = cache_.write(&lists);
    const std::string fresh = write_view(build_view(ws()));
    EXPECT_EQ(kept, fresh);
    check_lists(kept, lists);
    EXPECT_EQ(cache_.window_title(), build_view(ws()).window_title);
    // The fresh View written row by row as it is built is the same text.
    const ViewText streamed = write_fresh_view(ws());
    EXPECT_EQ(streamed.json, fresh);
    EXPECT_EQ(streamed.window_title, cache_.window_title());
    // As the publisher does: the next View is written over this one's text.
    cache_.give_back(std::move(kept));
    return cache_.rows_built();
  }

  // The written lists are the View's two lists, and on the Account screen the card's four
  // long lists too, in the text's order, element by element; a token seen before comes with the
  // text it came with then.
  void check_lists(const std::string& json, const std::vector<WrittenList>& lists) {
    const Json view = Json::parse(json);
    std::vector<std::string> expected = {"transfers", "authorizations"};
    if (view.at("card").at("kind") == "account") {
      expected.insert(expected.begin(), {"card.members", "card.invitations", "card.deliveries",
                                         "card.authorizations"});
    }
    std::vector<std::string> keys;
    for (const WrittenList& list : lists) keys.push_back(list.key);
    ASSERT_EQ(keys, expected);
    for (const WrittenList& list : lists) {
      SCOPED_TRACE(list.key);
      std::string path = "/" + list.key;
      std::replace(path.begin(), path.end(), '.', '/');
      const Json& value = view.at(Json::json_pointer(path));
      ASSERT_LE(list.end, json.size());
      EXPECT_EQ(Json::parse(json.substr(list.begin, list.end - list.begin)), value);
      ASSERT_EQ(list.elements.size(), value.size());
      ASSERT_EQ(list.tokens.size(), list.elements.size());
      for (std::size_t i = 0; i < list.elements.size(); ++i) {
        const std::string text = json.substr(list.elements[i].first, list.elements[i].second);
        EXPECT_EQ(Json::parse(text), value[i]);
        auto [it, inserted] = token_texts_.emplace(list.tokens[i], text);
        EXPECT_TRUE(inserted || it->second == text) << "token " << list.tokens[i];
      }
    }
  }

  std::unique_ptr<testing::ViewScenario> scenario_ = blank_view_scenario("ana@example.com");
  ViewCache cache_;
  std::unordered_map<std::uint64_t, std::string> token_texts_;
};

TEST_F(ViewCacheTest, EveryGoldenScenarioGivesTheFreshViewTwice) {
  for (std::string_view name : testing::view_scenario_names()) {
    SCOPED_TRACE(name);
    auto scenario = testing::build_view_scenario(name);
    ASSERT_TRUE(scenario);
    ViewCache cache;
    const std::string fresh = write_view(build_view(scenario->workspace));
    EXPECT_EQ(cache.view_json(scenario->workspace), fresh);
    EXPECT_EQ(cache.view_json(scenario->workspace), fresh);
    EXPECT_EQ(cache.rows_built(), 0U);
    EXPECT_EQ(cache.authorizations_built(), 0U);
  }
}

TEST_F(ViewCacheTest, AProgressTickRebuildsOnlyTheSendingRow) {
  fill(ws());
  ws().screen = WorkspaceScreen::transfer(ws().sessions[0].id);
  EXPECT_EQ(check_same("first"), 24U);
  EXPECT_EQ(cache_.authorizations_built(), 6U);
  TransferController& c = ws().sessions[0].controller;
  for (int tick = 0; tick < 3; ++tick) {
    c.sent_bytes += 100'000;
    c.files[0].sent += 100'000;
    EXPECT_EQ(check_same("tick"), 1U);
    EXPECT_EQ(cache_.authorizations_built(), 0U);
  }
  EXPECT_EQ(check_same("nothing changed"), 0U);
}

// The account card's long lists (items to move, members, invitations) are written again only
// where an entry changed, whatever the size of the lists; the View stays the fresh one.
TEST_F(ViewCacheTest, TheAccountCardsListsAreWrittenAgainOnlyWhereTheyChanged) {
  fill(ws());
  ws().account_profile = Me{.account = {.id = "me", .email = "ana@example.com"},
                            .organizations = {{"org-0", "Org 0", "personal", "admin"},
                                              {"org-1", "Org 1", "shared", "admin"}},
                            .pending_member_invitations = {}};
  ws().selected_organization = "org-1";
  Members roster;
  for (int i = 0; i < 40; ++i) {
    roster.members.push_back({id_of('m', i), "m" + std::to_string(i) + "@example.com", "member"});
    roster.invitations.push_back(
        {id_of('i', i), "i" + std::to_string(i) + "@example.com", "member", "2027-01-15T12:00:00Z"});
  }
  ws().members = std::pair{std::string("org-1"), roster};
  ws().screen = WorkspaceScreen::account();
  check_same("opened");
  // 6 authorizations and 24 deliveries to move, 40 members and 40 invitations.
  EXPECT_EQ(cache_.account_entries_built(), 110U);
  struct Case {
    const char* what;
    std::function<void(Workspace&)> change;
    std::size_t built;
  } cases[] = {
      {.what = "nothing", .change = [](Workspace&) {}, .built = 0},
      {.what = "the busy flag", .change = [](Workspace& w) { w.account_busy = 1; }, .built = 0},
      {.what = "a delivery's film",
       .change = [](Workspace& w) { w.deliveries.edit()[1].film = "Renamed"; },
       .built = 1},
      {.what = "an authorization's label",
       .change = [](Workspace& w) { w.authorizations[2].label = "Renamed"; },
       .built = 1},
      {.what = "a member's role",
       .change = [](Workspace& w) { w.members->second.members[7].role = "admin"; },
       .built = 1},
      {.what = "a member inserted first",
       .change =
           [](Workspace& w) {
             auto& members = w.members->second.members;
             members.insert(members.begin(), Member{"new", "new@example.com", "member"});
           },
       .built = 1},
      {.what = "an invitation removed",
       .change = [](Workspace& w) { w.members->second.invitations.erase(w.members->second.invitations.begin() + 3); },
       .built = 0},
      {.what = "the deliveries' window moved down (its entries carried over)",
       .change = [](Workspace& w) { w.account_windows.deliveries = 10; },
       .built = 0},
      {.what = "the deliveries' window back at the top",
       .change = [](Workspace& w) { w.account_windows.deliveries = 0; },
       .built = 10},
      {.what = "the only shared organisation gone (every suggestion changes)",
       .change = [](Workspace& w) { w.account_profile->organizations.pop_back(); },
       .built = 15},
  };
  for (const Case& c : cases) {
    c.change(ws());
    check_same(c.what);
    EXPECT_EQ(cache_.account_entries_built(), c.built) << c.what;
  }
}

// Each change of something a row or an authorization reads shows in the kept View as in the
// fresh one; the count says how many rows were rebuilt for it (a change that affects no row,
// or that drops all kept texts, says so).
TEST_F(ViewCacheTest, EveryInputOfARowOrAnAuthorizationIsSeen) {
  struct Case {
    const char* what;
    std::function<void(Workspace&)> change;
    std::optional<std::size_t> rows_built;  // none: not checked
  };
  const Case cases[] = {
      {.what = "a session's saved status (no controller session)",
       .change =
           [](Workspace& w) {
             w.sessions[1].controller.session.reset();
             w.sessions[1].status.completed_bytes = 999;
           },
       .rows_built = 1},
      {.what = "a session's status while its controller holds one",
       .change = [](Workspace& w) { w.sessions[2].controller.received = true; },
       .rows_built = 1},
      {.what = "a stop asked",
       .change = [](Workspace& w) { w.sessions[0].controller.stop_requested = true; },
       .rows_built = 1},
      {.what = "the film of a session summary",
       .change = [](Workspace& w) { w.sessions[3].controller.session->context.film = "New"; },
       .rows_built = 1},
      {.what = "the facts title of a session made from an authorization",
       .change = [](Workspace& w) { w.sessions[3].controller.facts.title = "Facts title"; },
       .rows_built = 1},
      {.what = "a session's organisation name",
       .change = [](Workspace& w) { w.sessions[2].organization->name = "Renamed"; },
       .rows_built = 1},
      {.what = "a session's organisation gone",
       .change = [](Workspace& w) { w.sessions[2].organization.reset(); },
       .rows_built = 1},
      {.what = "a poster's new epoch",
       .change = [](Workspace& w) { ++w.sessions[4].controller.image_epoch; },
       .rows_built = 1},
      {.what = "a thumbnail dropped",
       .change = [](Workspace& w) { w.sessions[4].controller.poster_thumbnail.reset(); },
       .rows_built = 1},
      {.what = "a delivery's state",
       .change = [](Workspace& w) { w.deliveries[1].state = "received"; },
       .rows_built = 1},
      {.what = "the state of a session's delivery",
       .change = [](Workspace& w) { w.deliveries[8].state = "abandoning"; },
       .rows_built = 1},
      {.what = "a delivery's package title",
       .change = [](Workspace& w) { w.deliveries[3].dcp_title = "Other trailer"; },
       .rows_built = 1},
      {.what = "a delivery's partner",
       .change = [](Workspace& w) { w.deliveries[5].partner.name = "Other"; },
       .rows_built = 1},
      // The first delivery of its organisation: the filter's choice takes its name too.
      {.what = "a delivery's organisation name",
       .change = [](Workspace& w) { w.deliveries[1].organization.name = "Renamed"; },
       .rows_built = 1},
      {.what = "a delivery in an organisation of its own",
       .change =
           [](Workspace& w) {
             w.deliveries[5].organization = {"org-9", "Ninth"};
           },
       .rows_built = 1},
      {.what = "a delivery moved to another authorization",
       .change = [](Workspace& w) { w.deliveries[3].authorization_id = "a-5"; },
       .rows_built = 1},
      {.what = "a delivery taken out of its authorization",
       .change = [](Workspace& w) { w.deliveries[6].authorization_id.reset(); },
       .rows_built = 1},
      {.what = "an authorization's quota",
       .change = [](Workspace& w) { w.authorizations[2].remaining = 1; },
       .rows_built = 0},
      {.what = "an authorization's state",
       .change = [](Workspace& w) { w.authorizations[3].state = "revoked"; },
       .rows_built = 0},
      {.what = "the authorization busy flag",
       .change = [](Workspace& w) { w.authorization_busy = true; },
       .rows_built = 0},
      {.what = "the organisation filter",
       .change = [](Workspace& w) { w.organization_filter = "org-1"; },
       .rows_built = 0},
      {.what = "the filter lifted",
       .change = [](Workspace& w) { w.organization_filter.reset(); },
       .rows_built = 0},
      {.what = "a session updated later moves up",
       .change = [](Workspace& w) { w.sessions[5].status.updated_at = 1'800'000'000; },
       .rows_built = 0},
      {.what = "a session removed",
       .change = [](Workspace& w) { w.sessions.erase(w.sessions.begin() + 5); },
       .rows_built = 1},  // its delivery is listed on its own again
      {.what = "a delivery removed",
       .change = [](Workspace& w) { w.deliveries.erase(w.deliveries.begin() + 7); },
       .rows_built = 0},
      {.what = "an authorization removed",
       .change = [](Workspace& w) { w.authorizations.erase(w.authorizations.begin() + 1); },
       .rows_built = 0},
      {.what = "a second delivery with an id already listed",
       .change =
           [](Workspace& w) {
             Delivery copy = w.deliveries[2];
             copy.film = "Duplicate";
             w.deliveries.push_back(copy);
           },
       .rows_built = 1},
      {.what = "a second authorization with an id already listed",
       .change =
           [](Workspace& w) {
             Authorization copy = w.authorizations[0];
             copy.label = "Duplicate";
             w.authorizations.push_back(copy);
           },
       .rows_built = 1},  // the duplicate delivery's row is never kept
      {.what = "the authorization screen",
       .change = [](Workspace& w) { w.screen = WorkspaceScreen::authorization("a-0"); },
       .rows_built = 1},
      {.what = "the account screen",
       .change = [](Workspace& w) { w.screen = WorkspaceScreen::account(); },
       .rows_built = 1},
      {.what = "the sign-in screen",
       .change = [](Workspace& w) { w.screen = WorkspaceScreen::sign_in(); },
       .rows_built = 0},  // it shows no row
  };
  fill(ws());
  ws().screen = WorkspaceScreen::list();
  check_same("first");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(ws());
    const std::size_t built = check_same(c.what);
    if (c.rows_built) {
      EXPECT_EQ(built, *c.rows_built);
    }
  }
}

// A kept row knows its session's snapshot by a version number; the number must change with
// the snapshot wherever the session goes: hidden by the filter, moved to another place in the
// list, or gone and back.
TEST_F(ViewCacheTest, ASessionsRowFollowsItsSnapshotWhereverTheSessionGoes) {
  struct Case {
    const char* what;
    std::function<void(Workspace&)> change;
    std::optional<std::size_t> rows_built;  // none: not checked
  };
  const Case cases[] = {
      {.what = "the filter hides every session",
       .change = [](Workspace& w) { w.organization_filter = "org-1"; },
       .rows_built = 0},
      {.what = "a hidden session sends",
       .change = [](Workspace& w) { w.sessions[1].controller.sent_bytes += 1000; },
       .rows_built = 0},
      {.what = "the filter lifted: the hidden change shows",
       .change = [](Workspace& w) { w.organization_filter.reset(); },
       .rows_built = 1},
      {.what = "two sessions change places",
       .change = [](Workspace& w) { std::swap(w.sessions[1], w.sessions[2]); },
       .rows_built = std::nullopt},
      {.what = "one of them sends",
       .change = [](Workspace& w) { w.sessions[2].controller.sent_bytes += 1000; },
       .rows_built = 1},
      {.what = "a session taken out",
       .change = [](Workspace& w) { w.sessions.erase(w.sessions.begin() + 3); },
       .rows_built = std::nullopt},
      {.what = "and put back at the end, stopped",
       .change = [](Workspace& w) {
         Workspace copy_source;
         fill(copy_source);
         SessionEntry back = std::move(copy_source.sessions[3]);
         back.controller.stop_requested = true;
         w.sessions.push_back(std::move(back));
       },
       .rows_built = std::nullopt},
  };
  fill(ws());
  ws().screen = WorkspaceScreen::list();
  check_same("first");
  for (const Case& c : cases) {
    c.change(ws());
    const std::size_t built = check_same(c.what);
    if (c.rows_built) {
      EXPECT_EQ(built, *c.rows_built) << c.what;
    }
  }
}

// A read of a list that nobody changed takes each authorization's record from the last read
// by its place, without comparing it: every field that the record or the Account screen shows
// must still reach the View when it changes, and a list replaced by an equal one (a refresh)
// builds nothing. Shown on the list, the Authorization and the Account screens.
TEST_F(ViewCacheTest, EveryChangedFieldOfAnAuthorizationReachesTheView) {
  struct Case {
    const char* what;
    std::function<void(Authorization&)> change;
  };
  const Case cases[] = {
      {.what = "partner", .change = [](Authorization& a) { a.partner.name = "Other festival"; }},
      {.what = "label", .change = [](Authorization& a) { a.label = "Other selection"; }},
      {.what = "label gone", .change = [](Authorization& a) { a.label.reset(); }},
      {.what = "instructions", .change = [](Authorization& a) { a.instructions = "Two reels"; }},
      {.what = "limit", .change = [](Authorization& a) { a.dcp_limit = 9; }},
      {.what = "used", .change = [](Authorization& a) { a.used = 2; }},
      {.what = "remaining", .change = [](Authorization& a) { a.remaining = 0; }},
      {.what = "in progress", .change = [](Authorization& a) { a.in_progress = 0; }},
      {.what = "expiry", .change = [](Authorization& a) { a.expires_at = "2020-01-01T00:00:00Z"; }},
      {.what = "state", .change = [](Authorization& a) { a.state = "revoked"; }},
      {.what = "organisation name",
       .change = [](Authorization& a) { a.organization.name = "Renamed"; }},
      {.what = "organisation", .change = [](Authorization& a) { a.organization = org(7); }},
      {.what = "suggested organisation",
       .change = [](Authorization& a) { a.suggested_organization = org(1); }},
      {.what = "package kind", .change = [](Authorization& a) { a.dcp_kind = DcpKind::Feature; }},
      {.what = "size limit", .change = [](Authorization& a) { a.max_bytes = 1'000'000; }},
  };
  fill(ws());
  Workspace pristine;
  fill(pristine);
  for (const WorkspaceScreen& screen :
       {WorkspaceScreen::list(), WorkspaceScreen::authorization(id_of('a', 2)),
        WorkspaceScreen::account()}) {
    ws().screen = screen;
    ws().authorizations = std::vector<Authorization>(pristine.authorizations.items());
    check_same("first");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      c.change(ws().authorizations[2]);
      check_same(c.what);
      EXPECT_EQ(cache_.authorizations_built(), 1U);
      EXPECT_EQ(cache_.rows_built(), 0U);
      check_same("nothing changed");
      EXPECT_EQ(cache_.authorizations_built(), 0U);
    }
    // The same records again, as a refresh brings them: compared, found the same.
    ws().authorizations = std::vector<Authorization>(ws().authorizations.items());
    check_same("an equal list");
    EXPECT_EQ(cache_.authorizations_built(), 0U);
    EXPECT_EQ(cache_.rows_built(), 0U);
  }
}

// The same list shown otherwise: a slot found by id must not be taken from the position that
// had it by another one with the same id, whatever the organisation filter lets through.
TEST_F(ViewCacheTest, AnAuthorizationListedTwiceKeepsEachRecordThroughTheFilter) {
  fill(ws());
  ws().screen = WorkspaceScreen::list();
  Authorization second = ws().authorizations[1];  // organisation 1
  second.label = "The same id, another label";
  second.organization = org(0);
  ws().authorizations.insert(ws().authorizations.begin(), second);
  check_same("both shown");
  ws().organization_filter = "org-1";
  check_same("the first hidden");
  ws().organization_filter.reset();
  check_same("both shown again");
  ws().organization_filter = "org-0";
  check_same("the second hidden");
  ws().authorization_busy = true;
  check_same("busy");
  ws().organization_filter.reset();
  check_same("both shown, busy");
}

// An authorization's id changed: the lookups by id see the new one, although the list's
// length is the same.
TEST_F(ViewCacheTest, AnAuthorizationsNewIdIsFound) {
  fill(ws());
  ws().screen = WorkspaceScreen::authorization("a-new");
  check_same("not listed yet");
  ws().authorizations[4].id = "a-new";
  check_same("listed under the new id");
  EXPECT_EQ(build_view(ws()).screen, ViewScreen::Authorization);
}

TEST_F(ViewCacheTest, ALanguageChangeRebuildsEverything) {
  fill(ws());
  ws().screen = WorkspaceScreen::list();
  check_same("English");
  {
    testing::LanguageScope french(Language::French);
    EXPECT_EQ(check_same("French"), 24U);
    EXPECT_EQ(cache_.authorizations_built(), 6U);
  }
  EXPECT_EQ(check_same("English again"), 24U);
}

// A text given back is written over by the next View, which is still the fresh View; one far
// larger than the View expected (a long list's, since let go) is freed rather than kept.
TEST_F(ViewCacheTest, ATextGivenBackIsWrittenOverUnlessFarLarger) {
  fill(ws());
  ws().screen = WorkspaceScreen::list();
  cache_.read(ws());
  cache_.give_back(cache_.write());
  // The first text grew as it was written; this one was reserved at the size expected since.
  cache_.read(ws());
  std::string first = cache_.write();
  const char* const memory = first.data();
  cache_.give_back(std::move(first));
  ws().sessions[0].controller.sent_bytes += 100'000;
  cache_.read(ws());
  std::string second = cache_.write();
  EXPECT_EQ(second, write_view(build_view(ws())));
  EXPECT_EQ(second.data(), memory) << "the text given back was not written over";

  std::string large;
  large.reserve(std::size_t{64} << 20);
  cache_.give_back(std::move(large));
  cache_.read(ws());
  const std::string third = cache_.write();
  EXPECT_EQ(third, write_view(build_view(ws())));
  EXPECT_LT(third.capacity(), std::size_t{8} << 20) << "a far larger text was kept";
}

TEST_F(ViewCacheTest, SigningOutEmptiesTheListAndSigningInFillsItAgain) {
  fill(ws());
  ws().screen = WorkspaceScreen::list();
  check_same("signed in");
  auto signed_out = blank_view_scenario(std::nullopt);
  std::swap(signed_out->workspace.account, ws().account);
  check_same("signed out");
  std::swap(signed_out->workspace.account, ws().account);
  EXPECT_EQ(check_same("signed in again"), 6U) << "the session rows come back; the others stayed";
}

// Many random changes in a row, among them duplicate ids, removals and insertions at any
// place, screens and filters: after each, the kept View is the fresh one.
TEST_F(ViewCacheTest, RandomChangesNeverLeaveAStaleRowOrAuthorization) {
  fill(ws());
  ws().screen = WorkspaceScreen::list();
  std::mt19937 random(20261214);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::vector<std::function<void(Workspace&)>> changes = {
      [&](Workspace& w) {
        if (w.sessions.empty()) return;
        TransferController& c = w.sessions[pick(w.sessions.size())].controller;
        c.sent_bytes = std::min(c.sent_bytes + 50'000, c.total_bytes);
      },
      [&](Workspace& w) {
        if (w.sessions.empty()) return;
        TransferController& c = w.sessions[pick(w.sessions.size())].controller;
        c.running = !c.running;
      },
      [&](Workspace& w) {
        if (w.sessions.empty()) return;
        ++w.sessions[pick(w.sessions.size())].controller.image_epoch;
      },
      [&](Workspace& w) {
        if (w.sessions.empty()) return;
        w.sessions[pick(w.sessions.size())].status.updated_at = random();
      },
      [&](Workspace& w) {
        static const char* kStates[] = {"pending", "received", "failed", "abandoning", "revoked"};
        if (w.deliveries.empty()) return;
        w.deliveries[pick(w.deliveries.size())].state = kStates[pick(5)];
      },
      [&](Workspace& w) {
        if (w.deliveries.empty()) return;
        Delivery& d = w.deliveries[pick(w.deliveries.size())];
        if (pick(2) == 0) {
          d.authorization_id.reset();
        } else {
          d.authorization_id = id_of('a', static_cast<int>(pick(7)));  // a-6 is never listed
        }
      },
      [&](Workspace& w) {
        if (w.deliveries.empty()) return;
        w.deliveries[pick(w.deliveries.size())].dcp_title = "Title " + std::to_string(pick(3));
      },
      [&](Workspace& w) {  // a copy of a delivery, anywhere: a duplicate id
        if (w.deliveries.empty()) return;
        Delivery copy = w.deliveries[pick(w.deliveries.size())];
        copy.film = "Copy " + std::to_string(pick(3));
        w.deliveries.insert(w.deliveries.begin() + static_cast<long>(pick(w.deliveries.size() + 1)),
                            std::move(copy));
      },
      [&](Workspace& w) {
        if (w.deliveries.size() > 4) {
          w.deliveries.erase(w.deliveries.begin() + static_cast<long>(pick(w.deliveries.size())));
        }
      },
      [&](Workspace& w) {
        if (w.sessions.size() > 1) {
          w.sessions.erase(w.sessions.begin() + static_cast<long>(pick(w.sessions.size())));
        }
      },
      [&](Workspace& w) {  // a copy of a session: a duplicate id
        if (w.sessions.empty() || w.sessions.size() >= 12) return;
        SessionEntry copy;
        copy.id = w.sessions[pick(w.sessions.size())].id;
        copy.status = w.sessions[0].status;
        copy.status.film = "Copy";
        w.sessions.push_back(std::move(copy));
      },
      [&](Workspace& w) {
        Authorization& a = w.authorizations[pick(w.authorizations.size())];
        a.remaining = static_cast<std::uint32_t>(pick(4));
      },
      [&](Workspace& w) {  // a copy of an authorization: a duplicate id
        if (w.authorizations.size() >= 10) return;
        Authorization copy = w.authorizations[pick(w.authorizations.size())];
        copy.label = "Copy " + std::to_string(pick(2));
        w.authorizations.push_back(std::move(copy));
      },
      [&](Workspace& w) {
        if (w.authorizations.size() > 2) {
          w.authorizations.erase(w.authorizations.begin() +
                                 static_cast<long>(pick(w.authorizations.size())));
        }
      },
      [&](Workspace& w) { w.authorization_busy = !w.authorization_busy; },
      [&](Workspace& w) {
        if (pick(2) == 0) {
          w.organization_filter.reset();
        } else {
          w.organization_filter = "org-" + std::to_string(pick(2));
        }
      },
      [&](Workspace& w) {
        switch (pick(4)) {
          case 0:
            w.screen = WorkspaceScreen::list();
            break;
          case 1:
            w.screen = WorkspaceScreen::authorization(id_of('a', static_cast<int>(pick(6))));
            break;
          case 2:
            if (!w.sessions.empty()) {
              w.screen = WorkspaceScreen::transfer(w.sessions[pick(w.sessions.size())].id);
            }
            break;
          default:
            w.screen = WorkspaceScreen::account();
        }
      },
  };
  std::optional<testing::LanguageScope> language;
  for (int step = 0; step < 400; ++step) {
    const std::size_t change = pick(changes.size() + 1);
    if (change == changes.size()) {  // now and then, another language
      language.reset();
      if (pick(2) == 0) language.emplace(testing::kAllLanguages[pick(4)]);
    } else {
      changes[change](ws());
    }
    const std::string trace = "step " + std::to_string(step) + ", change " + std::to_string(change);
    check_same(trace.c_str());
    if (HasFailure()) break;
  }
}

// Ids come from the service: deliveries', authorizations' and organisations' ids made to share
// one standard-library hash cost what as many random ids of the same length cost, in a first
// read that keeps a row per delivery and a record per authorization and lists every
// organisation as a choice.
TEST_F(ViewCacheTest, IdsCollidingUnderTheStandardHashCostWhatRandomIdsCost) {
  constexpr std::size_t kCount = 20'000;
  const auto colliding = testing::std_hash_colliding_keys(kCount);
  auto best_time = [](const std::vector<std::string>& ids) {
    auto scenario = blank_view_scenario("ana@example.com");
    Workspace& ws = scenario->workspace;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const OrganizationRef organization{ids[i], "Org " + std::to_string(i)};
      if (i % 2 == 0) {
        Authorization a;
        a.id = ids[i];
        a.partner = Partner{"p", "Festival", std::nullopt};
        a.state = "active";
        a.organization = organization;
        ws.authorizations.push_back(std::move(a));
      }
      Delivery d;
      d.id = ids[i];
      d.partner = Partner{"p", "Cin\u00e9ma", std::nullopt};
      d.film = "Film";
      d.state = "pending";
      d.organization = organization;
      ws.deliveries.push_back(std::move(d));
    }
    ws.deliveries_loaded = true;
    ws.authorizations_loaded = true;
    std::chrono::nanoseconds best = std::chrono::hours(1);
    for (int round = 0; round < 3; ++round) {
      ViewCache cache;
      best = std::min(best, testing::cpu_time_of([&] { cache.read(ws); }));
      EXPECT_EQ(cache.rows_built(), ids.size());
      EXPECT_EQ(cache.authorizations_built(), ids.size() / 2);
    }
    ViewCache cache;
    const std::string kept = cache.view_json(ws);
    const View fresh = build_view(ws);
    EXPECT_EQ(fresh.organizations.size(), ids.size());
    EXPECT_EQ(kept, write_view(fresh));
    return best;
  };
  const auto ordinary_time = best_time(testing::random_keys(kCount));
  const auto hostile_time = best_time(colliding);
  EXPECT_LT(hostile_time, ordinary_time * 3)
      << "colliding " << hostile_time.count() / 1'000'000 << " ms, random "
      << ordinary_time.count() / 1'000'000 << " ms";
}

}  // namespace
}  // namespace reelhaul
