// Outside texts of any length in every record the page shows: the View carries each cut and
// cleaned (text/shown_text.h), its JSON stays the size of a View with ordinary texts, and its
// cost does not grow with the texts.

#include <chrono>
#include <functional>
#include <string_view>

#include <gtest/gtest.h>

#include "support/view_scenarios.h"
#include "text/shown_text.h"
#include "thread_cpu_clock.h"
#include "view/view_builder.h"
#include "view/view_cache.h"

namespace reelhaul {
namespace {

using testing::build_view_scenario;
using testing::long_word;
using testing::cpu_time_of;

// Bytes in a mebibyte, used for the text sizes and for the labels in the traces.
constexpr std::size_t kMiB = 1024 * 1024;

// Ids of the scenarios' records.
constexpr const char* kLongNight = "3f2a9c1e-0b7d-4c55-9e21-6a8d4f0b1c01";
// The scenarios' own record ids, which the helpers below search for. A wrong id makes them throw
// or show "(no row)".
constexpr const char* kSpringTrailer = "7b1e4d2a-9c3f-4e8b-a6d5-2f0c9e8b7a02";
constexpr const char* kLastLight = "c9d7e5f3-2a4b-4c6d-8e0f-1a3b5c7d9e04";
constexpr const char* kOldPremiere = "e1f3a5c7-9b2d-4e6f-8a0c-2b4d6f8a0c05";
constexpr const char* kAbandoning = "f0e2d4c6-8a1b-4c3d-9e5f-7a9b1c3d5e06";

// Searches the top-level transfers first and then each authorization's uploads, returning the
// first row with the id, or nullptr if there is none.
const TransferRow* row_with_id(const View& view, std::string_view id) {
  for (const TransferRow& row : view.transfers) {
    if (row.id == id) return &row;
  }
  for (const AuthorizationView& a : view.authorizations) {
    for (const TransferRow& row : a.uploads) {
      if (row.id == id) return &row;
    }
  }
  return nullptr;
}

// Reads one string field, chosen by pointer to member. A missing row yields "(no row)", so the
// comparison fails with a readable value and does not crash.
std::string row_text(const View& view, std::string_view id,
                     std::string TransferRow::*field) {
  const TransferRow* row = row_with_id(view, id);
  return row != nullptr ? row->*field : "(no row)";
}

// Returns nullptr when the card holds any other alternative; callers on the account scenario
// dereference it directly.
const AccountCard* account_card(const View& view) {
  return std::get_if<AccountCard>(&view.card);
}

// Returns the session by reference so that cases can change the workspace in place. A missing id
// throws logic_error, which fails the test that called it.
SessionEntry& session_with_id(Workspace& ws, std::string_view id) {
  for (SessionEntry& s : ws.sessions) {
    if (s.id == id) return s;
  }
  throw std::logic_error("no such session");
}

// Same lookup over deliveries, with the same throw when the id is not found.
Delivery& delivery_with_id(Workspace& ws, std::string_view id) {
  for (Delivery& d : ws.deliveries) {
    if (d.id == id) return d;
  }
  throw std::logic_error("no such delivery");
}

// Pairs a scenario with a writer and a reader: put stores the text in the workspace, shown reads
// back what the View made of it, and kind picks the cutting and cleaning rule that shown_text
// applies.
struct Case {
  const char* name;
  const char* scenario;
  ShownKind kind;
  std::function<void(Workspace&, std::string)> put;
  std::function<std::string(const View&)> shown;
};

// Every record kind the page shows an outside text of, on the screen that shows it.
std::vector<Case> cases() {
  using K = ShownKind;
  // Each case names the scenario that shows its record; the account and transfer cases rely on
  // that screen for their card or film.
  return {
      {.name = "delivery's film",
       .scenario = "list",
       .kind = K::Title,
       .put =
           [](Workspace& ws, std::string t) {
             delivery_with_id(ws, kOldPremiere).film = std::move(t);
           },
       .shown = [](const View& v) { return row_text(v, kOldPremiere, &TransferRow::title); }},
      {.name = "delivery's partner",
       .scenario = "list",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             delivery_with_id(ws, kOldPremiere).partner.name = std::move(t);
           },
       .shown = [](const View& v) { return row_text(v, kOldPremiere, &TransferRow::recipient); }},
      {.name = "delivery's organisation",
       .scenario = "list",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             delivery_with_id(ws, kOldPremiere).organization.name = std::move(t);
           },
       .shown =
           [](const View& v) {
             const TransferRow* row = row_with_id(v, kOldPremiere);
             return row != nullptr ? row->organization.value_or("(none)") : "(no row)";
           }},
      {.name = "delivery's package title",
       .scenario = "list",
       .kind = K::Title,
       .put =
           [](Workspace& ws, std::string t) {
             delivery_with_id(ws, kAbandoning).dcp_title = std::move(t);
           },
       .shown = [](const View& v) { return row_text(v, kAbandoning, &TransferRow::title); }},
      {.name = "authorization's partner",
       .scenario = "list",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             // Changes only the first authorization, which is the one that shown reads with at(0).
             ws.authorizations[0].partner.name = std::move(t);
           },
       .shown = [](const View& v) { return v.authorizations.at(0).partner; }},
      {.name = "authorization's label",
       .scenario = "list",
       .kind = K::Name,
       .put = [](Workspace& ws, std::string t) { ws.authorizations[0].label = std::move(t); },
       .shown =
           [](const View& v) {
             // The shown title is this prefix joined to the label, so the prefix is removed and
             // only the label's part is compared.
             const std::string& title = v.authorizations.at(0).title;
             const std::string prefix = "Festival Office \u00b7 ";
             return title.starts_with(prefix) ? title.substr(prefix.size()) : title;
           }},
      {.name = "authorization's instructions",
       .scenario = "list",
       .kind = K::Paragraph,
       .put =
           [](Workspace& ws, std::string t) { ws.authorizations[0].instructions = std::move(t); },
       .shown = [](const View& v) { return v.authorizations.at(0).instructions.value_or(""); }},
      {.name = "authorization's organisation",
       .scenario = "list",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             ws.authorizations[0].organization.name = std::move(t);
           },
       .shown = [](const View& v) { return v.authorizations.at(0).organization.value_or(""); }},
      {.name = "saved status's film",
       .scenario = "list",
       .kind = K::Title,
       .put =
           [](Workspace& ws, std::string t) {
             // The film is written into the session context, the last saved status and the status
             // alike, so the shown row carries the text whichever of the three the view builder
             // reads.
             SessionEntry& s = session_with_id(ws, kLastLight);
             s.controller.session->context.film = t;
             s.controller.last_saved_status->film = t;
             s.status.film = std::move(t);
           },
       .shown = [](const View& v) { return row_text(v, kLastLight, &TransferRow::title); }},
      {.name = "saved status's recipient",
       .scenario = "list",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             // The recipient is written into the same three places, for the same reason.
             SessionEntry& s = session_with_id(ws, kLastLight);
             s.controller.session->context.recipient_name = t;
             s.controller.last_saved_status->recipient = t;
             s.status.recipient = std::move(t);
           },
       .shown = [](const View& v) { return row_text(v, kLastLight, &TransferRow::recipient); }},
      {.name = "package's own title",
       .scenario = "list",
       .kind = K::Title,
       .put =
           [](Workspace& ws, std::string t) {
             // The package title is written into both sets of facts and into the status.
             SessionEntry& s = session_with_id(ws, kSpringTrailer);
             s.controller.last_saved_status->facts.title = t;
             s.controller.facts.title = t;
             s.status.facts.title = std::move(t);
           },
       .shown = [](const View& v) { return row_text(v, kSpringTrailer, &TransferRow::title); }},
      {.name = "profile's name in the header",
       .scenario = "list",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             // The header name is optional, so an absent header or name reads back as "".
             ws.account_profile->account.name = std::move(t);
           },
       .shown = [](const View& v) { return v.account ? v.account->name.value_or("") : ""; }},
      {.name = "organisation's name in the header",
       .scenario = "list",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             // Only the first organisation's name changes, and the reader strips the other
             // organisation's name from the header line.
             ws.account_profile->organizations[0].name = std::move(t);  // the first shared
           },
       // The header's line of every shared organisation, less the other one's name.
       .shown =
           [](const View& v) {
             // Removes "Harbor Films" with its separator on either side, so a line of "Harbor
             // Films, X" leaves only X to compare.
             std::string all = v.account ? v.account->organizations_title.value_or("") : "";
             for (const std::string_view other : {"Harbor Films, ", ", Harbor Films"}) {
               if (const auto at = all.find(other); at != std::string::npos) {
                 all.erase(at, other.size());
               }
             }
             return all;
           }},
      {.name = "member's address",
       .scenario = "account",
       .kind = K::Email,
       .put =
           [](Workspace& ws, std::string t) {
             // Index 1 is both written and read, so the member's position must stay the same
             // between workspace and card.
             ws.members->second.members[1].email = std::move(t);
           },
       .shown = [](const View& v) { return account_card(v)->members.at(1).email; }},
      {.name = "invitation's address",
       .scenario = "account",
       .kind = K::Email,
       .put =
           [](Workspace& ws, std::string t) {
             ws.members->second.invitations[0].email = std::move(t);
           },
       .shown = [](const View& v) { return account_card(v)->invitations.at(0).email; }},
      {.name = "pending invitation's organisation",
       .scenario = "account",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             ws.account_profile->pending_member_invitations[0].organization.name = std::move(t);
           },
       .shown =
           [](const View& v) { return account_card(v)->pending_member_invitations.at(0).organization; }},
      {.name = "pending invitation's sender",
       .scenario = "account",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             ws.account_profile->pending_member_invitations[0].invited_by = std::move(t);
           },
       .shown =
           [](const View& v) {
             return account_card(v)->pending_member_invitations.at(0).invited_by.value_or("");
           }},
      {.name = "organisation's name on the account card",
       .scenario = "account",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             // The reader finds the row by its id and not by position, because the card's order is
             // not the workspace's.
             ws.account_profile->organizations[2].name = std::move(t);  // shared, sorted last
           },
       .shown =
           [](const View& v) {
             for (const AccountOrganization& o : account_card(v)->organizations) {
               if (o.id == "org-harbor") return o.name;
             }
             return std::string("(none)");
           }},
      {.name = "suggested organisation of a delivery to move",
       .scenario = "account",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             // The optional suggestion is dereferenced, so the scenario must carry a suggested
             // organisation for this delivery.
             delivery_with_id(ws, kLastLight).suggested_organization->name = std::move(t);
           },
       .shown =
           [](const View& v) {
             for (const MoveEntry& e : account_card(v)->deliveries) {
               if (e.id == kLastLight && e.suggestion) return e.suggestion->name;
             }
             return std::string("(none)");
           }},
      {.name = "recipient of the delivery screen",
       .scenario = "transfer",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             // On the delivery screen the identity name shows the recipient.
             session_with_id(ws, kLongNight).controller.session->context.recipient_name =
                 std::move(t);
           },
       .shown = [](const View& v) { return v.identity.name; }},
      {.name = "company of the delivery screen",
       .scenario = "transfer",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             // The recipient is cleared so that the identity falls back to the company's name,
             // which is what shown reads.
             SessionSummary& s = *session_with_id(ws, kLongNight).controller.session;
             s.context.recipient_name.reset();
             s.company.name = std::move(t);
           },
       .shown = [](const View& v) { return v.identity.name; }},
      {.name = "film of the delivery screen",
       .scenario = "transfer",
       .kind = K::Title,
       .put =
           [](Workspace& ws, std::string t) {
             session_with_id(ws, kLongNight).controller.session->context.film = std::move(t);
           },
       .shown = [](const View& v) { return v.film ? v.film->title.value_or("") : ""; }},
      {.name = "distributor of the delivery screen",
       .scenario = "transfer",
       .kind = K::Name,
       .put =
           [](Workspace& ws, std::string t) {
             session_with_id(ws, kLongNight).controller.session->context.distributor =
                 std::move(t);
           },
       .shown = [](const View& v) { return v.film ? v.film->distributor_name.value_or("") : ""; }},
      {.name = "instructions of the delivery screen",
       .scenario = "transfer",
       .kind = K::Paragraph,
       .put =
           [](Workspace& ws, std::string t) {
             session_with_id(ws, kLongNight).controller.session->context.instructions =
                 std::move(t);
           },
       .shown = [](const View& v) { return v.film ? v.film->instructions.value_or("") : ""; }},
      {.name = "sender's note of the delivery screen",
       .scenario = "list",
       .kind = K::Paragraph,
       .put =
           [](Workspace& ws, std::string t) {
             // The scenario starts on the list, so the screen is switched to this delivery's
             // transfer screen, where the film's note is shown.
             delivery_with_id(ws, kSpringTrailer).sender_note = std::move(t);
             ws.screen = WorkspaceScreen::transfer(kSpringTrailer);
           },
       .shown = [](const View& v) { return v.film ? v.film->note.value_or("") : ""; }},
  };
}

// The program's JSON of the View (as the publisher writes it) and its processor time.
std::pair<std::string, std::chrono::nanoseconds> published(const Workspace& ws) {
  // A new ViewCache is made inside the timed call, so nothing cached from an earlier build lowers
  // the cost measured.
  std::string json;
  const auto took = cpu_time_of([&] {
    ViewCache cache;
    json = cache.view_json(ws);
  });
  return {std::move(json), took};
}

// For each size, every case builds a baseline View with "Ordinary" and then a View with the long
// text. The JSON must contain the cut text, grow by at most kMostGrowth, and take no more CPU time
// than the allowance.
TEST(ViewOutsideTextsTest, EveryRecordShowsALongTextCutAndCostsWhatAShortOneCosts) {
  // The shown texts of the longest kind: 4000 characters of at most 4 bytes, escaped.
  constexpr std::size_t kMostGrowth = 64 * 1024;
  // What the View may spend on a long text: what its records and caches spend on the other
  // texts (a View of ordinary texts takes a millisecond or two), and a few copies of it (a
  // kept row's or authorization's inputs, a session's status, a sorted list of organisations),
  // each a copy into fresh memory. Walking, escaping or writing it character by character
  // costs several times more. The allowance beside the copies is 300 ms at 200 MiB and in
  // proportion below, so that such a walk shows at 25 MiB as it does at 200 MiB, for an
  // eighth of the work; at 1 MiB, where each record's field is checked, it stays at 300 ms.
  // The record whose long text costs its View the most (the delivery screen's film) is also
  // checked at 200 MiB.
  struct Size {
    // Size of the long text, in bytes.
    std::size_t bytes;
    // Time allowed besides the measured copies, in whole milliseconds.
    std::chrono::milliseconds beside_copies;
    const char* only = nullptr;  // the one record checked at this size; every one if null
  };
  // The 25 MiB allowance is 300 × 25 / 200 in integer milliseconds, which is 37 ms. The 200 MiB
  // size runs only the one case named in only.
  const Size sizes[] = {
      {.bytes = 1 * kMiB, .beside_copies = std::chrono::milliseconds(300)},
      {.bytes = 25 * kMiB, .beside_copies = std::chrono::milliseconds(300 * 25 / 200)},
      {.bytes = 200 * kMiB,
       .beside_copies = std::chrono::milliseconds(300),
       .only = "film of the delivery screen"},
  };
  for (const Size& size : sizes) {
    // One long word per size, shared by all cases at that size.
    const std::string text = long_word(size.bytes);
    // The best CPU time of several copies into fresh memory is the unit of the allowance, so the
    // limit grows with how fast the machine copies.
    const auto copy = testing::best_cpu_time_of(testing::kTimingRounds,
                                                [&text] { EXPECT_TRUE(testing::copy_into_fresh_memory(text)); });
    // Up to eight copies of the text are allowed. At 25 MiB with a 5 ms copy, that gives 37 + 40 =
    // 77 ms.
    const auto most_time = size.beside_copies + 8 * copy;
    // Counts the cases actually run, checked after the loop.
    std::size_t checked = 0;
    for (const Case& c : cases()) {
      if (size.only != nullptr && std::string_view(c.name) != size.only) continue;
      ++checked;
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size.bytes / kMiB) + " MiB");
      // The baseline comes from the same scenario and writer, with a short text, so the size check
      // compares like with like.
      auto ordinary = build_view_scenario(c.scenario);
      c.put(ordinary->workspace, "Ordinary");
      const std::string ordinary_json = published(ordinary->workspace).first;
      // The expected text must end in an ellipsis, which proves the long text was cut. Otherwise
      // the find below would only be searching for the whole text.
      const std::string expected = shown_text(text, c.kind);
      ASSERT_TRUE(expected.ends_with("\u2026"));

      // A fresh scenario, so the baseline's change does not carry over into this build.
      auto scenario = build_view_scenario(c.scenario);
      c.put(scenario->workspace, text);
      // The record's field is checked once (the View is built again for it); the JSON, what
      // the page gets, at every size.
      if (size.bytes == kMiB) EXPECT_EQ(c.shown(build_view(scenario->workspace)), expected);
      const auto [json, took] = published(scenario->workspace);
      EXPECT_NE(json.find(expected), std::string::npos);
      // The long text may add at most kMostGrowth bytes over the ordinary JSON, whatever the input
      // size.
      EXPECT_LE(json.size(), ordinary_json.size() + kMostGrowth);
      // On failure, the time of one copy is printed for judging the allowance.
      EXPECT_LE(took, most_time) << "one copy of the text: " << copy.count() << " ns";
    }
    // At 200 MiB exactly one case must match the name, so a renamed case fails here and does not
    // pass with no checks at all.
    EXPECT_EQ(checked, size.only != nullptr ? 1u : cases().size());
  }
}

TEST(ViewOutsideTextsTest, ControlCharactersNeverReachThePage) {
  using namespace std::string_literals;
  // The replacement character that stands in for each control the cleaning removes.
  const std::string r = "\uFFFD";
  struct ControlCase {
    const char* name;
    std::string text;
    std::string expected;
  };
  // A NUL ended the row's accessible name; an escape or a C1 control is garbage on screen.
  const ControlCase texts[] = {
      {.name = "NUL", .text = "Grand\0Rex"s, .expected = "Grand" + r + "Rex"},
      {.name = "escape and C1", .text = "Grand\x1b[2J\u009bRex", .expected = "Grand" + r + "[2J" + r + "Rex"},
      {.name = "line breaks", .text = "Grand\r\nRex\u0085x", .expected = "Grand Rex x"},
  };
  // Every non-paragraph case is run with every control text.
  for (const ControlCase& t : texts) {
    for (const Case& c : cases()) {
      // Paragraphs keep their line breaks, so they have their own expectation below.
      if (c.kind == ShownKind::Paragraph) continue;  // line breaks kept there (below)
      SCOPED_TRACE(std::string(c.name) + ", " + t.name);
      auto scenario = build_view_scenario(c.scenario);
      c.put(scenario->workspace, t.text);
      // A NUL, an escape and a C1 control each become one replacement character. A CR LF pair
      // becomes one space, and so does the next-line control.
      EXPECT_EQ(c.shown(build_view(scenario->workspace)), t.expected);
      const std::string json = published(scenario->workspace).first;
      // Neither NUL nor escape may reach the page, even in escaped form.
      EXPECT_EQ(json.find("\\u0000"), std::string::npos);
      EXPECT_EQ(json.find("\\u001b"), std::string::npos);
    }
  }
  // In paragraphs NUL still becomes the replacement character, but CR LF and a lone CR become a
  // newline and a tab becomes a space.
  for (const Case& c : cases()) {
    if (c.kind != ShownKind::Paragraph) continue;
    SCOPED_TRACE(c.name);
    auto scenario = build_view_scenario(c.scenario);
    c.put(scenario->workspace, "First line\0\r\nSecond\tline\rThird"s);
    EXPECT_EQ(c.shown(build_view(scenario->workspace)),
              "First line" + r + "\nSecond line\nThird");
  }
}

// The window's title names the recipient too, and goes to the desktop and its assistive
// technology: cut and cleaned like the page's texts.
TEST(ViewOutsideTextsTest, TheWindowTitleNamesTheRecipientCut) {
  // A recipient name of 16 MiB is put on the delivery screen, where the window title names the
  // recipient.
  auto scenario = build_view_scenario("transfer");
  const std::string name = long_word(16 * kMiB);
  session_with_id(scenario->workspace, kLongNight).controller.session->context.recipient_name =
      name;
  ViewCache cache;
  (void)cache.view_json(scenario->workspace);
  // The title must contain the name in its cut form as a Name.
  EXPECT_NE(cache.window_title().find(shown_text(name, ShownKind::Name)), std::string::npos);
  // The bound is twice the name's character limit at four bytes each, so the title stays of fixed
  // size, not megabytes.
  EXPECT_LT(cache.window_title().size(), 2 * kShownNameChars * 4);
}

}  // namespace
}  // namespace reelhaul
