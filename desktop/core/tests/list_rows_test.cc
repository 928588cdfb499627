// List entries, rows and their order, authorization records, titles and thumbnails.
#include "view/list_rows.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/language_scope.h"
#include "support/view_scenarios.h"

namespace reelhaul {
namespace {

using testing::blank_view_scenario;
using T = SavedTransferStatus;

// Builds an organization reference whose display name is "Org " followed by the id, which the row
// tests read back as "Org o1".
OrganizationRef org(const char* id) {
  return {id, std::string("Org ") + id};
}

// Builds a delivery whose film and partner name are derived from its id ("Film d1", "Partner d1"),
// so the title fallbacks can be told apart; a set authorization id makes it an authorization's
// delivery.
Delivery delivery(const char* id, const char* state, std::optional<std::string> authorization = {},
                  const char* organization = "o1") {
  Delivery d;
  d.id = id;
  d.partner = Partner{"p", std::string("Partner ") + id, std::nullopt};
  d.film = std::string("Film ") + id;
  d.state = state;
  d.organization = org(organization);
  d.authorization_id = std::move(authorization);
  return d;
}

// A restored session without a session summary on its controller: the list shows the entry's
// own status.
SessionEntry session(const char* id, T status, std::uint64_t updated_at,
                     std::optional<OrganizationRef> organization = org("o1")) {
  SessionEntry s;
  s.id = id;
  s.status.film = std::string("Film ") + id;
  s.status.recipient = "Cinema";
  s.status.status = status;
  // 1000 total and 250 completed bytes give the 25% and the "1 kB" size tag that the session row
  // test expects.
  s.status.total_bytes = 1000;
  s.status.completed_bytes = 250;
  s.status.updated_at = updated_at;
  s.organization = std::move(organization);
  return s;
}

// Row ids in order, so a whole order can be compared as one vector.
std::vector<std::string> ids(const std::vector<TransferRow>& rows) {
  std::vector<std::string> out;
  for (const TransferRow& row : rows) out.push_back(row.id);
  return out;
}

class ListRowsTest : public ::testing::Test {
 protected:
  Workspace& ws() { return scenario_->workspace; }
  // Each test starts from a blank scenario signed in with an account; signed-out cases build their
  // own scenario.
  std::unique_ptr<testing::ViewScenario> scenario_ = blank_view_scenario("ana@example.com");
};

TEST_F(ListRowsTest, SignedOutListsNoSession) {
  auto signed_out = blank_view_scenario(std::nullopt);
  signed_out->workspace.sessions.push_back(session("s1", T::Paused, 1));
  // Even with a session restored in the workspace, a signed-out index lists no entry and builds no
  // row.
  ListIndex index(signed_out->workspace);
  EXPECT_TRUE(list_entries(index).empty());
  EXPECT_TRUE(build_list_rows(index).rows.empty());
}

TEST_F(ListRowsTest, KnownDeliveryFollowsTheWorkspaceRule) {
  struct Case {
    const char* name;
    bool signed_in;
    bool listed;
    bool created;
    bool loaded;
    bool fresh;
  };
  // Each row is one combination of sign-in, presence in the delivery list, creation during this
  // run, a loaded list and a fresh sign-in; the index must agree with the workspace's own rule
  // whatever that rule answers.
  const Case cases[] = {
      {"signed out", false, true, true, false, false},
      {"listed", true, true, false, true, true},
      {"filed during this run", true, false, true, true, true},
      {"restored before the list arrived", true, false, false, false, false},
      {"restored after a sign-in in this run", true, false, false, false, true},
      {"not in the list that arrived", true, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = blank_view_scenario(c.signed_in ? std::optional<std::string>("a@b.c") : std::nullopt);
    Workspace& w = s->workspace;
    if (c.listed) w.deliveries.push_back(delivery("d1", "pending"));
    if (c.created) w.created_deliveries.insert("d1");
    w.deliveries_loaded = c.loaded;
    w.fresh_sign_in = c.fresh;
    EXPECT_EQ(ListIndex(w).known_delivery("d1"), is_known_delivery(w, "d1"));
  }
}

// An index that reuses the tables of an earlier one answers every lookup as an index made
// afresh, through changes of the lists' ids that keep or change their lengths, counts and
// places; a change of anything but the ids does not matter to it.
TEST_F(ListRowsTest, AnIndexWithKeptTablesAnswersAsAFreshOne) {
  // The changes accumulate: each case changes the workspace as the cases before it left it, and
  // after it a fresh index and one that reuses the same memo are both built and compared.
  struct Case {
    const char* what;
    void (*change)(Workspace&);
  };
  const Case cases[] = {
      {"nothing", [](Workspace&) {}},
      {"a delivery's state", [](Workspace& w) { w.deliveries[0].state = "received"; }},
      {"a delivery's id, same length", [](Workspace& w) { w.deliveries[1].id = "d9"; }},
      {"a delivery's id, longer", [](Workspace& w) { w.deliveries[1].id = "d99"; }},
      {"a session's id now a delivery's", [](Workspace& w) { w.sessions[0].id = "d2"; }},
      {"a duplicate delivery id", [](Workspace& w) { w.deliveries[3].id = "d0"; }},
      {"a duplicate of a session's delivery", [](Workspace& w) { w.deliveries[4].id = "d7"; }},
      {"a duplicate session id", [](Workspace& w) { w.sessions[1].id = "d7"; }},
      {"a duplicate authorization id",
       [](Workspace& w) {
         // Copies of the first two authorizations are appended at the end; lookups by their ids
         // must still give the originals.
         w.authorizations.push_back(w.authorizations[0]);
         w.authorizations.push_back(w.authorizations[1]);
       }},
      {"a delivery appended", [](Workspace& w) { w.deliveries.push_back(delivery("s1", "x")); }},
      {"the last delivery becomes an authorization",  // the ids read the same, one list apart
       [](Workspace& w) {
         // It carries only the id, and being inserted first it shifts every other authorization's
         // position by one.
         Authorization a;
         a.id = w.deliveries.back().id;
         w.deliveries.pop_back();
         w.authorizations.insert(w.authorizations.begin(), a);
       }},
      {"two sessions change places", [](Workspace& w) { std::swap(w.sessions[0], w.sessions[1]); }},
      {"a session removed", [](Workspace& w) { w.sessions.erase(w.sessions.begin()); }},
      {"every list emptied",
       [](Workspace& w) {
         w.sessions.clear();
         w.deliveries.clear();
         w.authorizations.clear();
       }},
  };
  for (int i = 0; i < 20; ++i) {  // past the size from which ids are hashed
    ws().deliveries.push_back(delivery(("d" + std::to_string(i)).c_str(), "pending"));
  }
  // d2 and d7 are also delivery ids, so these sessions pair with deliveries; s1 has none until a
  // later case appends a delivery with that id.
  ws().sessions.push_back(session("d2", T::Paused, 1));
  ws().sessions.push_back(session("s1", T::Paused, 2));
  ws().sessions.push_back(session("d7", T::Paused, 3));
  Authorization a;
  a.id = "a1";
  ws().authorizations.push_back(a);
  a.id = "a2";
  ws().authorizations.push_back(a);
  // The memo is filled once here from the starting workspace; the index built with it is
  // discarded.
  ListIndex::Memo memo;
  (void)ListIndex(ws(), memo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(ws());
    const ListIndex fresh(ws());
    const ListIndex kept(ws(), memo);
    EXPECT_EQ(kept.unique_ids(), fresh.unique_ids());
    // The probes cover ids present from the start, ids that only some changes create (d9, d99),
    // one that is never listed, and every current delivery id.
    std::vector<std::string> ids = {"d0", "d2", "d9", "d99", "d19", "s1", "a1", "none"};
    for (const Delivery& d : ws().deliveries) ids.push_back(d.id);
    for (const std::string& id : ids) {
      SCOPED_TRACE(id);
      EXPECT_EQ(kept.delivery(id), fresh.delivery(id));
      EXPECT_EQ(kept.session(id), fresh.session(id));
      EXPECT_EQ(kept.authorization(id), fresh.authorization(id));
    }
    // A session's paired delivery and a delivery's has-session flag are held by list position;
    // both must match a lookup by id in the fresh index.
    for (std::size_t i = 0; i < ws().sessions.size(); ++i) {
      EXPECT_EQ(kept.session_delivery(i), fresh.delivery(ws().sessions[i].id)) << i;
    }
    for (std::size_t i = 0; i < ws().deliveries.size(); ++i) {
      EXPECT_EQ(kept.delivery_has_session(i), fresh.session(ws().deliveries[i].id) != nullptr)
          << i;
    }
    // first_authorization maps a position to the position of the first authorization with the same
    // id; comparing addresses in the list checks both indexes against the fresh lookup.
    for (std::size_t i = 0; i < ws().authorizations.size(); ++i) {
      const Authorization* first = fresh.authorization(ws().authorizations[i].id);
      EXPECT_EQ(&ws().authorizations[kept.first_authorization(i)], first) << i;
      EXPECT_EQ(&ws().authorizations[fresh.first_authorization(i)], first) << i;
    }
  }
}

// The authorizations' lookups compare with copies of their ids kept side by side: ids that
// begin alike, are empty or repeat must still find the first authorization with exactly
// that id, in a short list (searched in place) and in a long one (hashed).
TEST_F(ListRowsTest, AuthorizationLookupsFindTheFirstWithExactlyThatId) {
  struct Case {
    const char* what;
    std::size_t filler;  // further authorizations with distinct ids, after the tricky ones
  };
  const Case cases[] = {
      {.what = "a short list", .filler = 0},
      {.what = "a long list", .filler = 40},
  };
  // The ids are prefixes of one another, with two empty ids and repeats at later positions: a
  // lookup that matched a prefix or returned a later repeat would fail here.
  const std::vector<std::string> tricky = {"a12", "a1", "", "a", "a1", "a123", "", "b1", "a12"};
  // These absent ids extend a present one, differ from one only in case or by a trailing space, or
  // are a single character.
  const std::vector<std::string> absent = {"a1234", "a2", "b", "1", "a12 ", "A1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ws().authorizations.clear();
    for (const std::string& id : tricky) {
      Authorization a;
      a.id = id;
      ws().authorizations.push_back(a);
    }
    // Forty distinct fillers carry the long case past the size from which ids are hashed.
    for (std::size_t i = 0; i < c.filler; ++i) {
      Authorization a;
      a.id = "filler-" + std::to_string(i);
      ws().authorizations.push_back(a);
    }
    const ListIndex index(ws());
    const std::vector<Authorization>& all = ws().authorizations;
    for (std::size_t i = 0; i < all.size(); ++i) {
      SCOPED_TRACE(all[i].id);
      // The first with the id, found by reading the list itself.
      const auto first = std::find_if(all.begin(), all.end(),
                                      [&](const Authorization& a) { return a.id == all[i].id; });
      EXPECT_EQ(index.authorization(all[i].id), &*first);
      // For a repeated id, such as the second "a1" at position 4, the first authorization is at
      // position 1, so both checks expect position 1.
      EXPECT_EQ(index.first_authorization(i), static_cast<std::size_t>(first - all.begin()));
    }
    for (const std::string& id : absent) {
      SCOPED_TRACE(id);
      EXPECT_EQ(index.authorization(id), nullptr);
    }
  }
}

TEST_F(ListRowsTest, RowOrder) {
  ws().sessions.push_back(session("paused-old", T::Paused, 10));
  ws().sessions.push_back(session("running-1", T::Running, 1));
  ws().sessions.push_back(session("received-new", T::Received, 30));
  ws().sessions.push_back(session("verifying", T::Verifying, 2));
  ws().sessions.push_back(session("paused-new", T::Paused, 40));
  ws().sessions.push_back(session("running-2", T::WaitingNetwork, 50));
  ws().sessions.push_back(session("equal-a", T::Interrupted, 30));
  ws().deliveries.push_back(delivery("zz-pending", "pending"));
  ws().deliveries.push_back(delivery("aa-received", "received"));
  // The controller's last saved status decides the time when there is one.
  ws().sessions[0].controller.last_saved_status = ws().sessions[0].status;
  // At 35, paused-old comes after paused-new (40) but before received-new (30), where its own time
  // of 10 would put it behind both.
  ws().sessions[0].controller.last_saved_status->updated_at = 35;
  ListRows rows = build_list_rows(ListIndex(ws()));
  // Running, verifying and waiting-for-network sessions come first, even running-2 at time 50; the
  // rest follow newest first, with received-new and equal-a tied at 30; the deliveries without a
  // session come last, zz-pending before aa-received, so not sorted by id.
  EXPECT_EQ(ids(rows.rows), (std::vector<std::string>{"running-1", "verifying", "running-2",
                                                      "paused-new", "paused-old", "received-new",
                                                      "equal-a", "zz-pending", "aa-received"}));
}

TEST_F(ListRowsTest, FilterDropsEntriesWithoutOrganizationButTheSummaryCountsThem) {
  ws().sessions.push_back(session("s-none", T::Paused, 1, std::nullopt));
  ws().sessions.push_back(session("s-o1", T::Paused, 2, org("o1")));
  ws().sessions.push_back(session("s-o2", T::Received, 3, org("o2")));
  ws().organization_filter = "o1";
  ListIndex index(ws());
  // The filter keeps only o1's rows, so the session without an organization is dropped along with
  // the o2 one.
  EXPECT_EQ(ids(build_list_rows(index).rows), (std::vector<std::string>{"s-o1"}));
  ListEntries entries = list_entries(index);
  // The summary counts all three entries regardless of the filter: two paused, including the one
  // without an organization, and one received.
  EXPECT_EQ(list_summary(entries),
            (std::vector<std::string>{"In progress: 0", "Paused: 2", "Not started: 0",
                                      "Interrupted: 0", "Received: 1", "Refused: 0"}));
}

TEST_F(ListRowsTest, AuthorizationDeliveriesGoToTheirAuthorization) {
  // Deliveries with an authorization id are grouped under that authorization instead of joining
  // the main rows.
  ws().deliveries.push_back(delivery("d-auth", "pending", "a1"));
  ws().deliveries.push_back(delivery("d-plain", "pending"));
  ws().sessions.push_back(session("d-auth-session", T::Paused, 1));
  // It has the same id as the session above, so the two make one entry, which is built as a
  // session row.
  ws().deliveries.push_back(delivery("d-auth-session", "pending", "a2"));
  ListRows rows = build_list_rows(ListIndex(ws()));
  EXPECT_EQ(ids(rows.rows), (std::vector<std::string>{"d-plain"}));
  ASSERT_EQ(rows.authorization_rows.size(), 2U);
  EXPECT_EQ(rows.authorization_rows[0].first, "a2");  // session rows come first
  EXPECT_EQ(rows.authorization_rows[0].second.id, "d-auth-session");
  EXPECT_EQ(rows.authorization_rows[1].first, "a1");
}

TEST_F(ListRowsTest, DeliveryRowsWithoutSession) {
  struct Case {
    const char* state;
    const char* label;
    RowTone tone;
    std::uint8_t status_class;
  };
  // Status classes are 0 for pending, 6 received, 7 refused and 8 for the closed or closing
  // states; an unknown state, even a known one in another case, is shown as Expired.
  const Case cases[] = {
      {"pending", "Not started", RowTone::Neutral, 0},
      {"received", "Received", RowTone::Success, 6},
      {"failed", "Refused", RowTone::Error, 7},
      {"revoked", "Revoked", RowTone::Neutral, 8},
      {"abandoned", "Abandoned", RowTone::Neutral, 8},
      {"abandoning", "Abandoning\u2026", RowTone::Warning, 8},
      {"expired", "Expired", RowTone::Neutral, 8},
      {"Pending", "Expired", RowTone::Neutral, 8},  // states compare exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ws().deliveries = {delivery("d1", c.state)};
    ListIndex index(ws());
    ListEntries entries = list_entries(index);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].status_class, c.status_class);
    TransferRow row = build_transfer_row(index, entries[0]);
    EXPECT_EQ(row.status_label, c.label);
    EXPECT_EQ(row.tone, c.tone);
    EXPECT_EQ(row.title, "Film d1");
    EXPECT_EQ(row.recipient, "Partner d1");
    EXPECT_EQ(row.organization, "Org o1");
    EXPECT_FALSE(row.percent);
    EXPECT_EQ(row.fraction, 0.0F);
    // A delivery row without a session has no progress, no motion and no remove action.
    EXPECT_FALSE(row.moving || row.can_remove || row.remove_needs_confirm);
    EXPECT_TRUE(row.tags.empty());
    EXPECT_FALSE(row.poster_key);
  }
  ws().deliveries = {delivery("d1", "pending")};
  // A blank film falls back to the partner's name as the title, and the recipient line is then
  // empty.
  ws().deliveries[0].film = "  ";
  TransferRow row = build_transfer_row(ListIndex(ws()), list_entries(ListIndex(ws()))[0]);
  EXPECT_EQ(row.title, "Partner d1");
  EXPECT_EQ(row.recipient, "");
}

TEST_F(ListRowsTest, SessionRowTitlesProgressAndFlags) {
  SessionEntry plain = session("s1", T::Running, 1);
  // With no film and a blank facts title, the recipient becomes the title.
  plain.status.film.reset();
  plain.status.facts.title = " ";
  plain.status.facts.kind = "TLR";
  ws().sessions.push_back(std::move(plain));
  ListIndex index(ws());
  TransferRow row = build_transfer_row(index, list_entries(index)[0]);
  EXPECT_EQ(row.title, "Cinema");  // neither film nor facts title: the recipient
  EXPECT_EQ(row.recipient, "");
  // 25% is 250 of 1000 bytes, and the row's fraction matches it.
  EXPECT_EQ(row.status_label, "Sending \u00b7 25%");
  EXPECT_EQ(row.tone, RowTone::Active);
  EXPECT_EQ(row.percent, 25);
  EXPECT_EQ(row.fraction, 0.25F);
  EXPECT_TRUE(row.moving);
  EXPECT_FALSE(row.can_remove);  // a snapshot of the entry alone is never idle
  EXPECT_TRUE(row.remove_needs_confirm);
  // The kind comes from the facts as a Kind tag, then the 1000 total bytes as a 1 kB Detail tag.
  EXPECT_EQ(row.tags, (std::vector<Tag>{{"TLR", TagTone::Kind}, {"1 kB", TagTone::Detail}}));

  // A facts title takes over once it is not blank, and the same index shows the change.
  ws().sessions[0].status.facts.title = "Facts Title";
  EXPECT_EQ(build_transfer_row(index, list_entries(index)[0]).title, "Facts Title");

  // A live controller: idle once nothing runs, and a pause asked shows as pausing.
  TransferController& c = ws().sessions[0].controller;
  // Once the controller holds a session summary, its film and company replace the entry's own film
  // and recipient.
  c.session = SessionSummary{};
  c.session->context.film = "Live Film";
  c.session->company.name = "Live Cinema";
  c.running = true;
  // A stop asked while running reads as pausing; the row is not moving and cannot be removed.
  c.stop_requested = true;
  c.upload_started = true;
  c.total_bytes = 400;
  c.sent_bytes = 100;
  row = build_transfer_row(index, list_entries(index)[0]);
  EXPECT_EQ(row.title, "Live Film");
  EXPECT_EQ(row.recipient, "Live Cinema");
  EXPECT_EQ(row.status_label, "Pausing\u2026");
  EXPECT_FALSE(row.moving);
  EXPECT_FALSE(row.can_remove);
  // With nothing running the row is idle: Paused and removable, still only after a confirmation.
  c.running = false;
  c.stop_requested = false;
  row = build_transfer_row(index, list_entries(index)[0]);
  EXPECT_EQ(row.status_label, "Paused");
  EXPECT_TRUE(row.can_remove);
  EXPECT_TRUE(row.remove_needs_confirm);
}

TEST_F(ListRowsTest, AbandoningSessionOfAnAuthorization) {
  ws().sessions.push_back(session("s1", T::Paused, 1));
  Delivery d = delivery("s1", "abandoning", "a1");
  d.dcp_title = "Authorized Title";
  ws().deliveries.push_back(d);
  ListIndex index(ws());
  ListEntries entries = list_entries(index);
  ASSERT_EQ(entries.size(), 1U);
  // An abandoning authorization delivery takes the entry out of the summary counts, and its state
  // overrides the session's Paused status.
  EXPECT_EQ(entries[0].status_class, kNotCounted);
  TransferRow row = build_transfer_row(index, entries[0]);
  EXPECT_EQ(row.status_label, "Abandoning\u2026");
  EXPECT_EQ(row.tone, RowTone::Warning);
  EXPECT_FALSE(row.percent);
  EXPECT_EQ(row.fraction, 0.0F);
  EXPECT_FALSE(row.moving);
  EXPECT_EQ(row.abandon, "Retry abandoning");
  // The title comes from the delivery's DCP title and the recipient from its partner, not from the
  // session.
  EXPECT_EQ(row.title, "Authorized Title");
  EXPECT_EQ(row.recipient, "Partner s1");

  // The abandon action: pending deliveries of an authorization whose session is at rest.
  struct Case {
    const char* state;
    T status;
    bool stopping;
    std::optional<std::string> abandon;
  };
  // Abandon is offered only for a pending delivery whose session is Paused, NotStarted or
  // Interrupted with no stop asked; can_abandon must agree with the row.
  const Case cases[] = {
      {"pending", T::Paused, false, "Abandon"},      {"pending", T::NotStarted, false, "Abandon"},
      {"pending", T::Interrupted, false, "Abandon"}, {"pending", T::Running, false, std::nullopt},
      {"pending", T::Received, false, std::nullopt}, {"pending", T::Paused, true, std::nullopt},
      {"received", T::Paused, false, std::nullopt},  {"abandoned", T::Paused, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.state << " " << static_cast<int>(c.status));
    ws().deliveries[0].state = c.state;
    ws().sessions[0].status.status = c.status;
    ws().sessions[0].controller.stop_requested = c.stopping;
    ListIndex again(ws());
    EXPECT_EQ(build_transfer_row(again, list_entries(again)[0]).abandon, c.abandon);
    EXPECT_EQ(again.can_abandon("s1", nullptr), c.abandon.has_value());
  }
}

TEST_F(ListRowsTest, DcpTitle) {
  Delivery plain = delivery("d1", "pending");
  ListIndex index(ws());
  EXPECT_EQ(dcp_title(index, plain), "Film d1");
  plain.film = " ";
  EXPECT_EQ(dcp_title(index, plain), "Partner d1");

  Delivery authorized = delivery("d2", "pending", "a1");
  // An authorization's delivery ignores its film: without a DCP title it reads Untitled DCP.
  EXPECT_EQ(dcp_title(index, authorized), "Untitled DCP");
  authorized.dcp_title = "Service Title";
  EXPECT_EQ(dcp_title(index, authorized), "Service Title");
  ws().sessions.push_back(session("d2", T::Paused, 1));
  ws().sessions.back().status.facts.title = "Package Title";
  // A session with the delivery's id and a facts title wins over the service's title; it is read
  // through an index built after the session was added.
  EXPECT_EQ(dcp_title(ListIndex(ws()), authorized), "Package Title");
}

// A row reads the first delivery and the first session with its id, as the lookups by id find
// them, even when the entry is a later one with the same id (a list that repeats an id).
TEST_F(ListRowsTest, RowsOfARepeatedIdReadTheFirstRecordsWithIt) {
  struct Case {
    const char* name;
    bool repeat;  // the second record of each kind repeats the first's id
    const char* delivery_title;  // title of the second delivery entry's row
    std::optional<std::string> delivery_abandon;
    const char* session_title;  // title of the second session entry's row
  };
  const Case cases[] = {
      {.name = "ids repeated",
       .repeat = true,
       .delivery_title = "Untitled DCP",
       .delivery_abandon = "Abandon",
       .session_title = "First Package"},
      {.name = "ids unique",
       .repeat = false,
       .delivery_title = "Untitled DCP",
       .delivery_abandon = std::nullopt,
       .session_title = "Second Package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // When repeated, the first two deliveries share d1: lookups find the first, pending one, while
    // the second, received one still forms its own entry.
    ws().deliveries = {delivery("d1", "pending", "a1"),
                       delivery(c.repeat ? "d1" : "d2", "received", "a1"),
                       delivery("s1", "pending", "a1")};
    if (!c.repeat) ws().deliveries.push_back(delivery("s2", "pending", "a1"));
    ws().sessions.clear();
    ws().sessions.push_back(session("s1", T::Paused, 2));
    // When repeated, both sessions share s1 and the second still gets its own entry, after the
    // first because it is older.
    ws().sessions.push_back(session(c.repeat ? "s1" : "s2", T::Paused, 1));
    ws().sessions[0].status.facts.title = "First Package";
    ws().sessions[1].status.facts.title = "Second Package";
    ListIndex index(ws());
    const ListEntries entries = list_entries(index);
    ASSERT_EQ(entries.size(), 4U);  // the two sessions, then the two deliveries without one
    const TransferRow second_session = build_transfer_row(index, entries[1]);
    EXPECT_EQ(second_session.title, c.session_title);
    const TransferRow second_delivery = build_transfer_row(index, entries[3]);
    // Both cases expect Untitled DCP, since an authorization's delivery without a DCP title has no
    // other title here.
    EXPECT_EQ(second_delivery.title, c.delivery_title);
    // The abandon action follows the state of the first delivery with the id.
    EXPECT_EQ(second_delivery.abandon, c.delivery_abandon);
  }
}

TEST_F(ListRowsTest, AuthorizationAvailability) {
  struct Case {
    const char* name;
    std::optional<std::string> label;
    const char* state;
    std::uint32_t remaining;
    std::uint32_t in_progress;
    bool busy;
    const char* title;
    std::optional<std::string> state_label;
    std::optional<std::string> reason;
    bool can_new_upload;
  };
  // The title joins partner and label with a middle dot unless the label is blank; in-progress
  // uploads using every remaining DCP, a non-active state or a busy workspace each block a new
  // upload, and only the busy case gives no reason.
  const Case cases[] = {
      {"active with room", "Spring", "active", 3, 1, false, "Festival \u00b7 Spring", std::nullopt,
       std::nullopt, true},
      {"blank label", " ", "active", 3, 1, false, "Festival", std::nullopt, std::nullopt, true},
      {"in progress equals remaining", std::nullopt, "active", 2, 2, false, "Festival",
       std::nullopt, "The uploads in progress already use every DCP this authorization allows.",
       false},
      {"expired with room", std::nullopt, "expired", 5, 0, false, "Festival", "Expired",
       "This upload authorization is no longer available.", false},
      {"revoked", std::nullopt, "revoked", 5, 0, false, "Festival", "Revoked",
       "This upload authorization is no longer available.", false},
      {"exhausted", std::nullopt, "exhausted", 0, 0, false, "Festival", "Quota used up",
       "This upload authorization is no longer available.", false},
      {"busy", std::nullopt, "active", 3, 0, true, "Festival", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Authorization a;
    a.id = "a1";
    a.partner = Partner{"p", "Festival", std::nullopt};
    a.label = c.label;
    a.state = c.state;
    a.remaining = c.remaining;
    a.in_progress = c.in_progress;
    a.dcp_limit = 5;
    a.organization = org("o1");
    ws().authorization_busy = c.busy;
    // The upload list is empty here; the second half passes one row to check that it is carried
    // into the view.
    AuthorizationView view = authorization_availability(ListIndex(ws()), a, {});
    EXPECT_EQ(view.title, c.title);
    EXPECT_EQ(view.partner, "Festival");
    EXPECT_EQ(view.state_label, c.state_label);
    EXPECT_EQ(view.unavailable_reason, c.reason);
    EXPECT_EQ(view.can_new_upload, c.can_new_upload);
    EXPECT_EQ(view.organization, "Org o1");
  }
  Authorization a;
  a.id = "a2";
  a.partner.name = "P";
  a.remaining = 1;
  a.dcp_limit = 3;
  // A parseable UTC timestamp gives a long-form date; "soon" below cannot be read and leaves no
  // expiry line.
  a.expires_at = "2027-03-31T12:00:00Z";
  // Blank instructions give no instructions line.
  a.instructions = "  ";
  a.dcp_kind = DcpKind::Trailer;
  a.state = "active";
  TransferRow upload;
  upload.id = "u1";
  AuthorizationView view = authorization_availability(ListIndex(ws()), a, {upload});
  EXPECT_EQ(view.quota, "1 DCP remaining out of 3");
  EXPECT_EQ(view.expires, "Valid until March 31, 2027");
  EXPECT_FALSE(view.instructions);
  EXPECT_EQ(view.dcp_kind, dcp_kind_card_text(DcpKind::Trailer));
  EXPECT_EQ(ids(view.uploads), (std::vector<std::string>{"u1"}));
  a.expires_at = "soon";
  // DcpKind::Any shows no kind text, unlike a specific kind such as Trailer.
  a.dcp_kind = DcpKind::Any;
  view = authorization_availability(ListIndex(ws()), a, {});
  EXPECT_FALSE(view.expires);
  EXPECT_FALSE(view.dcp_kind);
}

// The quota's counts are written as each language writes numbers; its plural form follows the
// count itself.
TEST_F(ListRowsTest, AuthorizationQuotaInTheLanguagesWay) {
  struct Case {
    Language language;
    std::uint32_t remaining;
    const char* quota;
  };
  // French separates thousands with a narrow no-break space, English with a comma, Spanish and
  // German with a period; a count of 1 takes the singular and 2500 the plural wherever the
  // language marks it.
  const Case cases[] = {
      {Language::French, 1, "1 DCP restant sur 10\u202f000"},
      {Language::French, 2500, "2\u202f500 DCP restants sur 10\u202f000"},
      {Language::English, 1, "1 DCP remaining out of 10,000"},
      {Language::English, 2500, "2,500 DCPs remaining out of 10,000"},
      {Language::Spanish, 1, "Queda 1 DCP de 10.000"},
      {Language::Spanish, 2500, "Quedan 2.500 DCP de 10.000"},
      {Language::German, 1, "Noch 1 von 10.000 DCP"},
      {Language::German, 2500, "Noch 2.500 von 10.000 DCPs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << language_code(c.language) << " " << c.remaining);
    // The quota below is built while the scope holds the case's language.
    testing::LanguageScope scope(c.language);
    Authorization a;
    a.id = "a1";
    a.state = "active";
    a.remaining = c.remaining;
    a.dcp_limit = 10'000;
    EXPECT_EQ(authorization_availability(ListIndex(ws()), a, {}).quota, c.quota);
  }
}

TEST_F(ListRowsTest, ThumbnailOnceThePosterAndItsThumbnailArrived) {
  SessionEntry s = session("s1", T::Paused, 1);
  s.controller.poster_image = "data:poster";
  s.controller.image_epoch = 4;
  // A poster alone gives no thumbnail; session_thumbnail reads the entry itself, so it is checked
  // before the entry joins the workspace.
  EXPECT_FALSE(session_thumbnail(s));
  ws().sessions.push_back(std::move(s));
  ListIndex index(ws());
  EXPECT_FALSE(build_transfer_row(index, list_entries(index)[0]).poster_key);
  ws().sessions[0].controller.poster_thumbnail = "data:thumb";
  // Once the thumbnail has arrived, the key joins the session id and the image epoch as s1/4, and
  // the row carries the same key.
  EXPECT_EQ(session_thumbnail(ws().sessions[0]), (Thumbnail{"s1/4", "data:thumb"}));
  EXPECT_EQ(build_transfer_row(index, list_entries(index)[0]).poster_key, "s1/4");
}

}  // namespace
}  // namespace reelhaul
