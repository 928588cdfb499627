// The account header and the account card, with their rows and move suggestions.
#include "view/account_view.h"

#include <gtest/gtest.h>

#include "lib/json.h"
#include "support/view_scenarios.h"
#include "thread_cpu_clock.h"
#include "view/view_json.h"

namespace reelhaul {
namespace {

using testing::blank_view_scenario;

// Builds an Organization from its four fields in order; the role defaults to "member", so callers
// pass a role only where admin rights or an odd spelling matter.
Organization organization(const char* id, const char* name, const char* kind,
                          const char* role = "member") {
  return Organization{id, name, kind, role};
}

// Each case feeds an e-mail, an optional display name and an optional organisation list to
// build_account_header and checks every header field it returns. The name's runs of white space
// are collapsed to single spaces. The initials are the upper-cased first letters of the first two
// words, so "ana maria lopez" gives "AM". A name that is only white space, including a no-break
// space, falls back to the e-mail's first letter or digit.
TEST(AccountHeader, NameInitialsAndOrganizations) {
  const std::vector<Organization> none = {organization("p", "Me", "personal")};
  const std::vector<Organization> one = {organization("p", "Me", "personal"),
                                         organization("s1", "North", "shared")};
  const std::vector<Organization> three = {
      organization("s1", "South", "shared"), organization("p", "Zed", "personal"),
      organization("s2", "North", "shared"), organization("s3", "Nor", "shared")};
  // A null organizations pointer means no list was given, and then no organisation fields and no
  // create offer are expected; create says whether create_organization should be present.
  struct Case {
    const char* name_case;
    std::string email;
    std::optional<std::string> name;
    const std::vector<Organization>* organizations;
    std::optional<std::string> header_name;
    std::string initials;
    std::optional<std::string> organization;
    std::optional<std::string> more;
    std::optional<std::string> title;
    bool create;
  };
  // The organisation cases show the header's rules. With only the personal organisation, the
  // header offers to create one. With one shared organisation, it shows that one. With three, it
  // shows the first by byte order ("Nor" sorts before "North"), a "+2" count and the full
  // comma-joined list as the title. The personal organisation is never counted.
  const Case cases[] = {
      {"three words with extra spaces", "a@b.c", "  ana   maria\t lopez ", nullptr,
       "ana maria lopez", "AM", std::nullopt, std::nullopt, std::nullopt, false},
      {"white space only uses the e-mail", "ana@b.c", " \u00a0 ", nullptr, std::nullopt, "A",
       std::nullopt, std::nullopt, std::nullopt, false},
      {"e-mail beginning with punctuation and a digit", "-7x@b.c", std::nullopt, nullptr,
       std::nullopt, "7", std::nullopt, std::nullopt, std::nullopt, false},
      {"e-mail without a letter or digit", "-.@", std::nullopt, nullptr, std::nullopt, "",
       std::nullopt, std::nullopt, std::nullopt, false},
      {"first letter upper-cased to two characters", "a@b.c", "\u00dfara kim", nullptr,
       "\u00dfara kim", "SSK", std::nullopt, std::nullopt, std::nullopt, false},
      {"words without letters keep the name", "ana@b.c", "-- ..", nullptr, "-- ..", "",
       std::nullopt, std::nullopt, std::nullopt, false},
      {"no shared organisation", "a@b.c", "Ana", &none, "Ana", "A", std::nullopt, std::nullopt,
       std::nullopt, true},
      {"one shared organisation", "a@b.c", "Ana", &one, "Ana", "A", "North", std::nullopt, "North",
       false},
      {"three shared organisations sorted by bytes", "a@b.c", "Ana", &three, "Ana", "A", "Nor",
       "+2", "Nor, North, South", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_case);
    // The header keeps the e-mail as given and the fixed title "Account" in every case, so those
    // two checks sit outside the table.
    AccountHeader header = build_account_header(c.email, c.name, c.organizations);
    EXPECT_EQ(header.name, c.header_name);
    EXPECT_EQ(header.initials, c.initials);
    EXPECT_EQ(header.email, c.email);
    EXPECT_EQ(header.organization, c.organization);
    EXPECT_EQ(header.more_organizations, c.more);
    EXPECT_EQ(header.organizations_title, c.title);
    EXPECT_EQ(header.create_organization.has_value(), c.create);
    EXPECT_EQ(header.title, "Account");
  }
}

// The third call shows that kind and role are matched case-sensitively. "Shared" with "Admin"
// yields the same flags and label as a personal organisation and no admin flag, so an unrecognised
// kind lands on the personal path.
TEST(AccountRows, OrganizationsMembersInvitationsAndLanguages) {
  EXPECT_EQ(account_organization_row(organization("p", "Me", "personal", "admin")),
            (AccountOrganization{"p", "Me", true, true, "Personal"}));
  EXPECT_EQ(account_organization_row(organization("s", "North", "shared", "admin")),
            (AccountOrganization{"s", "North", false, true, "Administrator"}));
  EXPECT_EQ(account_organization_row(organization("s", "North", "Shared", "Admin")),
            (AccountOrganization{"s", "North", true, false, "Personal"}));

  // The row is marked as the viewer's own only when the given account id equals the member's; no
  // id, or a different id, leaves it unmarked. The role "admin" is labelled "Administrator".
  Member member{"acc-1", "x@y.z", "admin"};
  EXPECT_EQ(member_row(member, "acc-1"),
            (MemberRow{"acc-1", "x@y.z", "admin", "Administrator", true}));
  EXPECT_FALSE(member_row(member, std::nullopt).me);
  EXPECT_FALSE(member_row(member, "acc-2").me);

  // A parseable timestamp in expires_at becomes a long-form date line. A JSON null or free text
  // such as "next week" yields no expiry line rather than an error.
  MemberInvitation invitation{"i1", "l@y.z", "member", Json("2026-12-21T09:00:00+01:00")};
  EXPECT_EQ(invitation_row(invitation).expires, "Expires on December 21, 2026");
  invitation.expires_at = nullptr;
  EXPECT_FALSE(invitation_row(invitation).expires);
  invitation.expires_at = "next week";
  EXPECT_FALSE(invitation_row(invitation).expires);

  // invited_by is loose JSON. An object's "email" member is shown, and a number yields nothing.
  // The card fixture below shows that a plain string is shown as it stands.
  PendingMemberInvitation pending;
  pending.id = "pi";
  pending.organization = OrganizationRef{"o", "Lakeside"};
  pending.invited_by = Json{{"email", "tom@x.y"}};
  EXPECT_EQ(pending_invitation_row(pending), (PendingInvitationRow{"pi", "Lakeside", "tom@x.y"}));
  pending.invited_by = 3;
  EXPECT_FALSE(pending_invitation_row(pending).invited_by);

  // There are exactly four language options, each named in its own language, with French first and
  // German last; the card test relies on the same count.
  std::vector<LanguageOption> languages = language_options();
  ASSERT_EQ(languages.size(), 4U);
  EXPECT_EQ(languages[0].locale, Language::French);
  EXPECT_EQ(languages[0].name, "Fran\u00e7ais");
  EXPECT_EQ(languages[1].name, "English");
  EXPECT_EQ(languages[3].locale, Language::German);
  EXPECT_EQ(languages[3].name, "Deutsch");
}

// The personal organisation comes first even though its name "Zed" sorts last. Shared ones follow
// by name, so "Nor" precedes both "North" entries. Those two come out s2 then s3, which is both
// their input order and their id order.
TEST(AccountRows, PersonalOrganizationFirstThenSharedByName) {
  const std::vector<Organization> organizations = {
      organization("s2", "North", "shared"),
      organization("p", "Zed", "personal"),
      organization("s1", "Nor", "shared"),
      organization("s3", "North", "shared"),
  };
  std::vector<std::string> ids;
  for (const Organization* o : sorted_organizations(organizations)) ids.push_back(o->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"p", "s1", "s2", "s3"}));
}

// A move suggestion is offered only for an entry sitting in the personal organisation of a known
// profile. A suggestion from the service always wins. Without one, the profile's sole shared
// organisation is suggested, and with two shared organisations nothing is. An entry already in a
// shared organisation, in one the profile does not list, or with no profile gets none.
TEST(MoveEntries, SuggestionOnlyFromThePersonalOrganization) {
  Me two_shared;
  two_shared.organizations = {organization("p", "Me", "personal"),
                              organization("s1", "North", "shared"),
                              organization("s2", "South", "shared")};
  Me one_shared;
  one_shared.organizations = {organization("p", "Me", "personal"),
                              organization("s1", "North", "shared")};
  const OrganizationRef personal{"p", "Me"};
  const OrganizationRef shared{"s1", "North"};
  const OrganizationRef unknown{"x", "Elsewhere"};
  const OrganizationRef suggested{"s2", "South"};
  // profile is optional so the no-profile case can be built. suggested is the service's own
  // suggestion, passed alongside the entry's current organisation.
  struct Case {
    const char* name;
    std::optional<Me> profile;
    OrganizationRef current;
    std::optional<OrganizationRef> suggested;
    std::optional<OrganizationItem> expected;
  };
  const Case cases[] = {
      {"personal, two shared, no suggestion", two_shared, personal, std::nullopt, std::nullopt},
      {"personal, one shared", one_shared, personal, std::nullopt, OrganizationItem{"s1", "North"}},
      {"personal, service suggestion wins", one_shared, personal, suggested,
       OrganizationItem{"s2", "South"}},
      {"already shared", one_shared, shared, suggested, std::nullopt},
      {"organisation the profile does not list", one_shared, unknown, suggested, std::nullopt},
      {"no profile", std::nullopt, personal, suggested, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever the suggestion, the entry carries the given id and title and the current
    // organisation's id and name unchanged.
    MoveEntry entry =
        build_move_entry(MoveContext(c.profile), "d1", "Title", c.current, c.suggested);
    EXPECT_EQ(entry.id, "d1");
    EXPECT_EQ(entry.title, "Title");
    EXPECT_EQ(entry.organization_id, c.current.id);
    EXPECT_EQ(entry.organization, c.current.name);
    EXPECT_EQ(entry.suggestion, c.expected);
  }
}

// The fixture lists the profile's organisations out of order, loads a roster for s1 and selects
// s1. It adds one delivery in the personal organisation and one authorization already in shared s2
// with a service suggestion, so tests change just the field they study.
class AccountCardTest : public ::testing::Test {
 protected:
  AccountCardTest() {
    Me me;
    me.account = Profile{"acc-ana", "ana@example.com", "Ana", std::nullopt};
    me.organizations = {organization("s1", "North", "shared", "admin"),
                        organization("p", "Ana", "personal", "admin"),
                        organization("s2", "Harbor", "shared", "member")};
    PendingMemberInvitation pending;
    pending.id = "pi";
    pending.organization = OrganizationRef{"o9", "Lakeside"};
    pending.invited_by = "Tom";
    me.pending_member_invitations = {pending};
    ws().account_profile = me;
    Members members;
    members.members = {Member{"acc-ana", "ana@example.com", "admin"},
                       Member{"acc-jo", "jo@example.com", "member"}};
    members.invitations = {MemberInvitation{"i1", "lea@example.com", "member", nullptr}};
    // The pair's first member names the organisation this roster belongs to. The card shows
    // members only when it matches the selected organisation.
    ws().members = std::make_pair(std::string("s1"), members);
    ws().selected_organization = "s1";
    Delivery d;
    d.id = "d1";
    d.partner.name = "Cinema";
    d.film = "Film";
    d.organization = OrganizationRef{"p", "Ana"};
    ws().deliveries = {d};
    Authorization a;
    a.id = "a1";
    a.partner.name = "Festival";
    a.label = "Spring";
    a.organization = OrganizationRef{"s2", "Harbor"};
    a.suggested_organization = OrganizationRef{"s1", "North"};
    ws().authorizations = {a};
  }
  Workspace& ws() { return scenario_->workspace; }
  // Member initialisers run before the constructor body, so the scenario exists by the time ws()
  // is called there.
  std::unique_ptr<testing::ViewScenario> scenario_ = blank_view_scenario("ana@example.com");
};

// A non-zero account_busy count reads as busy, and create_focus passes straight to focus_create.
// The organisations come out personal first, then Harbor before North. Management is allowed
// because the profile is an admin of the selected s1.
TEST_F(AccountCardTest, SelectedSharedOrganizationShowsItsMembers) {
  ws().account_busy = 2;
  ws().create_focus = 3;
  ws().language = Language::German;
  ws().account_notice = Notice{NoticeTone::Error, "Failed"};
  AccountCard card = build_account_card(ListIndex(ws()));
  EXPECT_EQ(card.email, "ana@example.com");
  EXPECT_EQ(card.device, "Reelhaul 1.0.5 \u00b7 Linux");
  ASSERT_EQ(card.organizations.size(), 3U);
  EXPECT_EQ(card.organizations[0].id, "p");
  EXPECT_EQ(card.organizations[1].id, "s2");
  EXPECT_EQ(card.organizations[2].id, "s1");
  EXPECT_EQ(card.selected, "s1");
  ASSERT_EQ(card.members.size(), 2U);
  EXPECT_TRUE(card.members[0].me);
  EXPECT_FALSE(card.members[1].me);
  ASSERT_EQ(card.invitations.size(), 1U);
  EXPECT_FALSE(card.invitations[0].expires);
  EXPECT_EQ(card.pending_member_invitations,
            (std::vector<PendingInvitationRow>{{"pi", "Lakeside", "Tom"}}));
  ASSERT_EQ(card.deliveries.size(), 1U);
  EXPECT_EQ(card.deliveries[0].title, "Film");
  EXPECT_FALSE(card.deliveries[0].suggestion);  // two shared organisations, none suggested
  ASSERT_EQ(card.authorizations.size(), 1U);
  EXPECT_EQ(card.authorizations[0].title, "Festival \u00b7 Spring");
  EXPECT_FALSE(card.authorizations[0].suggestion);  // already in a shared organisation
  EXPECT_TRUE(card.can_manage);
  EXPECT_TRUE(card.can_leave);
  EXPECT_TRUE(card.busy);
  EXPECT_EQ(card.notice, (Notice{NoticeTone::Error, "Failed"}));
  EXPECT_EQ(card.name, "Ana");
  EXPECT_EQ(card.focus_create, 3U);
  EXPECT_EQ(card.locale, Language::German);
  EXPECT_EQ(card.languages.size(), 4U);
}

// Selecting s2 while the loaded roster is s1's hides the members and invitations. Being a plain
// member of s2 forbids management but still allows leaving. The personal organisation shows no
// members even once the roster is relabelled "p", and it can be neither managed nor left.
TEST_F(AccountCardTest, MembersOfAnotherOrganizationAreNotShown) {
  ws().selected_organization = "s2";
  AccountCard card = build_account_card(ListIndex(ws()));
  EXPECT_TRUE(card.members.empty());
  EXPECT_TRUE(card.invitations.empty());
  EXPECT_FALSE(card.can_manage);  // a member there
  EXPECT_TRUE(card.can_leave);

  ws().selected_organization = "p";
  ws().members->first = "p";
  card = build_account_card(ListIndex(ws()));
  EXPECT_TRUE(card.members.empty());
  EXPECT_FALSE(card.can_manage);
  EXPECT_FALSE(card.can_leave);
}

// The e-mail still comes from the scenario. With no profile, the entries keep their rows but lose
// every move suggestion, since suggestions need the profile's organisations.
TEST_F(AccountCardTest, WithoutProfile) {
  ws().account_profile.reset();
  AccountCard card = build_account_card(ListIndex(ws()));
  EXPECT_EQ(card.email, "ana@example.com");  // the displayed e-mail
  EXPECT_TRUE(card.organizations.empty());
  EXPECT_TRUE(card.pending_member_invitations.empty());
  EXPECT_TRUE(card.members.empty());
  EXPECT_FALSE(card.name);
  EXPECT_FALSE(card.can_leave);
  ASSERT_EQ(card.deliveries.size(), 1U);
  EXPECT_FALSE(card.deliveries[0].suggestion);
  EXPECT_FALSE(card.authorizations[0].suggestion);
}

// `n` entries in each of the four long lists, numbered from 0 in their ids.
void fill_long_lists(Workspace& ws, std::size_t n) {
  // All lists are rebuilt from scratch on each call. The roster is tagged s1, which the fixture
  // selects, so members show. Deliveries and authorizations sit in the personal organisation, so
  // their suggestions follow the profile.
  Members roster;
  std::vector<Delivery> deliveries;
  ws.authorizations.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string number = std::to_string(i);
    roster.members.push_back(Member{"acc-" + number, "m" + number + "@example.com", "member"});
    roster.invitations.push_back(
        MemberInvitation{"inv-" + number, "i" + number + "@example.com", "member", nullptr});
    Delivery d;
    d.id = "d-" + number;
    d.partner.name = "Cinema " + number;
    d.film = "Film " + number;
    d.organization = OrganizationRef{"p", "Ana"};
    deliveries.push_back(std::move(d));
    Authorization a;
    a.id = "a-" + number;
    a.partner.name = "Festival " + number;
    a.label = "Spring";
    a.organization = OrganizationRef{"p", "Ana"};
    ws.authorizations.push_back(std::move(a));
  }
  ws.members = std::make_pair(std::string("s1"), std::move(roster));
  ws.deliveries = std::move(deliveries);
}

// Each long list carries the window the page asked for, whatever the list's length; a start
// past the end (the list shrank) shows the list's last window.
TEST_F(AccountCardTest, EachLongListCarriesTheWindowAskedFor) {
  // asked is the start the page requested; from and shown are what the card must report and hold.
  // The cases show a start inside the list is kept even when fewer than a window remain. 999 of
  // 1000 gives one entry. A start past the end snaps to the last full window: 300 entries asked
  // from 900 start at 100. The largest 32-bit start does the same for 250 entries, giving 50.
  struct Case {
    const char* name;
    std::size_t total;
    std::uint32_t asked;
    std::uint32_t from;
    std::size_t shown;
  };
  const Case cases[] = {
      {.name = "top", .total = 1000, .asked = 0, .from = 0, .shown = 200},
      {.name = "middle", .total = 1000, .asked = 450, .from = 450, .shown = 200},
      {.name = "near the end", .total = 1000, .asked = 900, .from = 900, .shown = 100},
      {.name = "the last entry", .total = 1000, .asked = 999, .from = 999, .shown = 1},
      {.name = "past the end after a shrink", .total = 300, .asked = 900, .from = 100, .shown = 200},
      {.name = "shrunk below one window", .total = 150, .asked = 900, .from = 0, .shown = 150},
      {.name = "largest start", .total = 250, .asked = 0xFFFFFFFFu, .from = 50, .shown = 200},
      {.name = "empty", .total = 0, .asked = 40, .from = 0, .shown = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fill_long_lists(ws(), c.total);
    // All four lists get the same requested start, so one expected window serves them all.
    ws().account_windows = {
        .members = c.asked, .invitations = c.asked, .deliveries = c.asked, .authorizations = c.asked};
    const AccountCard card = build_account_card(ListIndex(ws()));
    // Each window reports its clamped start and the list's full length, not the number shown.
    const ListWindow expected{.from = c.from, .total = static_cast<std::uint32_t>(c.total)};
    EXPECT_EQ(card.windows, (AccountWindows{expected, expected, expected, expected}));
    // The ids are numbered by position, so checking the first and last id against from and from +
    // shown - 1 proves the window is one contiguous run.
    const auto check = [&](const char* list, const auto& entries, const char* prefix,
                           auto id_of) {
      SCOPED_TRACE(list);
      ASSERT_EQ(entries.size(), c.shown);
      if (c.shown == 0) return;
      EXPECT_EQ(id_of(entries.front()), prefix + std::to_string(c.from));
      EXPECT_EQ(id_of(entries.back()), prefix + std::to_string(c.from + c.shown - 1));
    };
    check("members", card.members, "acc-", [](const MemberRow& m) { return m.account_id; });
    check("invitations", card.invitations, "inv-", [](const InvitationRow& i) { return i.id; });
    check("deliveries", card.deliveries, "d-", [](const MoveEntry& e) { return e.id; });
    check("authorizations", card.authorizations, "a-", [](const MoveEntry& e) { return e.id; });
  }
}

// When the roster belongs to another organisation, the members window is a default ListWindow
// whatever start was asked. The deliveries window, unaffected, keeps start 300 of 500.
TEST_F(AccountCardTest, ARosterNotShownHasAnEmptyWindowWhateverTheStart) {
  fill_long_lists(ws(), 500);
  ws().account_windows = {.members = 300, .invitations = 300, .deliveries = 300,
                          .authorizations = 300};
  ws().selected_organization = "s2";  // the roster loaded is s1's
  const AccountCard card = build_account_card(ListIndex(ws()));
  EXPECT_EQ(card.windows.members, ListWindow{});
  EXPECT_EQ(card.windows.invitations, ListWindow{});
  EXPECT_TRUE(card.members.empty());
  EXPECT_EQ(card.windows.deliveries, (ListWindow{.from = 300, .total = 500}));
}

// The card of an account of 100,000 entries per list is built and written for about what an
// account of one window per list costs (before the windows it cost 500 times as much).
TEST_F(AccountCardTest, BuildingAndWritingTheCardCostsAWindowWhateverTheListsLength) {
  // entries must be non-zero, as it divides 50,000. For 100,000 entries the members start is
  // 50,000, mid-list. Deliveries start at 7, while invitations and authorizations take the default
  // start.
  const auto cost = [this](std::size_t entries) {
    fill_long_lists(ws(), entries);
    ws().account_windows = {.members = 50'000 % static_cast<std::uint32_t>(entries),
                            .deliveries = 7};
    // The index is built once, outside the timed part, so only building the card and writing it as
    // JSON are measured.
    const ListIndex index(ws());
    std::size_t written = 0;
    // Taking the best thread CPU time over several rounds keeps scheduling noise and other threads
    // out of the comparison.
    const auto time = testing::best_cpu_time_of(testing::kTimingRounds, [&] {
      const Card card = build_account_card(index);
      JsonWriter w;
      write_record(w, card);
      written = w.text().size();
    });
    return std::pair{time, written};
  };
  const auto [small, small_bytes] = cost(kAccountWindowEntries);
  const auto [large, large_bytes] = cost(100'000);
  // The same number of entries, with longer numbers in them.
  EXPECT_LT(large_bytes, small_bytes * 2);
  // Both accounts hold about one window of entries per list, so a large account up to four times
  // slower would still mean cost grows with the window, not the list.
  EXPECT_LT(large, small * 4) << "window-sized account " << small.count() << " ns, 100,000 "
                              << large.count() << " ns";
}

}  // namespace
}  // namespace reelhaul
